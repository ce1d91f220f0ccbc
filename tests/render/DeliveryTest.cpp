// velt-render on the jobs of a mastering engineer: streaming, delivery targets, batches, dither.
#include "RenderFixture.h"

#include "ParameterIds.h"
#include "PluginHost.h"
#include "RenderOptions.h"
#include "ScopedLocale.h"

namespace
{
using namespace velt::test;
namespace ids = velt::plugins::veltlimiter::ids;

// The test signals are generated at this rate, and renderWhole loads and prepares the plug-in at
// it, so its input has to be audio at 48 kHz. A file may be written with another rate in its
// header; the batch test does so, and its frame count still follows from this constant.
constexpr double rate = 48000.0;

/** Syllables of a voice: a harmonic tone and breath noise under a syllable envelope, with pauses. */
juce::AudioBuffer<float> speechLike (double seconds)
{
    // The fixed seed gives the same breath noise on each run, so a loudness measured from this
    // signal is repeatable.
    juce::AudioBuffer<float> audio (1, (int) (rate * seconds));
    juce::Random random (21);
    double phase = 0.0;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        // A phrase lasts 2.4 s: 1.8 s of voice, then 0.6 s of exact zeros. Syllables run at 4.3 a
        // second on their own clock, so a phrase can break off inside one: at 1.8 s the count
        // stands at 4.3 * 1.8 = 7.74, about three quarters through the eighth.
        const double inPhrase = std::fmod (t, 2.4);
        const double syllable = inPhrase < 1.8 ? std::pow (std::sin (juce::MathConstants<double>::pi * std::fmod (t * 4.3, 1.0)), 2.0) : 0.0;
        const double pitch = 120.0 + 25.0 * std::sin (t * 1.7);
        // The phase is summed up sample by sample, in cycles, because the pitch glides between 95
        // and 145 Hz. Computing it as pitch * t would make the tone jump further off pitch as t
        // grows.
        phase += pitch / rate;
        double voice = 0.0;
        // The highest partial reaches 24 * 145 = 3480 Hz, far below half the sample rate, so the
        // harmonics do not alias.
        for (int k = 1; k <= 24; ++k)
            voice += std::sin (2.0 * juce::MathConstants<double>::pi * k * phase) / k;
        audio.setSample (0, i, (float) (0.25 * syllable * (voice + 0.3 * (random.nextDouble() * 2.0 - 1.0))));
    }

    return audio;
}

/** Kick, snare and hi-hat at 120 beats per minute. */
juce::AudioBuffer<float> drums (double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
    juce::Random random (5);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        // At 120 beats per minute a beat is 0.5 s and an eighth note 0.25 s. Both values are the
        // time since the last such stroke, which restarts the decaying envelopes below. Kick and
        // snare take turns: the kick has the first half of each second, the snare the second half.
        const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.25);
        const bool snareBeat = std::fmod (t, 1.0) >= 0.5;
        // The sine's argument is the integral of a falling frequency, 50 + 40 * exp(-30 * beat)
        // Hz: the kick starts at 90 Hz and settles to 50 Hz. Writing that frequency straight into
        // the sine, times the time, would give a different glide.
        const double kick = snareBeat ? 0.0 : std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 * beat + 40.0 * (1.0 - std::exp (-beat * 30.0)) / 30.0)) * std::exp (-beat * 8.0);
        const double snare = snareBeat ? (random.nextDouble() * 2.0 - 1.0) * std::exp (-beat * 18.0) : 0.0;
        const double hat = (random.nextDouble() * 2.0 - 1.0) * std::exp (-eighth * 90.0);
        const double mix = 0.8 * kick + 0.5 * snare + 0.15 * hat;
        audio.setSample (0, i, (float) mix);
        // The right channel is a little quieter than the left, so that swapped or duplicated
        // channels show up in a sample comparison.
        audio.setSample (1, i, (float) (0.9 * mix));
    }

    return audio;
}

