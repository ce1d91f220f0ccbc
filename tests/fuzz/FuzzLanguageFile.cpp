// Language files: any bytes in the file (as the editor reads them) must read as nothing or as a
// code of two to eight lower-case ASCII letters, and a code written and read back must come back
// unchanged.
#include "core/state/LanguageFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using velt::core::LanguageFile;

    if (size > static_cast<size_t> (LanguageFile::maxFileBytes))
        return 0;

    if (const auto code = LanguageFile::parseBytes (data, size))
    {
        if (code->length() < LanguageFile::shortestCode || code->length() > LanguageFile::longestCode)
            std::abort();

        for (auto p = code->getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 'a' || *p > 'z')
                std::abort();

        if (LanguageFile::parse (*code) != code)
            std::abort();
    }

    return 0;
}
