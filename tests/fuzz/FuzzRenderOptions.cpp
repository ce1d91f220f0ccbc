// velt-render's command line: any arguments must give options or an error message, never a crash,
// and the options it accepts must hold values within their ranges.
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

using velt::render::RenderOptions;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The input is the argument list, arguments separated by zero bytes.
    juce::StringArray args;
    const auto* text = reinterpret_cast<const char*> (data);
    size_t start = 0;

    for (size_t i = 0; i <= size && args.size() < 64; ++i)
    {
        if (i == size || data[i] == 0)
        {
            args.add (juce::String::fromUTF8 (text + start, static_cast<int> (i - start)));
            start = i + 1;
        }
    }

    RenderOptions options;

    if (RenderOptions::parse (args, juce::File ("/nonexistent/working"), options).has_value())
        return 0;

    for (const auto& value : { options.gainDb, options.ceilingDb, options.releaseMs, options.targetLufs, options.maxTruePeakDb })
        if (value && ! std::isfinite (*value))
            std::abort();

    if (options.blockSize < 1 || options.jobs < 0)
        std::abort();

    return 0;
}