// Uniform noise between -level and +level. One generator fills the left channel and then the
// right, so the two differ, and a new length changes the right channel's samples even with the
// same seed.
juce::AudioBuffer<float> noise (double seconds, float level, int seed = 3)
{
    juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

/** A sine at a quarter of the sample rate with a 45 degree phase: every sample lies 3 dB below the
    peaks between them. */
juce::AudioBuffer<float> quarterRateSine (double seconds, float peak)
{
    juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
    // Sample i sits at 45 + 90 * i degrees, so its value is plus or minus 0.707 of the peak. With
    // a peak of 0.7 the samples read 0.495, while the curve between them reaches 0.7.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, peak * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0));
    return audio;
}

/** Loud noise clipped hard at full scale. */
juce::AudioBuffer<float> clippedNoise (double seconds)
{
    // Uniform noise of plus or minus 3 lies beyond full scale two thirds of the time, so about two
    // samples in three end up at exactly -1 or 1. Long runs of such samples make high peaks
    // between them.
    auto audio = noise (seconds, 3.0f, 8);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clip (audio.getWritePointer (c), audio.getReadPointer (c), -1.0f, 1.0f, audio.getNumSamples());
    return audio;
}

/** A parameter of the hosted plug-in by its id: JUCE's VST3 wrapper publishes each one under the
    positive hash of its id. */
juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    // The mask clears the sign bit, and the number is then compared as decimal text, the form in
    // which the hosted parameter gives its id. A hash of -1, for example, becomes "2147483647".
    const auto published = juce::String ((juce::int64) (id.hashCode() & 0x7fffffff));
    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == published)
            return *p;
    // An unknown id throws and so fails the test at once; a setting skipped in silence would only
    // show later as differing samples.
    throw std::runtime_error ("no parameter " + id.toStdString());
}

/** The file rendered in memory as a whole, in blocks of `blockSize` followed by the latency in
    silence, the latency dropped at the front. */
juce::AudioBuffer<float> renderWhole (const juce::AudioBuffer<float>& input, int blockSize,
                                      const std::vector<std::pair<const char*, const char*>>& settings)
{
    // The host is declared before the instance, so it is destroyed after it.
    velt::host::PluginHost host;
    juce::String error;
    auto instance = host.load (juce::File (VELT_BUILT_BUNDLE), rate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error (error.toStdString());

    for (const auto& [id, text] : settings)
    {
        auto& p = parameter (*instance, id);
        // The text is in the parameter's own unit, such as "9" for the gain, while
        // setValueNotifyingHost takes the 0 to 1 range; getValueForText converts between them.
        p.setValueNotifyingHost (p.getValueForText (text));
    }

    velt::host::PluginHost::prepare (*instance, rate, blockSize);
    const int latency = instance->getLatencySamples();
    // The buffer is longer than the input by the latency. The plug-in's output comes that many
    // samples late, so without the extra silence the last samples of the music would still be
    // inside it when the loop ends.
    const int frames = input.getNumSamples(), total = frames + latency;
    juce::AudioBuffer<float> work (2, total);
    work.clear();
    // The plug-in is run in stereo. For a mono input std::min picks channel 0 twice, so both sides
    // get the same signal; only the first is copied out at the end.
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), 0, frames);

    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        // This buffer refers to the samples in `work` and owns none, so processBlock changes
        // `work` in place. The last block is cut to what is left of the total.
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, std::min (blockSize, total - start));
        instance->processBlock (block, midi);
    }

    instance->releaseResources();
    juce::AudioBuffer<float> output (input.getNumChannels(), frames);
    for (int c = 0; c < input.getNumChannels(); ++c)
        output.copyFrom (c, 0, work, c, latency, frames);
    return output;
}
} // namespace

TEST_F (RenderTool, AStreamedRenderEqualsTheWholeFileRenderSampleForSample)
{
    for (int channels : { 1, 2 })
        for (int blockSize : { 64, 300 })
        {
            auto input = drums (2.0);
            // The `true` keeps the samples while the size changes. For one channel this drops the
            // right one and leaves the left as the mono input.
            input.setSize (channels, input.getNumSamples(), true);
            const auto in = folder.getChildFile ("in.wav");
            const auto out = folder.getChildFile ("out.wav");
            writeFile (in, input, rate, 32);

            const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--force", "--gain", "9", "--ceiling", "-1.5",
                                       "--release", "80", "--true-peak", "on", "--block", juce::String (blockSize) });
            ASSERT_EQ (run.exitCode, 0) << run.output;

            // The reference starts from the file read back, not from the generated buffer, so both
            // renders get the same samples whatever writing the file did to them.
            const auto expected = renderWhole (readFile (in).audio, blockSize,
                                               { { ids::inGain, "9" }, { ids::ceiling, "-1.5" }, { ids::release, "80" }, { ids::truePeak, "On" } });
            const auto streamed = readFile (out).audio;
            ASSERT_EQ (streamed.getNumSamples(), expected.getNumSamples());
            ASSERT_EQ (streamed.getNumChannels(), channels);

            // The comparison is exact, with no tolerance. Differences are counted instead of
            // asserted one by one, so a mismatch gives one message with its extent, not thousands.
            int differences = 0;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    differences += streamed.getSample (c, i) != expected.getSample (c, i) ? 1 : 0;
            EXPECT_EQ (differences, 0) << channels << " channels, blocks of " << blockSize;
        }
}

