#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velt::render
{

/** What the command line asked for. */
struct RenderOptions
{
    enum class Mode
    {
        render,
        demo,
        help,
        version
    };

    Mode mode = Mode::render;
    juce::File input, output;
    juce::File demoFolder;
    juce::File plugin;                  ///< empty: the bundle the build made, or the installed one
    juce::String preset;                ///< a factory or user preset name
    juce::File presetFile;              ///< a .veltpreset file
    std::optional<double> gainDb, ceilingDb, releaseMs;
    std::optional<bool> truePeak;
    int blockSize = 512;
    bool json = false;
    bool force = false;
    juce::File plot;

    /** Reads the arguments; returns an error message when they do not make sense. */
    static std::optional<juce::String> parse (const juce::StringArray& args, RenderOptions& options);

    static juce::String usage();
};

} // namespace velt::render
