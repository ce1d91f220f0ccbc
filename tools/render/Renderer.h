#pragma once

#include "Analysis.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

namespace velt::render
{

/** A problem with the user's request, reported as one line and a non-zero exit. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
    explicit RenderError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

/** Runs audio files through the hosted VeltLimiter, block by block as a host does. */
class Renderer final
{
public:
    explicit Renderer (const RenderOptions& options);

    /** Renders IN to OUT as the options say and prints the report. Throws RenderError. */
    void render();
    /** Synthesises the demo clip, limits it with "Master - Loud" and writes input, output and plot. */
    void demo();

    /** The bundle used when none is named: the one the build made, else the installed one. */
    static juce::File defaultBundle();

private:
    struct Result
    {
        juce::AudioBuffer<float> output;
        int latency = 0;
        double processingSeconds = 0.0;
        juce::String settings;
        float ceilingDb = 0.0f, inputGainDb = 0.0f;
    };

    Result process (const juce::AudioBuffer<float>& input, double sampleRate);
    void applySettings (juce::AudioPluginInstance& instance);
    void report (const juce::File& input, const juce::AudioBuffer<float>& in, const Result& result, double sampleRate,
                 int bitsPerSample, bool floatingPoint, const juce::File& output);
    void writePlot (const Envelopes& envelopes, const Result& result, const juce::String& title, const juce::File& file);

    RenderOptions options;
};

} // namespace velt::render
