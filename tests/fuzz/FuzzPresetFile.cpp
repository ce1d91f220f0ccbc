// Preset documents: any text in a preset file must be refused or read without a crash or a hang,
// and every value read must be a finite number.
#include "core/state/PresetFile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (velt::core::PresetFile::maxFileBytes))
        return 0;

    // The bytes as PresetFile::read hands them on.
    if (const auto values = velt::core::PresetFile::parse (reinterpret_cast<const char*> (data), size))
        for (const auto& [id, value] : *values)
            if (id.isEmpty() || id == velt::core::PresetFile::bypassId || ! std::isfinite (value))
                std::abort();

    return 0;
}
