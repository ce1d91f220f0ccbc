// velt-render, run as a separate program on files written here, exactly as a user runs it.
#include "RenderFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace velt::test;

// One row of the round-trip table. The extension names the files and so picks the writer, bits
// goes to the writer, and isFloat is only the reading expected back: writeFile has no float
// parameter.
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
    // At 44100 Hz this gives 66150 samples. The onset must be below it, as the write at the onset
    // further down has no check of its own.
    const int length = (int) (rate * 1.5);
    juce::AudioBuffer<float> audio (channels, length);
    // A new AudioBuffer holds undefined samples, and the loop starts at the onset, so without this
    // the lead-in would not be silent.
    audio.clear();
    juce::Random random (9);

    for (int i = onset; i < length; ++i)
    {
        // Slices of a tenth of a second alternate, beginning loud. At 48000 Hz a slice is 4800
        // samples: offsets 0 to 4799 give 0, loud, and 4800 to 9599 give 1, quiet.
        const bool loud = ((i - onset) / (int) (rate * 0.1)) % 2 == 0;
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, (loud ? 0.9f : 0.05f) * (random.nextFloat() * 2.0f - 1.0f));
    }

    // The random sample at the onset could fall near zero, so a fixed 0.8 in the first channel
    // makes firstAbove find exactly this index at a low level.
    audio.setSample (0, onset, 0.8f);
    return audio;
}

// Frames are the outer loop, so the result is the earliest frame in which some channel exceeds the
// level, not the first hit of channel 0. A sample equal to the level does not count, and -1 means
// none was found.
int firstAbove (const juce::AudioBuffer<float>& audio, float level)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            if (std::abs (audio.getSample (c, i)) > level)
                return i;
    return -1;
}
} // namespace