TEST_F (RenderTool, LoudnessTargetsAreHitWithinATenthOfALoudnessUnit)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double target;
    };

    // Three kinds of material with a target each: speech with silent pauses, drums with sharp
    // strokes, and steady noise.
    Case cases[] = { { "speech", speechLike (6.0), -16.0 }, { "drums", drums (6.0), -12.0 }, { "noise", noise (6.0, 0.1f), -14.0 } };

    for (auto& c : cases)
    {
        const auto in = folder.getChildFile (juce::String (c.name) + ".wav");
        const auto out = folder.getChildFile (juce::String (c.name) + "-out.wav");
        writeFile (in, c.audio, rate, 24);

        const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--target-lufs", juce::String (c.target), "--json" });
        ASSERT_EQ (run.exitCode, 0) << c.name << ": " << run.output;

        // The loudness is checked twice: measured from the written file, and as the tool reports
        // it. A wrong report beside a right file, or the reverse, fails one of the two.
        EXPECT_NEAR (measure (out).lufs, c.target, 0.1) << c.name;
        const auto report = juce::JSON::parse (run.output);
        EXPECT_EQ ((double) report["targets"]["integratedLufs"], c.target) << c.name;
        EXPECT_NEAR ((double) report["outputLevels"]["integratedLufs"], c.target, 0.1) << c.name;
        // The sources have to be quieter than their targets, so the gain must be positive. New
        // material or targets need to keep to this, or the check fails on a correct render.
        EXPECT_GT ((double) report["gainDb"], 0.0) << c.name;
    }
}

TEST_F (RenderTool, TheTruePeakLimitHoldsOnInterSamplePeaks)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };

    // Both signals peak between their samples. Limiting the sine's samples to -0.1 dB would leave
    // peaks of about -0.1 + 3 = 2.9 dBTP, so with true-peak limiting off the -1 dBTP limit is met
    // only if the tool lowers the ceiling.
    Case cases[] = { { "quarter-rate sine", quarterRateSine (3.0, 0.7f) }, { "clipped noise", clippedNoise (3.0) } };

    for (auto& c : cases)
    {
        const auto in = folder.getChildFile ("in.wav");
        const auto out = folder.getChildFile ("out.wav");
        writeFile (in, c.audio, rate, 24);

        const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--force", "--gain", "10", "--ceiling", "-0.1",
                                   "--true-peak", "off", "--max-true-peak", "-1", "--json" });
        ASSERT_EQ (run.exitCode, 0) << c.name << ": " << run.output;

        // The limit is an upper bound without tolerance, unlike the loudness targets: a result of
        // -0.99 dBTP fails.
        EXPECT_LE (measure (out).truePeakDb, -1.0) << c.name;
        const auto report = juce::JSON::parse (run.output);
        EXPECT_LE ((double) report["outputLevels"]["truePeakDbtp"], -1.0) << c.name;
        EXPECT_LT ((double) report["ceilingDb"], -1.0) << c.name << ": the ceiling had to come down";
        EXPECT_EQ ((double) report["targets"]["maxTruePeakDbtp"], -1.0) << c.name;
    }

    // Both targets at once, and the text report names them.
    const auto in = folder.getChildFile ("drums.wav");
    writeFile (in, drums (4.0), rate, 24);
    const auto out = folder.getChildFile ("drums-out.wav");
    // Without --json the run prints the text report, whose wording the checks below rely on.
    const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--target-lufs", "-15", "--max-true-peak", "-1.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto measured = measure (out);
    EXPECT_NEAR (measured.lufs, -15.0, 0.1);
    EXPECT_LE (measured.truePeakDb, -1.5);
    EXPECT_TRUE (run.output.contains ("target loudness: -15.0 LUFS, reached")) << run.output;
    EXPECT_TRUE (run.output.contains ("target true peak: at most -1.5 dBTP, reached")) << run.output;
}

