// velt-render's command line: any arguments must give options or an error message, never a crash,
// and the options it accepts must hold values within their ranges.
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using velt::render::RenderOptions;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The input is the argument list, arguments separated by zero bytes, read as the tool reads
    // its command line.
    std::vector<std::string> raw { "velt-render" };
    std::string current;

    for (size_t i = 0; i <= size && raw.size() < 64; ++i)
    {
        if (i == size || data[i] == 0)
        {
            raw.push_back (current);
            current.clear();
        }
        else
        {
            current.push_back (static_cast<char> (data[i]));
        }
    }

    std::vector<const char*> argv;
    for (const auto& each : raw)
        argv.push_back (each.c_str());

    juce::StringArray args;

    if (RenderOptions::readArguments (static_cast<int> (argv.size()), argv.data(), args).has_value())
        return 0;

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