TEST_F (RenderTool, RoundTripsKeepLengthAlignmentFormatAndTheCeiling)
{
    // The 32-bit WAV is the row expected to read back as floating point; the other four are
    // integer files.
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
                // The command below passes no --force, and an existing output is refused without
                // it. Three rows share .wav and the loops repeat them, so the last output has to
                // go first.
                out.deleteFile();
                writeFile (in, testSignal (channels, rate, onset), rate, format.bits);

                // A gain of 12 dB is a factor of about 3.98, which lifts the 0.9 bursts to as much
                // as 3.6, far over the ceiling. The limiter therefore has to act for the peak
                // check to pass.
                const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--gain", "12", "--ceiling", "-1",
                                           "--true-peak", "off", "--block", "300" });
                ASSERT_EQ (run.exitCode, 0) << label << "\n" << run.output;

                // Expectations on length and onset come from the input as read back, so both sides
                // have been through a file of the same format.
                const auto input = readFile (in);
                const auto output = readFile (out);
                EXPECT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples()) << label;
                EXPECT_EQ (output.audio.getNumChannels(), channels) << label;
                EXPECT_EQ (output.rate, rate) << label;
                EXPECT_EQ (output.bits, format.bits) << label;
                EXPECT_EQ (output.isFloat, format.isFloat) << label;
                // The level of 0.001 is about 33 steps of a 16-bit file, clear of rounding in the
                // silent part. A delay left in the output would show here: 72 samples would move
                // the onset from 3000 to 3072.
                EXPECT_EQ (firstAbove (output.audio, 1.0e-3f), firstAbove (input.audio, 1.0e-3f)) << label;

                float peak = 0.0f;
                for (int c = 0; c < channels; ++c)
                    peak = std::max (peak, output.audio.getMagnitude (c, 0, output.audio.getNumSamples()));
                // The peak must lie between about 0.631 and 0.891. The upper limit proves the
                // ceiling, and the lower one fails an output that is silent or turned down too
                // far.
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
    // The .wav name is right and only the content is wrong, so the refusal has to come from
    // reading the file.
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    const auto surround = folder.getChildFile ("surround.wav");
    writeFile (surround, testSignal (3, 48000.0, 10), 48000.0, 16);
    // A named pipe that nobody writes: opened, it would keep the run waiting (and deaf to Ctrl-C).
    // Outside the folder, whose files the test reads before and after each case.
    const auto pipeFolder = juce::File::createTempFile ("velt-render-pipe");
    ASSERT_TRUE (pipeFolder.createDirectory());
    const auto pipe = pipeFolder.getChildFile ("pipe.wav");
    // mkfifo returns 0 on success. Without the pipe its case would meet a missing file and get
    // another message.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    // The input reached through other paths, and a batch whose outputs would be one file.
    const auto inner = folder.getChildFile ("inner");
    ASSERT_TRUE (inner.createDirectory());
    const auto nested = inner.getChildFile ("good.wav");
    writeFile (nested, testSignal (2, 48000.0, 10), 48000.0, 24);
    // The link is created at "alias" and points to "inner", so alias/good.wav and inner/good.wav
    // are two paths to one file. Comparing path text would not find that out.
    ASSERT_TRUE (inner.createSymbolicLink (folder.getChildFile ("alias"), true));
    const auto other = folder.getChildFile ("other");
    ASSERT_TRUE (other.createDirectory());
    // This copy shares its file name with the first good.wav, so a batch into one folder would
    // give both the same output path.
    ASSERT_TRUE (good.copyFileTo (other.getChildFile ("good.wav")));

    struct Case
    {
        const char* what;
        juce::StringArray args;
        // A part of the message that tells this refusal from the others; the rest of the wording
        // may change freely.
        const char* expectedText;
    };

    // Requests that name an existing file as output add --force, except the case about that very
    // rule. Otherwise the refusal could be for the existing file and hide the check being tested.
    const Case cases[] = {
        { "missing input", { path ("nothing.wav"), out }, "no such file" },
        { "unreadable input", { notAudio.getFullPathName(), out }, "not a WAV, AIFF or FLAC file" },
        { "input is a named pipe", { pipe.getFullPathName(), out }, "not a regular file" },
        { "unsupported output", { good.getFullPathName(), path ("out.mp3") }, "name the output .wav, .aiff or .flac" },
        { "output is input", { good.getFullPathName(), good.getFullPathName(), "--force" }, "is the input file" },
        { "output is input through a folder link", { nested.getFullPathName(), path ("alias/good.wav"), "--force" }, "is the input file" },
        { "output is input spelt with ./", { nested.getFullPathName(), inner.getFullPathName() + "/./good.wav", "--force" }, "is the input file" },
        { "output is input spelt with ../", { nested.getFullPathName(), path ("other/../inner/good.wav"), "--force" }, "is the input file" },
        { "two inputs of one name in a batch", { "-o", inner.getFullPathName(), good.getFullPathName(), other.getChildFile ("good.wav").getFullPathName(), "--force" }, "outputs would collide" },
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
        { "bad mode", { good.getFullPathName(), out, "--true-peak-mode", "exact" }, "estimate or oversampled" },
        { "loudness out of reach", { good.getFullPathName(), out, "--target-lufs", "3" }, "LU short" },
        { "input louder than the target", { good.getFullPathName(), out, "--target-lufs", "-45" }, "LU too loud" },
        { "true peak that no ceiling holds", { good.getFullPathName(), out, "--max-true-peak", "-40" }, "cannot be held" },
        { "gain and loudness target", { good.getFullPathName(), out, "--gain", "3", "--target-lufs", "-14" }, "leave out --gain" },
        { "float into FLAC", { good.getFullPathName(), path ("out.flac"), "--bits", "32" }, "needs a .wav file" },
        { "plot in a batch", { "-o", folder.getFullPathName(), good.getFullPathName(), "--plot", path ("p.png") }, "leave it out with -o" },
    };

    for (const auto& c : cases)
    {
        // Taken anew for each case, so a file left by one failing case is not blamed on the next.
        const auto before = snapshot (folder);
        const auto run = render (c.args);

        EXPECT_NE (run.exitCode, 0) << c.what;
        EXPECT_TRUE (run.output.contains (c.expectedText)) << c.what << ": " << run.output;
        // Trimming removes the final line break, so any newline still found means a second line.
        // Empty output would pass here but fails the text check above.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << run.output;
        // The entries hold names, sizes, times and content hashes, so a leftover temporary file
        // shows up as well as a changed one.
        EXPECT_EQ (snapshot (folder), before) << c.what;
    }

    // The pipe's folder lies outside the fixture's, so TearDown does not remove it.
    pipeFolder.deleteRecursively();
}