TEST_F (RenderTool, TheOversampledModeHoldsATruePeakLimitInOnePassAndGivesOneMasterForEveryBlockSize)
{
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, clippedNoise (3.0), rate, 24);

    // Renders the shared input to a file of the given name and returns that file with the parsed
    // report. It takes the options by value because it adds to them.
    const auto renderWith = [&] (const juce::String& name, juce::StringArray options)
    {
        const auto out = folder.getChildFile (name + ".wav");
        // The output goes in at the front first and the input then before it, which gives the
        // order input, output, options.
        options.insert (0, out.getFullPathName());
        options.insert (0, in.getFullPathName());
        options.addArray ({ "--gain", "10", "--ceiling", "-1", "--true-peak", "on", "--max-true-peak", "-1", "--json" });
        const auto run = render (options);
        // An ASSERT cannot stand here: it leaves the function with a plain return, which a lambda
        // that returns a value does not allow. After a failed run the caller therefore goes on and
        // its own checks fail too.
        EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;
        return std::pair { out, juce::JSON::parse (run.output) };
    };

    // The default mode: the ceiling holds the limit at once.
    const auto [oversampled, report] = renderWith ("oversampled", { "--block", "512" });
    // The ceiling and the limit are both -1 dB, so one pass is enough only if the limiter itself
    // keeps the peaks between the samples under its ceiling.
    EXPECT_EQ ((int) report["passes"], 1);
    EXPECT_LE (measure (oversampled).truePeakDb, -1.0);
    EXPECT_TRUE (report["settings"].toString().contains ("true peak mode oversampled")) << report["settings"].toString();

    // The estimate of 1.0, chosen by name, needs the ceiling lowered over further passes.
    const auto [estimated, estimateReport] = renderWith ("estimate", { "--block", "512", "--true-peak-mode", "estimate" });
    EXPECT_GT ((int) estimateReport["passes"], 1);
    EXPECT_TRUE (estimateReport["settings"].toString().contains ("true peak mode estimate")) << estimateReport["settings"].toString();
    EXPECT_LE (measure (estimated).truePeakDb, -1.0);

    // The same master whatever blocks the plug-in is handed.
    const auto first = readFile (oversampled).audio;
    // The reference above was rendered in blocks of 512. These sizes go from a single sample to
    // more than that, and the results must match it exactly.
    for (const char* block : { "1", "64", "4096" })
    {
        const auto [other, otherReport] = renderWith (juce::String ("block-") + block, { "--block", block });
        const auto audio = readFile (other).audio;
        ASSERT_EQ (audio.getNumSamples(), first.getNumSamples()) << block;
        int differences = 0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                differences += audio.getSample (c, i) != first.getSample (c, i) ? 1 : 0;
        EXPECT_EQ (differences, 0) << "blocks of " << block;
    }
}

