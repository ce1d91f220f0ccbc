#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace velt::render
{

class FlacReader;

/** An audio file opened for reading, its header checked against what the file holds.

    FLAC goes through FlacReader (the system's libFLAC, every block's position checked), WAV, AIFF
    and Ogg Vorbis through JUCE's readers. */
struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    FlacReader* flac = nullptr;     ///< the reader, when the file is FLAC
    juce::String name;
    juce::int64 frames = 0;     ///< frames the file really holds
    double sampleRate = 0.0;
    int channels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::String warning;       ///< one line when the header's count differs from what the file holds

    /** Opens the file; throws RenderError with one line when it cannot be rendered. */
    static InputFile open (const juce::File& file);

    /** The line for a read of the samples that failed: where and how a FLAC file is damaged. */
    juce::String readFailure() const;

    static constexpr double lowestRate = 8000.0;
    static constexpr double highestRate = 768000.0;

    /** What the header of an uncompressed WAV (RIFF, RF64, BW64) or AIFF file declares. */
    struct Header
    {
        int channels = -1;
        double sampleRate = -1.0;
        juce::int64 dataStart = -1;     ///< where the samples start; -1 without a sample chunk
    };

    /** Nothing when the stream is no WAV or AIFF file. */
    static std::optional<Header> readHeader (juce::InputStream& stream);
};

} // namespace velt::render
