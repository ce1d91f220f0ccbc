// velt-render, run as a separate program on files written here, exactly as a user runs it.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <regex>

namespace
{
using velt::test::ProgramRun;

ProgramRun render (const juce::StringArray& args)
{
    juce::StringArray command { VELT_RENDER };
    command.addArray (args);
    return ProgramRun::of (command);
}

struct Format
{
    const char* extension;
    int bits;
    bool isFloat;
};

/** Quiet until `onset`, then loud noise bursts: the onset shows the alignment, the bursts make the
    limiter work. */
juce::AudioBuffer<float> testSignal (int channels, double rate, int onset)
{
    const int length = (int) (rate * 1.5);
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    juce::Random random (9);

    for (int i = onset; i < length; ++i)
    {
        const bool loud = ((i - onset) / (int) (rate * 0.1)) % 2 == 0;
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, (loud ? 0.9f : 0.05f) * (random.nextFloat() * 2.0f - 1.0f));
    }

    audio.setSample (0, onset, 0.8f);
    return audio;
}

void writeFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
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

Read readFile (const juce::File& file)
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

int firstAbove (const juce::AudioBuffer<float>& audio, float level)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            if (std::abs (audio.getSample (c, i)) > level)
                return i;
    return -1;
}

/** Names, sizes and modification times of everything in a folder. */
juce::StringArray snapshot (const juce::File& folder)
{
    juce::StringArray entries;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        entries.add (file.getFileName() + ":" + juce::String (file.getSize()) + ":"
                     + juce::String (file.getLastModificationTime().toMilliseconds()) + ":" + juce::String (file.loadFileAsString().hashCode64()));
    entries.sort (false);
    return entries;
}

class RenderTool : public ::testing::Test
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
} // namespace

TEST_F (RenderTool, RoundTripsKeepLengthAlignmentFormatAndTheCeiling)
{
    const Format formats[] = { { ".wav", 16, false }, { ".wav", 24, false }, { ".wav", 32, true },
                               { ".flac", 24, false }, { ".aiff", 16, false } };

    for (double rate : { 44100.0, 48000.0 })
        for (int channels : { 1, 2 })
            for (const auto& format : formats)
            {
                const auto label = juce::String (rate) + " Hz, " + juce::String (channels) + " ch, "
                                   + juce::String (format.bits) + "-bit " + format.extension;
                const int onset = 3000;
                const auto in = folder.getChildFile ("in" + juce::String (format.extension));
                const auto out = folder.getChildFile ("out" + juce::String (format.extension));
                out.deleteFile();
                writeFile (in, testSignal (channels, rate, onset), rate, format.bits);

                const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--gain", "12", "--ceiling", "-1",
                                           "--true-peak", "off", "--block", "300" });
                ASSERT_EQ (run.exitCode, 0) << label << "\n" << run.output;

                const auto input = readFile (in);
                const auto output = readFile (out);
                EXPECT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples()) << label;
                EXPECT_EQ (output.audio.getNumChannels(), channels) << label;
                EXPECT_EQ (output.rate, rate) << label;
                EXPECT_EQ (output.bits, format.bits) << label;
                EXPECT_EQ (output.isFloat, format.isFloat) << label;
                EXPECT_EQ (firstAbove (output.audio, 1.0e-3f), firstAbove (input.audio, 1.0e-3f)) << label;

                float peak = 0.0f;
                for (int c = 0; c < channels; ++c)
                    peak = std::max (peak, output.audio.getMagnitude (c, 0, output.audio.getNumSamples()));
                EXPECT_LT (peak, juce::Decibels::decibelsToGain (-1.0f)) << label;
                EXPECT_GT (peak, juce::Decibels::decibelsToGain (-4.0f)) << label;
            }
}

