#include "RenderOptions.h"

#include "core/state/NumberText.h"
#include "core/state/Utf8Check.h"

#include <cmath>
#include <cstring>

namespace velt::render
{

std::optional<juce::String> RenderOptions::readArguments (int argc, const char* const* argv, juce::StringArray& args)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];

        if (! core::isWellFormedUtf8 (arg, std::strlen (arg)))
            return "argument " + juce::String (i) + " is not valid UTF-8 text";

        args.add (juce::CharPointer_UTF8 (arg));
    }

    return std::nullopt;
}

std::optional<juce::String> RenderOptions::parse (const juce::StringArray& args, const juce::File& workingFolder,
                                                  RenderOptions& options)
{
    juce::StringArray positional;
    const auto fileArgument = [&] (const juce::String& text) { return workingFolder.getChildFile (text); };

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
            target = core::NumberText::parseFinite (*text);
            if (! target)
                return arg + " needs a number, not '" + *text + "'";
            return std::nullopt;
        };

        const auto wholeNumber = [&] (int low, int high, int& target) -> std::optional<juce::String>
        {
            std::optional<double> parsed;
            if (auto error = number (parsed))
                return error;
            if (*parsed < low || *parsed > high || *parsed != std::floor (*parsed))
                return arg + " takes a whole number from " + juce::String (low) + " to " + juce::String (high);
            target = (int) *parsed;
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
        else if (arg == "--target-lufs")
            error = number (options.targetLufs);
        else if (arg == "--max-true-peak")
            error = number (options.maxTruePeakDb);
        else if (arg == "--demo")
        {
            options.mode = Mode::demo;
            if (i + 1 < args.size() && ! args[i + 1].startsWith ("-"))
                options.demoFolder = fileArgument (args[++i]);
        }
        else if (arg == "--true-peak" || arg == "--dither" || arg == "--true-peak-mode")
        {
            const auto text = value().value_or (juce::String());
            if (arg == "--true-peak" && (text == "on" || text == "off"))
                options.truePeak = text == "on";
            else if (arg == "--true-peak-mode" && (text == "estimate" || text == "oversampled"))
                options.oversampledTruePeak = text == "oversampled";
            else if (arg == "--dither" && (text == "none" || text == "tpdf"))
                options.dither = text == "none" ? Dither::none : Dither::tpdf;
            else
                error = arg == "--true-peak"        ? "--true-peak takes on or off"
                        : arg == "--true-peak-mode" ? "--true-peak-mode takes estimate or oversampled"
                                                    : "--dither takes none or tpdf";
        }
        else if (arg == "--bits")
        {
            int bits = 0;
            error = wholeNumber (8, 32, bits);
            if (! error && bits != 16 && bits != 24 && bits != 32)
                error = "--bits takes 16, 24 or 32 (float)";
            else if (! error)
                options.bits = bits;
        }
        else if (arg == "--block")
            error = wholeNumber (1, 65536, options.blockSize);
        else if (arg == "--jobs")
            error = wholeNumber (1, 256, options.jobs);
        else if (arg == "--preset" || arg == "--preset-file" || arg == "--plugin" || arg == "--plot" || arg == "-o")
        {
            const auto text = value();
            if (! text || text->isEmpty())
                error = arg + " needs a value";
            else if (arg == "--preset")
                options.preset = *text;
            else if (arg == "--preset-file")
                options.presetFile = fileArgument (*text);
            else if (arg == "--plugin")
                options.plugin = fileArgument (*text);
            else if (arg == "-o")
                options.outputFolder = fileArgument (*text);
            else
                options.plot = fileArgument (*text);
        }
        else if (arg.startsWith ("-") && arg != "-")
            error = "unknown option " + arg;
        else
            positional.add (arg);

        if (error)
            return error;
    }

    if (options.mode != Mode::render)
        return std::nullopt;

    if (options.preset.isNotEmpty() && options.presetFile != juce::File())
        return juce::String ("use either --preset or --preset-file, not both");

    if (options.targetLufs && options.gainDb)
        return juce::String ("--target-lufs chooses the gain; leave out --gain");

    if (options.isBatch())
    {
        if (positional.isEmpty())
            return juce::String ("-o needs at least one input file (see --help)");
        if (options.plot != juce::File())
            return juce::String ("--plot draws one file; leave it out with -o");
    }
    else
    {
        if (positional.size() != 2)
            return juce::String ("needs an input and an output file, or -o OUTDIR and input files (see --help)");

        options.output = fileArgument (positional[1]);
        positional.remove (1);
    }

    for (const auto& path : positional)
        options.inputs.add (fileArgument (path));

    return std::nullopt;
}

} // namespace velt::render
