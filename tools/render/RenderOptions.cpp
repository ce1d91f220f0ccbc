#include "RenderOptions.h"

namespace velt::render
{

namespace
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return std::nullopt;

    const double value = trimmed.getDoubleValue();
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}
} // namespace

juce::String RenderOptions::usage()
{
    return "usage: velt-render IN OUT [options]\n"
           "       velt-render --demo [DIR]\n"
           "\n"
           "Limits the audio file IN with the VeltLimiter plug-in and writes OUT (WAV, AIFF or FLAC,\n"
           "chosen by its extension), aligned with IN sample for sample, then prints a report.\n"
           "\n"
           "options:\n"
           "  --preset NAME         a factory or user preset\n"
           "  --preset-file FILE    a .veltpreset file\n"
           "  --gain DB             input gain (0 to 24 dB)\n"
           "  --ceiling DB          output ceiling (-24 to -0.1 dB)\n"
           "  --release MS          release time (10 to 1000 ms)\n"
           "  --true-peak on|off    true-peak margin\n"
           "  --block N             block size handed to the plug-in (default 512)\n"
           "  --plugin PATH         another VST3 bundle\n"
           "  --json                print the report as one JSON object\n"
           "  --plot FILE.png       draw levels and gain reduction over time\n"
           "  --force               replace OUT if it exists\n"
           "  --demo [DIR]          limit a built-in drum and bass loop into DIR\n"
           "  --help, --version\n";
}

std::optional<juce::String> RenderOptions::parse (const juce::StringArray& args, RenderOptions& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        const auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        const auto number = [&] (std::optional<double>& target) -> std::optional<juce::String>
        {
            const auto text = value();
            if (! text)
                return arg + " needs a value";
            target = parseNumber (*text);
            if (! target)
                return arg + " needs a number, not '" + *text + "'";
            return std::nullopt;
        };

        std::optional<juce::String> error;

        if (arg == "--help" || arg == "-h")
            options.mode = Mode::help;
        else if (arg == "--version")
            options.mode = Mode::version;
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--force")
            options.force = true;
        else if (arg == "--gain")
            error = number (options.gainDb);
        else if (arg == "--ceiling")
            error = number (options.ceilingDb);
        else if (arg == "--release")
            error = number (options.releaseMs);
        else if (arg == "--demo")
        {
            options.mode = Mode::demo;
            if (i + 1 < args.size() && ! args[i + 1].startsWith ("--"))
                options.demoFolder = fileArgument (args[++i]);
        }
        else if (arg == "--true-peak")
        {
            const auto text = value();
            if (text && (*text == "on" || *text == "off"))
                options.truePeak = *text == "on";
            else
                error = "--true-peak takes on or off";
        }
        else if (arg == "--block")
        {
            std::optional<double> block;
            error = number (block);
            if (! error && (*block < 1 || *block > 65536 || *block != std::floor (*block)))
                error = "--block takes a whole number from 1 to 65536";
            else if (! error)
                options.blockSize = (int) *block;
        }
        else if (arg == "--preset" || arg == "--preset-file" || arg == "--plugin" || arg == "--plot")
        {
            const auto text = value();
            if (! text)
                error = arg + " needs a value";
            else if (arg == "--preset")
                options.preset = *text;
            else if (arg == "--preset-file")
                options.presetFile = fileArgument (*text);
            else if (arg == "--plugin")
                options.plugin = fileArgument (*text);
            else
                options.plot = fileArgument (*text);
        }
        else if (arg.startsWith ("--"))
            error = "unknown option " + arg;
        else
            positional.add (arg);

        if (error)
            return error;
    }

    if (options.mode != Mode::render)
        return std::nullopt;

    if (positional.size() != 2)
        return juce::String ("needs an input and an output file (see --help)");

    if (options.preset.isNotEmpty() && options.presetFile != juce::File())
        return juce::String ("use either --preset or --preset-file, not both");

    options.input = fileArgument (positional[0]);
    options.output = fileArgument (positional[1]);
    return std::nullopt;
}

} // namespace velt::render