TEST_F (RenderTool, BadRequestsFailWithOneLineAndTouchNothing)
{
    const auto good = folder.getChildFile ("good.wav");
    writeFile (good, testSignal (2, 48000.0, 10), 48000.0, 24);
    const auto existing = folder.getChildFile ("existing.wav");
    writeFile (existing, testSignal (1, 48000.0, 10), 48000.0, 16);
    const auto notAudio = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    const auto surround = folder.getChildFile ("surround.wav");
    writeFile (surround, testSignal (3, 48000.0, 10), 48000.0, 16);
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* expectedText;
    };

    const Case cases[] = {
        { "missing input", { path ("nothing.wav"), out }, "no such file" },
        { "unreadable input", { notAudio.getFullPathName(), out }, "not a WAV, AIFF or FLAC file" },
        { "unsupported output", { good.getFullPathName(), path ("out.mp3") }, "name the output .wav, .aiff or .flac" },
        { "output is input", { good.getFullPathName(), good.getFullPathName(), "--force" }, "is the input file" },
        { "output exists", { good.getFullPathName(), existing.getFullPathName() }, "add --force" },
        { "gain out of range", { good.getFullPathName(), out, "--gain", "30" }, "0.0 dB to 24.0 dB" },
        { "ceiling out of range", { good.getFullPathName(), out, "--ceiling", "0" }, "-24.0 dB to -0.1 dB" },
        { "release out of range", { good.getFullPathName(), out, "--release", "5" }, "10 ms to 1000 ms" },
        { "unknown preset", { good.getFullPathName(), out, "--preset", "Nope" }, "Master - Loud" },
        { "unreadable preset file", { good.getFullPathName(), out, "--preset-file", notAudio.getFullPathName() }, "cannot read the preset file" },
        { "no plug-in", { good.getFullPathName(), out, "--plugin", path ("none.vst3") }, "no plug-in at" },
        { "not a plug-in", { good.getFullPathName(), out, "--plugin", folder.getFullPathName() }, "cannot load the plug-in" },
        { "too many channels", { surround.getFullPathName(), out }, "mono or stereo" },
        { "bad option value", { good.getFullPathName(), out, "--true-peak", "maybe" }, "on or off" },
    };

    for (const auto& c : cases)
    {
        const auto before = snapshot (folder);
        const auto run = render (c.args);

        EXPECT_NE (run.exitCode, 0) << c.what;
        EXPECT_TRUE (run.output.contains (c.expectedText)) << c.what << ": " << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << run.output;
        EXPECT_EQ (snapshot (folder), before) << c.what;
    }
}

TEST_F (RenderTool, PresetsComeFromTheFactoryListUserFilesAndPresetFiles)
{
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, testSignal (2, 48000.0, 100), 48000.0, 24);

    const auto userFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("Velt Audio/VeltLimiter/Presets");
    ASSERT_TRUE (userFolder.createDirectory());
    ASSERT_TRUE (userFolder.getChildFile ("Mine.veltpreset")
                     .replaceWithText (R"(<PARAMS><PARAM id="inGain" value="5.5"/><PARAM id="release" value="400"/></PARAMS>)"));
    const auto presetFile = folder.getChildFile ("loose.veltpreset");
    ASSERT_TRUE (presetFile.replaceWithText (R"(<PARAMS><PARAM id="ceiling" value="-6"/><PARAM id="truePeak" value="0"/></PARAMS>)"));

    struct Case
    {
        juce::StringArray args;
        const char* settings;
    };

    const Case cases[] = {
        { { "--preset", "Master - Loud" }, "gain 8.0 dB, ceiling -0.3 dB, release 60 ms, true peak On" },
        { { "--preset", "Mine" }, "gain 5.5 dB, ceiling -1.0 dB, release 400 ms, true peak On" },
        { { "--preset-file", presetFile.getFullPathName() }, "gain 0.0 dB, ceiling -6.0 dB, release 100 ms, true peak Off" },
        { { "--preset", "Drums - Room Smash", "--gain", "3" }, "gain 3.0 dB, ceiling -0.5 dB, release 25 ms, true peak On" },
    };

    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile ("out.wav");
        juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--force", "--json" };
        args.addArray (c.args);
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto report = juce::JSON::parse (run.output);
        EXPECT_EQ (report["settings"].toString(), c.settings) << c.args.joinIntoString (" ");
        EXPECT_EQ ((int) report["latencySamples"], 72);
        EXPECT_LT ((double) report["largestGainReductionDb"], 0.0);
    }

    userFolder.getChildFile ("Mine.veltpreset").deleteFile();
}