TEST_F (RenderTool, ABatchRendersEveryReadableFileAndFailsForTheOthers)
{
    const auto broken = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));

    // Levels and rates differ, so that a worker's plug-in carries nothing from one file to the next.
    struct Input
    {
        const char* name;
        float level;
        double rate;
    };
    // Here `rate` is the constant of 48 kHz, not the member of the same name. The lengths are 1,
    // 1.5 and 2 s at that rate.
    const Input inputs[] = { { "one.wav", 0.05f, rate }, { "two.flac", 0.18f, 44100.0 }, { "three.wav", 0.12f, rate } };
    juce::StringArray files;

    for (int i = 0; i < 3; ++i)
    {
        const auto file = folder.getChildFile (inputs[i].name);
        writeFile (file, noise (1.0 + i * 0.5, inputs[i].level, i), inputs[i].rate, 24);
        // The unreadable file goes in after the second good one, so a good file still follows it.
        // With one job, the same worker has to carry on after the failure to render three.wav.
        files.add (file.getFullPathName());
        if (i == 1)
            files.add (broken.getFullPathName());
    }

    for (const char* jobs : { "1", "2" })
    {
        // Each job count writes to a folder of its own, so the second run cannot pass on files
        // left by the first.
        const auto outFolder = folder.getChildFile ("out" + juce::String (jobs));
        ASSERT_TRUE (outFolder.createDirectory());
        juce::StringArray args { "-o", outFolder.getFullPathName(), "--jobs", jobs, "--target-lufs", "-12" };
        args.addArray (files);

        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains ("3 of 4 files rendered")) << run.output;
        EXPECT_TRUE (run.output.contains ("failed: cannot read broken.wav")) << run.output;

        juce::StringArray written;
        // Directories are listed as well as files, so anything left over beside the three outputs,
        // such as a temporary file, fails the comparison. The sort is needed because a folder's
        // listing has no fixed order.
        for (const auto& file : outFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            written.add (file.getFileName());
        written.sort (false);
        EXPECT_EQ (written, juce::StringArray ({ "one.wav", "three.wav", "two.flac" })) << jobs << " jobs";

        for (int i = 0; i < 3; ++i)
        {
            const auto file = outFolder.getChildFile (inputs[i].name);
            const auto read = readFile (file);
            // The frames were generated at 48 kHz whatever rate the header names: two.flac has
            // 48000 * 1.5 = 72000 frames at 44.1 kHz. An equal count together with an equal rate
            // shows that nothing was resampled.
            EXPECT_EQ (read.audio.getNumSamples(), (int) (rate * (1.0 + i * 0.5))) << inputs[i].name;
            EXPECT_EQ (read.rate, inputs[i].rate) << inputs[i].name;
            EXPECT_NEAR (measure (file).lufs, -12.0, 0.1) << inputs[i].name << ", " << jobs << " jobs";
        }
    }
}

TEST_F (RenderTool, DitherIsOnForSixteenBitOutputAndOffForFloat)
{
    // A sine of 0.4 least significant bits of 16-bit audio: rounding alone leaves silence, dither
    // keeps it as a signal in the noise.
    const float lsb = 1.0f / 32768.0f;
    juce::AudioBuffer<float> quiet (1, (int) rate);
    for (int i = 0; i < quiet.getNumSamples(); ++i)
        quiet.setSample (0, i, 0.4f * lsb * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * i / rate));
    const auto in = folder.getChildFile ("quiet.wav");
    writeFile (in, quiet, rate, 32);

    // How much of the quiet sine is left in the output: the sum of products over the sine's own
    // energy, which is the sample count times half its squared amplitude. 1 means it came through
    // at its old level, 0 that it is gone; noise unrelated to it averages out over the 48000
    // samples.
    const auto correlation = [&] (const juce::AudioBuffer<float>& audio)
    {
        double sum = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += audio.getSample (0, i) * quiet.getSample (0, i);
        return sum / (quiet.getNumSamples() * 0.5 * std::pow (0.4 * lsb, 2.0));
    };

    struct Case
    {
        juce::StringArray args;
        // What the report must name, which need not be what the arguments asked for.
        const char* dither;
        int bits;
    };

    // The last case asks for dither but sets no bit depth: the output has 32 bits like the input,
    // and the report must say that none was applied.
    const Case cases[] = { { { "--bits", "16" }, "tpdf", 16 },
                           { { "--bits", "16", "--dither", "none" }, "none", 16 },
                           { { "--dither", "tpdf" }, "none", 32 } };

    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile ("out.wav");
        const auto run = renderWithJson (in, out, c.args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (juce::JSON::parse (run.output)["dither"].toString(), c.dither);

        const auto output = readFile (out);
        EXPECT_EQ (output.bits, c.bits);
        const auto label = c.args.joinIntoString (" ");

        if (c.bits == 32)
        {
            // The limiter's unity gain is exact to float rounding; dither would add whole steps of 2^-15.
            for (int i = 0; i < quiet.getNumSamples(); ++i)
                ASSERT_NEAR (output.audio.getSample (0, i), quiet.getSample (0, i), 1.0e-5f * lsb) << label << " at " << i;
        }
        else if (juce::String (c.dither) == "tpdf")
        {
            // Some sample has to differ from zero, and the correlation then shows that the output
            // holds the sine and not just noise.
            EXPECT_GT (output.audio.getMagnitude (0, 0, output.audio.getNumSamples()), 0.0f) << label;
            EXPECT_NEAR (correlation (output.audio), 1.0, 0.15) << label;
        }
        else
        {
            // Without dither a peak of 0.4 steps is under the half step at which rounding goes up,
            // so the whole output must be exactly zero.
            EXPECT_EQ (output.audio.getMagnitude (0, 0, output.audio.getNumSamples()), 0.0f) << label;
        }
    }

    const auto run = render ({ in.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName(), "--force", "--bits", "16" });
    EXPECT_TRUE (run.output.contains ("output: 16-bit, TPDF dither after the limiter")) << run.output;
}

