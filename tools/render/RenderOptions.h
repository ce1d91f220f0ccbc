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

    enum class Dither
    {
        automatic,  ///< TPDF below 24 bits, none at 24 bits and for float
        none,
        tpdf
    };

    Mode mode = Mode::render;
    juce::Array<juce::File> inputs;
    juce::File output;                  ///< the output file of a single input
    juce::File outputFolder;            ///< -o: where a batch's outputs go, each named like its input
    juce::File demoFolder;
    juce::File plugin;                  ///< empty: the bundle the build made, or the installed one
    juce::String preset;                ///< a factory or user preset name
    juce::File presetFile;              ///< a .veltpreset file
    std::optional<double> gainDb, ceilingDb, releaseMs;
    std::optional<bool> truePeak;
    std::optional<bool> oversampledTruePeak; ///< --true-peak-mode; empty: the plug-in's own (oversampled)
    std::optional<double> targetLufs, maxTruePeakDb;
    std::optional<int> bits;            ///< output bit depth; 32 is float; empty: like the input
    Dither dither = Dither::automatic;
    int blockSize = 512;
    int jobs = 0;                       ///< 0: one per core
    bool json = false;
    bool force = false;
    juce::File plot;

    bool isBatch() const { return outputFolder != juce::File(); }

    /** Reads the arguments, relative paths against `workingFolder`. A pure function: no I/O, no
        exit, nothing thrown; returns an error message when the arguments do not make sense. */
    static std::optional<juce::String> parse (const juce::StringArray& args, const juce::File& workingFolder,
                                              RenderOptions& options);

    /** The command line's arguments as text, or an error naming the first that is not valid UTF-8
        (file names on Linux may be any bytes, and JUCE's file functions need valid text). */
    static std::optional<juce::String> readArguments (int argc, const char* const* argv, juce::StringArray& args);
};

} // namespace velt::render