TEST_F (RenderTool, LoudnessAndTruePeakAgreeWithFfmpeg)
{
    // A 1 kHz sine burst and a noise burst, each between silences. The noise is low-passed:
    // noise that reaches Nyquist has inter-sample peaks that each 4x oversampling filter estimates
    // differently.
    juce::AudioBuffer<float> sine (2, 48000 * 6), noise (2, 48000 * 6);
    sine.clear();
    noise.clear();
    juce::Random random (4);
    float smoothed[2] = {};

    for (int i = 48000; i < 48000 * 5; ++i)
        for (int c = 0; c < 2; ++c)
        {
            sine.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0));
            smoothed[c] += 0.2f * ((random.nextFloat() * 2.0f - 1.0f) - smoothed[c]);
            noise.setSample (c, i, 1.2f * smoothed[c]);
        }

    for (const auto& [name, audio] : { std::pair { "sine", &sine }, std::pair { "noise", &noise } })
    {
        const auto in = folder.getChildFile (juce::String (name) + ".wav");
        writeFile (in, *audio, 48000.0, 32);

        const auto run = render ({ in.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName(), "--force", "--json" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto ours = juce::JSON::parse (run.output)["inputLevels"];

        const auto reference = ProgramRun::of ({ "ffmpeg", "-hide_banner", "-nostats", "-i", in.getFullPathName(), "-af",
                                             "ebur128=peak=true", "-f", "null", "-" });
        ASSERT_EQ (reference.exitCode, 0) << reference.output;

        std::smatch match;
        const auto text = reference.output.fromLastOccurrenceOf ("Summary:", false, false).toStdString();
        ASSERT_TRUE (std::regex_search (text, match, std::regex (R"(I:\s+(-?[0-9.]+) LUFS)"))) << text;
        const double integrated = std::stod (match[1]);
        ASSERT_TRUE (std::regex_search (text, match, std::regex (R"(Peak:\s+(-?[0-9.]+) dBFS)"))) << text;
        const double truePeak = std::stod (match[1]);

        EXPECT_NEAR ((double) ours["integratedLufs"], integrated, 0.1) << name;
        EXPECT_NEAR ((double) ours["truePeakDbtp"], truePeak, 0.2) << name;
    }
}

TEST_F (RenderTool, TheDemoWritesInputOutputAndPlot)
{
    const auto run = render ({ "--demo", folder.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("true peak"));

    for (const char* name : { "demo-input.wav", "demo-output.wav", "demo-plot.png" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    const auto plot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("demo-plot.png"));
    EXPECT_EQ (plot.getWidth(), 1200);

    const auto output = readFile (folder.getChildFile ("demo-output.wav"));
    EXPECT_EQ (output.audio.getNumSamples(), 8 * 48000);
    EXPECT_LT (output.audio.getMagnitude (0, output.audio.getNumSamples()), juce::Decibels::decibelsToGain (-0.3f));

    // The clip is the same every time.
    const auto again = folder.getChildFile ("again");
    ASSERT_EQ (render ({ "--demo", again.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock first, second;
    folder.getChildFile ("demo-input.wav").loadFileAsData (first);
    again.getChildFile ("demo-input.wav").loadFileAsData (second);
    EXPECT_EQ (first, second);

    EXPECT_EQ (render ({ "--version" }).output.trim(), "velt-render 1.0.0");
    EXPECT_TRUE (render ({ "--help" }).output.contains ("usage: velt-render IN OUT"));
}