TEST_F (RenderTool, AHardLinkOfTheInputIsAnotherNameAndIsReplacedAloneWithForce)
{
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, testSignal (2, 48000.0, 10), 48000.0, 24);
    const auto link = folder.getChildFile ("link.wav");
    // Both names now lead to the same data on disk. Writing into the file through one name would
    // change what the other reads, while replacing the name leaves the other alone.
    ASSERT_EQ (::link (in.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    juce::MemoryBlock before, after;
    ASSERT_TRUE (in.loadFileAsData (before));

    // The link already exists as a file, hence --force. The 12 dB of gain makes sure that the
    // rendered bytes differ from the input's.
    const auto run = render ({ in.getFullPathName(), link.getFullPathName(), "--force", "--gain", "12" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::MemoryBlock written;
    ASSERT_TRUE (in.loadFileAsData (after));
    ASSERT_TRUE (link.loadFileAsData (written));
    // An unchanged input together with a changed link proves that the output took over the name
    // and was not written through it.
    EXPECT_EQ (after, before);
    EXPECT_NE (written, before);
    EXPECT_EQ (readFile (link).audio.getNumSamples(), readFile (in).audio.getNumSamples());
}

TEST_F (RenderTool, PresetsComeFromTheFactoryListUserFilesAndPresetFiles)
{
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, testSignal (2, 48000.0, 100), 48000.0, 24);

    // "Mine" can be found by name only if the tool searches this folder of the user's application
    // data. It is outside the test's own folder and needs its own cleanup.
    const auto userFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("Velt Audio/VeltLimiter/Presets");
    ASSERT_TRUE (userFolder.createDirectory());
    ASSERT_TRUE (userFolder.getChildFile ("Mine.veltpreset")
                     .replaceWithText (R"(<PARAMS><PARAM id="inGain" value="5.5"/><PARAM id="release" value="400"/></PARAMS>)"));
    // It sets only the ceiling and turns true peak off, so the gain of 0.0 dB and release of 100
    // ms expected below are the values used when a preset names none.
    const auto presetFile = folder.getChildFile ("loose.veltpreset");
    ASSERT_TRUE (presetFile.replaceWithText (R"(<PARAMS><PARAM id="ceiling" value="-6"/><PARAM id="truePeak" value="0"/></PARAMS>)"));

    struct Case
    {
        juce::StringArray args;
        // The whole settings line is compared, so a value that a preset should have left alone is
        // checked along with those it sets.
        const char* settings;
    };

    // A factory preset leaves the true-peak mode at the plug-in's own (oversampled); a user's preset
    // that names no mode was saved before it existed and estimates, as it did; the option wins.
    const Case cases[] = {
        { { "--preset", "Master - Loud" }, "gain 8.0 dB, ceiling -0.3 dB, release 60 ms, true peak On, true peak mode oversampled" },
        { { "--preset", "Mine" }, "gain 5.5 dB, ceiling -1.0 dB, release 400 ms, true peak On, true peak mode estimate" },
        { { "--preset-file", presetFile.getFullPathName() }, "gain 0.0 dB, ceiling -6.0 dB, release 100 ms, true peak Off, true peak mode estimate" },
        { { "--preset", "Drums - Room Smash", "--gain", "3" }, "gain 3.0 dB, ceiling -0.5 dB, release 25 ms, true peak On, true peak mode oversampled" },
        { { "--preset", "Mine", "--true-peak-mode", "oversampled" }, "gain 5.5 dB, ceiling -1.0 dB, release 400 ms, true peak On, true peak mode oversampled" },
    };

    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile ("out.wav");
        const auto run = renderWithJson (in, out, c.args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The entire output is parsed, so it must be JSON and nothing else. A failed parse gives
        // an empty value, and the settings comparison then fails.
        const auto report = juce::JSON::parse (run.output);
        EXPECT_EQ (report["settings"].toString(), c.settings) << c.args.joinIntoString (" ");
        // The latency is the same with true peak on or off and in both modes, so changing a preset
        // does not shift the audio.
        EXPECT_EQ ((int) report["latencySamples"], 72);
        // Reduction is reported as negative decibels. Even the case with no gain must reduce: its
        // ceiling of -6 dB is about 0.501, and the signal has a sample of 0.8 at the onset.
        EXPECT_LT ((double) report["largestGainReductionDb"], 0.0);
    }

    // TearDown does not reach this folder, and a preset left here would stay in the user's list.
    userFolder.getChildFile ("Mine.veltpreset").deleteFile();
}

TEST_F (RenderTool, LoudnessAndTruePeakAgreeWithFfmpeg)
{
    // A 1 kHz sine burst and a noise burst, each between silences. The noise is low-passed:
    // noise that reaches Nyquist has inter-sample peaks that each 4x oversampling filter estimates
    // differently.
    juce::AudioBuffer<float> sine (2, 48000 * 6), noise (2, 48000 * 6), quarterRate (2, 48000 * 6);
    // The loop below fills only seconds 1 to 5 of the six. Clearing makes the first and last
    // second true silence instead of undefined samples.
    sine.clear();
    noise.clear();
    quarterRate.clear();
    juce::Random random (4);
    // Filter memory, one value per channel, kept across the loop so that the two channels stay
    // independent.
    float smoothed[2] = {};

    for (int i = 48000; i < 48000 * 5; ++i)
        for (int c = 0; c < 2; ++c)
        {
            // 997 shares no factor with 48000, so the samples fall on ever new phases for a full
            // second and come very close to the crest of 0.5.
            sine.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0));
            // A one-pole low-pass: the value moves a fifth of the way to each new random number,
            // which puts the cutoff near 1.7 kHz.
            smoothed[c] += 0.2f * ((random.nextFloat() * 2.0f - 1.0f) - smoothed[c]);
            // Smoothing leaves about a third of the random signal's RMS level, 0.19 instead of
            // 0.58, and the factor 1.2 brings it to about 0.23.
            noise.setSample (c, i, 1.2f * smoothed[c]);
            // Samples 3 dB below the peaks between them.
            quarterRate.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0));
        }

    // The quarter-rate sine has samples of about 0.354 (-9.0 dB) on a curve that reaches 0.5 (-6.0
    // dB). A meter that looked only at samples would miss by 3 dB, far outside the tolerance
    // below.
    for (const auto& [name, audio] : { std::pair { "sine", &sine }, std::pair { "noise", &noise }, std::pair { "quarter-rate sine", &quarterRate } })
    {
        const auto in = folder.getChildFile (juce::String (name) + ".wav");
        // 32 bits are written as float, so both programs measure the same values without rounding
        // to integers.
        writeFile (in, *audio, 48000.0, 32);

        const auto run = render ({ in.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName(), "--force", "--json" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Levels of the input are compared, not of the output, so the limiter has no part in the
        // result.
        const auto ours = juce::JSON::parse (run.output)["inputLevels"];

        const auto reference = ProgramRun::of ({ "ffmpeg", "-hide_banner", "-nostats", "-i", in.getFullPathName(), "-af",
                                             "ebur128=peak=true", "-f", "null", "-" });
        ASSERT_EQ (reference.exitCode, 0) << reference.output;

        std::smatch match;
        // The ebur128 filter also logs running figures with the same labels while it works. Only
        // the text after the last "Summary:" holds the final ones.
        const auto text = reference.output.fromLastOccurrenceOf ("Summary:", false, false).toStdString();
        // A failed search must end the test here, since std::stod throws on text without a number.
        // The match object is reused, so each figure is converted before the next search.
        ASSERT_TRUE (std::regex_search (text, match, std::regex (R"(I:\s+(-?[0-9.]+) LUFS)"))) << text;
        const double integrated = std::stod (match[1]);
        ASSERT_TRUE (std::regex_search (text, match, std::regex (R"(Peak:\s+(-?[0-9.]+) dBFS)"))) << text;
        const double truePeak = std::stod (match[1]);
        ASSERT_TRUE (std::regex_search (text, match, std::regex (R"(LRA:\s+(-?[0-9.]+) LU)"))) << text;
        const double range = std::stod (match[1]);

        // The tolerance is one step of the single decimal that ffmpeg prints.
        EXPECT_NEAR ((double) ours["integratedLufs"], integrated, 0.1) << name;
        // Wider than for loudness, because the two programs may use different oversampling filters
        // to estimate the peaks between samples.
        EXPECT_NEAR ((double) ours["truePeakDbtp"], truePeak, 0.2) << name;
        // ffmpeg prints one decimal, and its percentiles fall a little differently.
        EXPECT_NEAR ((double) ours["loudnessRangeLu"], range, 0.1) << name;
    }
}

TEST_F (RenderTool, AFileTooShortForALoudnessRangeSaysSo)
{
    // Two seconds: loudness, but not the two 3 s windows a range needs.
    const auto in = folder.getChildFile ("short.wav");
    writeFile (in, noise (2, 48000.0, 2.0, 0.5f, 3), 48000.0, 24);

    const auto text = render ({ in.getFullPathName(), folder.getChildFile ("short-out.wav").getFullPathName() });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    // Without this check the loop below would pass when no line mentions the range at all.
    EXPECT_TRUE (text.output.contains ("loudness range")) << text.output;
    for (const auto& each : juce::StringArray::fromLines (text.output))
        if (each.contains ("loudness range"))
        {
            EXPECT_TRUE (each.contains ("too short")) << each;
            // No unit means that no figure was printed beside the explanation. The search also
            // matches "LUFS", so the line may not quote a loudness either.
            EXPECT_FALSE (each.contains ("LU")) << each;
        }

    const auto json = renderWithJson (in, folder.getChildFile ("short-out2.wav"), {});
    ASSERT_EQ (json.exitCode, 0) << json.output;
    const auto report = juce::JSON::parse (json.output);
    // Void stands for a JSON null and also for a property that is absent, so either form is
    // accepted.
    EXPECT_TRUE (report["inputLevels"]["loudnessRangeLu"].isVoid()) << json.output;
    EXPECT_TRUE (report["outputLevels"]["loudnessRangeLu"].isVoid()) << json.output;
    // Proves that the report was parsed and levels were measured; after a failed parse the two
    // checks above would pass for the wrong reason.
    EXPECT_FALSE (report["inputLevels"]["integratedLufs"].isVoid()) << json.output;
}

TEST_F (RenderTool, TheDemoWritesInputOutputAndPlot)
{
    const auto run = render ({ "--demo", folder.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("true peak"));

    for (const char* name : { "demo-input.wav", "demo-output.wav", "demo-plot.png" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    const auto plot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("demo-plot.png"));
    // An image that cannot be loaded has a width of 0, so this also checks that the PNG is
    // readable.
    EXPECT_EQ (plot.getWidth(), 1200);

    const auto output = readFile (folder.getChildFile ("demo-output.wav"));
    // Eight seconds at 48000 Hz, 384000 samples, must come out without added or lost latency.
    EXPECT_EQ (output.audio.getNumSamples(), 8 * 48000);
    EXPECT_LT (output.audio.getMagnitude (0, output.audio.getNumSamples()), juce::Decibels::decibelsToGain (-0.3f));

    // The clip is the same every time.
    const auto again = folder.getChildFile ("again");
    // This folder has not been created, so the demo has to make it.
    ASSERT_EQ (render ({ "--demo", again.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock first, second;
    folder.getChildFile ("demo-input.wav").loadFileAsData (first);
    again.getChildFile ("demo-input.wav").loadFileAsData (second);
    EXPECT_EQ (first, second);

    EXPECT_EQ (render ({ "--version" }).output.trim(), "velt-render " VELT_VERSION);
    EXPECT_TRUE (render ({ "--help" }).output.contains ("usage: velt-render IN OUT"));
}

TEST_F (RenderTool, TheManualPageRendersAndSaysWhatHelpSays)
{
    // man(1) as a user runs it on the page the build wrote; wide lines, so that nothing is broken
    // or hyphenated, and runs of spaces made one, as man justifies its lines.
    const auto page = juce::File (VELT_RENDER).getSiblingFile ("velt-render.1");
    ASSERT_TRUE (page.existsAsFile());
    const auto man = ProgramRun::of ({ "env", "LC_ALL=C.UTF-8", "MANWIDTH=400", "MAN_KEEP_FORMATTING=0", "man", "-l", page.getFullPathName() });
    ASSERT_EQ (man.exitCode, 0) << man.output;
    // Off a terminal, man prints bold and underlined letters by overstriking ("N\bN", "_\bN").
    juce::String plain;
    // A character is dropped when it is a backspace or stands before one. Of "N\bN" only the last
    // N stays, and of "_\bN" the underline goes. Looking one ahead is fine at the end, where the
    // terminator is read.
    for (auto c = man.output.getCharPointer(); ! c.isEmpty(); ++c)
        if (*(c + 1) != '\b' && *c != '\b')
            plain += *c;
    const auto oneSpace = [] (const juce::String& text)
    {
        // The empty last argument turns off quote handling, so quoted words split at spaces like
        // others. Neighbouring separators yield empty tokens, which must be removed before
        // joining.
        auto words = juce::StringArray::fromTokens (text, " \t\r\n", "");
        words.removeEmptyStrings();
        return words.joinIntoString (" ");
    };
    const auto shown = oneSpace (plain);
    // The newlines on both sides demand a heading alone on its line at the left margin. That is
    // why plain is searched here and not shown, which has lost its line breaks.
    for (const auto* section : { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES" })
        EXPECT_TRUE (plain.contains (juce::String ("\n") + section + "\n")) << section << "\n" << plain;

    // Every option and exit status that --help lists, with its text, is on the page.
    const auto help = render ({ "--help" });
    ASSERT_EQ (help.exitCode, 0);
    int listed = 0;
    bool inList = false;
    juce::String pending;
    for (const auto& line : juce::StringArray::fromLines (help.output))
    {
        // The lists ("options:", "exit status:") hold "  HEAD  TEXT" lines, or a long head alone
        // with its text indented on the next line.
        if (line.trim().isEmpty() || ! line.startsWith (" "))
        {
            // A line at the margin opens a list if it ends with a colon. Any other such line, and
            // a blank one, closes the list, so usage text and examples are not taken for options.
            inList = line.endsWithChar (':');
            continue;
        }
        if (! inList)
            continue;
        const auto trimmed = line.trim();
        // Two spaces separate head and text: for "HEAD  TEXT" the gap is 4. Single spaces inside a
        // head do not split it, and -1 means that the line has no second column.
        const auto gap = trimmed.indexOf ("  ");
        if (! line.startsWith ("   ") && gap < 0)
        {
            pending = trimmed;
            continue;
        }
        // Three or more leading spaces mark the text of the pending head. That head is not
        // cleared, so the help must keep such a text on one line: a second one would be sought
        // directly after the head too.
        const auto head = line.startsWith ("   ") ? pending : trimmed.substring (0, gap);
        const auto text = line.startsWith ("   ") ? trimmed : trimmed.substring (gap).trim();
        // Head and text must follow each other directly on the page, so a description placed under
        // the wrong option fails.
        EXPECT_TRUE (shown.contains (oneSpace (head) + " " + oneSpace (text))) << head << ": " << text << "\n" << shown;
        ++listed;
    }
    // Guards against a change in the help's layout that would make the loop find nothing and the
    // test pass.
    EXPECT_GE (listed, 20) << help.output;
}

namespace
{
/** A PCM WAV file written byte by byte, so that its header can say what a real file's would not. */
juce::MemoryBlock wavBytes (int channels, juce::uint32 rate, juce::uint32 declaredDataBytes, int framesHeld)
{
    juce::MemoryOutputStream out;
    const int blockAlign = channels * 2;
    out.write ("RIFF", 4);
    // 36 is what follows this field before the samples: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header. With 0xffffffff declared the unsigned sum wraps to 35.
    out.writeInt ((int) (36 + declaredDataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    // Multiplied as unsigned, since 3000000000 Hz times 4 exceeds 32 bits and then wraps in a
    // defined way.
    out.writeInt ((int) (rate * (juce::uint32) blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    // The declared size is independent of framesHeld; the difference between the two is what the
    // callers test.
    out.writeInt ((int) declaredDataBytes);

    // With zero channels one sample per frame is still written, so the file has data although its
    // header names no channel. Callers must use the same rule when they work out the size.
    for (int i = 0; i < framesHeld * std::max (1, channels); ++i)
        out.writeShort ((short) (12000.0 * std::sin (i * 0.05)));

    return out.getMemoryBlock();
}
} // namespace

TEST_F (RenderTool, HeadersThatPromiseMoreThanTheFileHoldsAreTrimmedWithAWarning)
{
    const int held = 24000;

    // The first size is the largest the field can hold; the second is 192000 bytes, or 48000
    // frames, twice what is there.
    for (const juce::uint32 declared : { 0xffffffffu, (juce::uint32) held * 4u * 2u })
    {
        const auto in = folder.getChildFile ("crashed-recorder.wav");
        const auto out = folder.getChildFile ("out.wav");
        // The length is 24000 frames of 4 bytes plus the 44-byte header, 96044, and must match
        // what wavBytes made. Its temporary block lives until the end of this statement, so the
        // pointer stays valid for the call.
        ASSERT_TRUE (in.replaceWithData (wavBytes (2, 48000, declared, held).getData(), (size_t) held * 4 + 44));

        const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--force" });
        ASSERT_EQ (run.exitCode, 0) << declared << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("warning: the header of crashed-recorder.wav promises")) << run.output;
        EXPECT_TRUE (run.output.contains ("the file holds 24000")) << run.output;
        // The missing frames must be left out, not filled with silence up to the promised length.
        EXPECT_EQ (readFile (out).audio.getNumSamples(), held) << declared;
    }
}

TEST_F (RenderTool, FlacFilesAreRenderedAsFarAsTheirAudioGoes)
{
    const int length = 4 * 48000;
    const auto full = folder.getChildFile ("full.flac");
    writeFile (full, noise (2, 48000.0, 4.0, 0.5f, 3), 48000.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (full.loadFileAsData (bytes));

    // The stream's sample count: the low 32 of its 36 bits, big-endian, from byte 22 (STREAMINFO
    // follows "fLaC" and a four-byte block header).
    auto inflated = bytes;
    const juce::uint32 promised = (juce::uint32) length * 100u;
    // The shifts 24, 16, 8 and 0 put the highest byte first: 192000 times 100 is 19200000, stored
    // as 01 24 F8 00. The four bits above these stay zero, as in the real count.
    for (int i = 0; i < 4; ++i)
        static_cast<juce::uint8*> (inflated.getData())[22 + i] = (juce::uint8) (promised >> (24 - 8 * i));

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        // Limits on the frames written, both inclusive. The cut file needs a range, 76800 to
        // 96000, because half the bytes is not exactly half the audio and a block cut through is
        // lost; the other must give 192000.
        int shortest, longest;
    };

    const Case cases[] = {
        { "cut in half", juce::MemoryBlock (bytes.getData(), bytes.getSize() / 2), length * 2 / 5, length / 2 },
        { "count a hundred times the audio", inflated, length, length },
    };

    for (const auto& c : cases)
    {
        const auto in = folder.getChildFile ("damaged.flac");
        const auto out = folder.getChildFile ("out.flac");
        ASSERT_TRUE (in.replaceWithData (c.file.getData(), c.file.getSize()));

        const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--force" });
        ASSERT_EQ (run.exitCode, 0) << c.what << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("warning: the header of damaged.flac promises")) << c.what << ": " << run.output;

        const auto output = readFile (out);
        const int frames = output.audio.getNumSamples();
        EXPECT_GE (frames, c.shortest) << c.what;
        EXPECT_LE (frames, c.longest) << c.what;
        // Must stop the case, because the next line starts reading 256 frames before the end and a
        // shorter output would make that start negative.
        ASSERT_GT (frames, 256) << c.what;
        // Noise of 0.5 amplitude should run to the very end; a tail padded with zeros would keep
        // the magnitude at 0.
        EXPECT_GT (output.audio.getMagnitude (frames - 256, 256), 0.1f) << c.what << ": the output ends in silence";
    }
}

TEST_F (RenderTool, HeadersWithoutChannelsOrWithAbsurdRatesFailWithOneClearLine)
{
    struct Case
    {
        const char* what;
        int channels;
        juce::uint32 rate;
        const char* expectedText;
    };

    const Case cases[] = {
        { "no channels", 0, 48000, "its header declares no channels" },
        { "rate of 0 Hz", 2, 0, "declares a sample rate of 0 Hz" },
        { "absurd rate", 2, 3000000000u, "declares a sample rate of 3000000000 Hz" },
        { "rate too low to be audio", 1, 3, "declares a sample rate of 3 Hz" },
    };

    for (const auto& c : cases)
    {
        const auto in = folder.getChildFile ("bad.wav");
        const auto out = folder.getChildFile ("out.wav");
        const int frames = 4800;
        // The size repeats the rule of wavBytes: with no channels it is 44 + 4800 * 1 * 2 = 9644
        // bytes, although the header declares 0 bytes of data.
        ASSERT_TRUE (in.replaceWithData (wavBytes (c.channels, c.rate, (juce::uint32) (frames * c.channels * 2), frames).getData(),
                                         (size_t) (44 + frames * std::max (1, c.channels) * 2)));

        const auto run = render ({ in.getFullPathName(), out.getFullPathName() });
        EXPECT_NE (run.exitCode, 0) << c.what;
        EXPECT_TRUE (run.output.contains (c.expectedText)) << c.what << ": " << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << run.output;
        // A duration divided by a rate of 0 would print as infinity. This is a plain substring
        // test, so a word such as "info" in the message would fail as well.
        EXPECT_FALSE (run.output.contains ("inf")) << c.what << ": " << run.output;
        EXPECT_FALSE (out.exists()) << c.what;
    }
}

TEST_F (RenderTool, OutputsBeyondFourGibibytesAreRefusedBeforeAnyWorkWhereTheFormatCannotHoldThem)
{
    // An RF64 file with five GiB of 16-bit stereo, sparse on disk: its header and size are real.
    const juce::int64 dataBytes = (juce::int64) 5 << 30;
    juce::MemoryOutputStream header;
    header.write ("RF64", 4);
    // All bits set in the 32-bit size sends the reader to the 64-bit sizes in the ds64 chunk; the
    // data chunk at the end does the same.
    header.writeInt (-1);
    header.write ("WAVEds64", 8);
    header.writeInt (28);
    // 72 is the header after this size field's place at the start: 4 for "WAVE", 36 for ds64, 24
    // for the format and 8 for the data chunk's header. It must change if a chunk is added.
    header.writeInt64 (dataBytes + 72);
    header.writeInt64 (dataBytes);
    // Frames, not bytes: 16-bit stereo takes 4 bytes each, so 1342177280 frames, more than seven
    // hours at 48000 Hz.
    header.writeInt64 (dataBytes / 4);
    header.writeInt (0);
    header.write ("fmt ", 4);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (2);
    header.writeInt (48000);
    header.writeInt (48000 * 4);
    header.writeShort (4);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt (-1);

    const auto in = folder.getChildFile ("long.wav");
    ASSERT_TRUE (in.replaceWithData (header.getData(), header.getDataSize()));
    // Growing the file leaves a hole that reads as zeros, so the size matches the header without
    // five GiB being written.
    std::filesystem::resize_file (in.getFullPathName().toStdString(), (std::uintmax_t) (header.getDataSize() + (size_t) dataBytes));

    const auto out = folder.getChildFile ("long.aiff");
    const auto run = render ({ in.getFullPathName(), out.getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("AIFF files hold at most 4 GiB; write .wav or .flac")) << run.output;
    // No output may be left behind, not even an empty or partial one.
    EXPECT_FALSE (out.exists());
    in.deleteFile();
}
