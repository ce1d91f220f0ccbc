// The built VeltMeter.lv2 in lilv's lv2apply, which runs audio through it (what lilv reads of the
// bundle is checked with the limiter's, in Lv2BundlesTest.cpp).
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace
{
const juce::String uri { "https://velt-audio.example/plugins/VeltMeter" };
const juce::String lv2Path = juce::File (VELT_METER_LV2_FOLDER).getFullPathName() + ":/usr/lib/lv2";

velt::test::ProgramRun runLilv (juce::StringArray command)
{
    command.insert (0, "LV2_PATH=" + lv2Path);
    command.insert (0, "env");
    return velt::test::ProgramRun::of (command);
}
} // namespace

TEST (VeltMeterLv2, Lv2applyPassesAFileThroughBitForBit)
{
    // lilv's lv2apply gives the plug-in no features, no message buffers and the whole file at once.
    const auto folder = juce::File::createTempFile ("lv2apply");
    folder.createDirectory();
    const auto input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
    juce::AudioBuffer<float> audio (2, 96000);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 1.5f * (random.nextFloat() * 2.0f - 1.0f));
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    const auto run = runLilv ({ "lv2apply", "-i", input.getFullPathName(), "-o", output.getFullPathName(), "-c", "targetLoudness", "-23", uri });
    EXPECT_EQ (run.exitCode, 0) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    ASSERT_NE (reader, nullptr) << run.output;
    EXPECT_TRUE (reader->usesFloatingPointData);
    juce::AudioBuffer<float> passed (2, (int) reader->lengthInSamples);
    reader->read (&passed, 0, passed.getNumSamples(), 0, true, true);
    ASSERT_EQ (passed.getNumSamples(), audio.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (passed.getReadPointer (c), audio.getReadPointer (c), sizeof (float) * (size_t) audio.getNumSamples()), 0) << c;
    folder.deleteRecursively();
}
