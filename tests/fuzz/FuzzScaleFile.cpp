// Scale files: any bytes in the file (as the editor reads them) must read as nothing or as a scale within the accepted range,
// and a scale written and read back must come back to within a ten-thousandth.
#include "core/state/ScaleFile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using velt::core::ScaleFile;

    if (size > static_cast<size_t> (ScaleFile::maxFileBytes))
        return 0;

    if (const auto scale = ScaleFile::parseBytes (data, size))
    {
        if (! std::isfinite (*scale) || *scale < ScaleFile::lowest - 1.0e-6 || *scale > ScaleFile::highest + 1.0e-6)
            std::abort();

        const auto again = ScaleFile::parse (ScaleFile::format (*scale));
        if (! again.has_value() || std::abs (*again - *scale) > 0.00006f)
            std::abort();
    }

    return 0;
}
