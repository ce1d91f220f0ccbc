#pragma once

#include "Analysis.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <optional>
#include <stdexcept>

namespace velt::render
{

class PluginSession;
struct InputFile;

/** A problem with the user's request, reported as one line and a non-zero exit. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
    explicit RenderError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

/** Everything known about one file's render, for the report. */
struct FileReport
{
    juce::File input, output, plot;
    juce::String error;             ///< empty when the file was rendered
    juce::String warning;

    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = 0;
    int inputBits = 0, outputBits = 0;
    bool inputIsFloat = false, outputIsFloat = false;
    bool dithered = false;

    juce::String settings;
    int latency = 0;
    double gainDb = 0.0, ceilingDb = 0.0;
    std::optional<double> targetLufs, maxTruePeakDb;
    int passes = 0;

    Levels inputLevels, outputLevels;
    Envelopes envelopes;
    double renderSeconds = 0.0;     ///< the writing pass, reading and writing included
    double totalSeconds = 0.0;      ///< every pass

    bool ok() const { return error.isEmpty(); }
    double seconds() const { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }
};

/** Streams one audio file through the hosted VeltLimiter, block by block as a host does, in
    memory that does not grow with the file: measuring passes first when delivery targets ask
    for them, then the pass that writes the output. */
class Renderer final
{
public:
    explicit Renderer (const RenderOptions& options);

    /** Renders `input` to `output` through the session's plug-in; `progress` follows the current
        pass from 0 to 1. Throws RenderError; nothing is left at `output` (or the plot) unless it
        succeeds. */
    FileReport render (const juce::File& input, const juce::File& output, PluginSession& session,
                       std::atomic<float>& progress) const;

    /** Fails before any work when the output cannot be written as asked. */
    void checkOutput (const juce::File& input, const juce::File& output) const;

private:
    struct Pass;
    struct PassResult;

    PassResult runPass (PluginSession& session, InputFile& input, const Pass& pass, std::atomic<float>& progress) const;

    RenderOptions options;
};

} // namespace velt::render