TEST (RenderOptions, NumbersReadTheSameUnderACommaDecimalLocale)
{
    using velt::render::RenderOptions;
    // The locale object has to stay alive for the whole test. Under a decimal comma, C functions
    // such as strtod stop at the point and would read "-1.5" as -1, which is why the values below
    // have fractions.
    const velt::test::CommaLocale german;

    RenderOptions options;
    const auto error = RenderOptions::parse ({ "in.wav", "out.wav", "--ceiling", "-1.5", "--target-lufs", "-14.25", "--max-true-peak", "-1e0" },
                                             juce::File ("/tmp"), options);
    EXPECT_FALSE (error.has_value()) << error.value_or (juce::String());
    // The values compare exactly because -1.5, -14.25 and -1 have exact binary forms.
    EXPECT_EQ (options.ceilingDb, -1.5);
    EXPECT_EQ (options.targetLufs, -14.25);
    EXPECT_EQ (options.maxTruePeakDb, -1.0);
    EXPECT_EQ (options.output, juce::File ("/tmp/out.wav"));

    // Several of these would pass a plain strtod, which takes "nan", "inf" and hexadecimal and
    // reads "1,5" as far as the comma. "1e999" is well formed but too large for a double.
    for (const char* text : { "1,5", "1.5.", "", "nan", "inf", "0x10", "1e999", "--" })
    {
        RenderOptions rejected;
        EXPECT_TRUE (RenderOptions::parse ({ "in.wav", "out.wav", "--ceiling", text }, juce::File ("/tmp"), rejected).has_value()) << text;
    }

    RenderOptions batch;
    // With -o both plain names are inputs. Without it, as in the first call, the second name is
    // the output file. Relative paths are resolved against the folder passed in.
    EXPECT_FALSE (RenderOptions::parse ({ "-o", "outs", "a.wav", "b.flac", "--jobs", "3" }, juce::File ("/tmp"), batch).has_value());
    EXPECT_EQ (batch.inputs.size(), 2);
    EXPECT_EQ (batch.outputFolder, juce::File ("/tmp/outs"));
    EXPECT_EQ (batch.jobs, 3);
}

TEST (RenderOptions, ArgumentsThatAreNotUtf8TextAreRefusedByPosition)
{
    using velt::render::RenderOptions;

    // JUCE's file functions overrun their buffers on such text (found by fuzzing).
    const char* const argv[] = { "velt-render", "in.wav", "-\x2d\xb0", "~\x80\x92\x02\x9a" };
    for (const char* overlong : { "\xc0\x80", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
    {
        // Each text is the only argument of its call, so a refusal can come from nothing else.
        const char* const one[] = { "velt-render", overlong };
        juce::StringArray none;
        EXPECT_TRUE (RenderOptions::readArguments (2, one, none).has_value());
    }

    juce::StringArray args;
    const auto error = RenderOptions::readArguments (4, argv, args);
    ASSERT_TRUE (error.has_value());
    // Positions count the program name as 0, so in.wav is argument 1. Argument 3 is invalid too,
    // but the error names the first one found.
    EXPECT_EQ (*error, "argument 2 is not valid UTF-8 text");

    const char* const good[] = { "velt-render", "M\xc3\xa4rz.wav", "out.wav" };
    juce::StringArray read;
    EXPECT_FALSE (RenderOptions::readArguments (3, good, read).has_value());
    // The program name is left out: three entries give two arguments.
    ASSERT_EQ (read.size(), 2);
    EXPECT_EQ (read[0], juce::String::fromUTF8 ("M\xc3\xa4rz.wav"));
    EXPECT_EQ (read[1], "out.wav");
}
