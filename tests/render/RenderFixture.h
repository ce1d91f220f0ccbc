#pragma once

// Helpers of the velt-render tests: run the tool as a user does, write and read audio files,
// measure them independently of the tool.
#include "LibEbur128.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace velt::test
{

/** The tool's command: VELT_TEST_WRAPPER, when set, runs it inside another program (an emulator of
    an older processor, in the test run). */
inline juce::StringArray renderCommand()
{
    auto command = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("VELT_TEST_WRAPPER", {}), false);
    command.add (VELT_RENDER);
    return command;
}

inline ProgramRun render (const juce::StringArray& args)
{
    auto command = renderCommand();
    command.addArray (args);
    return ProgramRun::of (command);
}

/** Renders `in` to `out`, replacing it, with these options and the report as JSON. */
inline ProgramRun renderWithJson (const juce::File& in, const juce::File& out, const juce::StringArray& options)
{
    juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--force", "--json" };
    args.addArray (options);
    return render (args);
}

/** White noise of `peak` amplitude, the same for the same seed. */
inline juce::AudioBuffer<float> noise (int channels, double rate, double seconds, float peak, int seed)
{
    juce::AudioBuffer<float> audio (channels, (int) (rate * seconds));
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, peak * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

inline void writeFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct Read
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

inline Read readFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Read read;
    if (reader == nullptr)
        return read;
    read.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&read.audio, 0, read.audio.getNumSamples(), 0, true, true);
    read.rate = reader->sampleRate;
    read.bits = (int) reader->bitsPerSample;
    read.isFloat = reader->usesFloatingPointData;
    return read;
}

/** Integrated loudness and true peak of a file as libebur128 measures it. */
using Measured = Ebur128Figures;

inline Measured measure (const juce::File& file)
{
    const auto read = readFile (file);
    return ebur128Figures (read.audio, read.rate);
}

/** Names, sizes and modification times of everything in a folder. */
inline juce::StringArray snapshot (const juce::File& folder)
{
    juce::StringArray entries;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        entries.add (file.getFileName() + ":" + juce::String (file.getSize()) + ":"
                     + juce::String (file.getLastModificationTime().toMilliseconds()) + ":" + juce::String (file.loadFileAsString().hashCode64()));
    entries.sort (false);
    return entries;
}

/** Each test works in a fresh folder of its own, removed after it. */
class InFreshFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("velt-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

class RenderTool : public InFreshFolder
{
};

} // namespace velt::test
