/*
 * Drives the limiter processor end to end: set parameters in plain units, prepare it at a sample
 * rate, push signals through processBlock, then check the audio, the reported latency and the
 * meter taps. Exact behaviour is judged against ReferenceLimiter and ReferenceTruePeak, which must
 * be fed the same gain, threshold, clip ceiling and release factor, and keep their state from
 * block to block as the processor does. Most tests set parameters before prepareToPlay so that
 * playback starts at those values; a change made afterwards goes through the 30 ms gain ramp or
 * bypass crossfade. The last test runs processBlock on its own thread while the main thread
 * changes presets and state.
 */
#include "AudioThreadGuard.h"
#include "Processor.h"
#include "ReferenceLimiter.h"
#include "Signals.h"
#include "dsp/LimiterCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using velt::plugins::veltlimiter::Processor;
using velt::test::followsReference;
using velt::test::ReferenceLimiter;
using velt::test::Signals;

namespace
{
// Takes a value in the parameter's own unit, such as dB or ms, and converts it to the 0 to 1 form
// that setValueNotifyingHost expects. The id must exist, since the looked-up pointer is used
// unchecked. The round trip through the normalised form can shift a value slightly, which is why
// some tests read the raw value back before they compare.
void setPlain (Processor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Processes the buffer in place, in consecutive slices as a host would deliver them. The block
// size must be positive, or the loop would not advance.
void run (Processor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The view refers to the caller's samples rather than copying them, so the output
        // overwrites the input. The last slice takes what is left: 4000 frames in blocks of 256
        // give 15 full blocks and one of 160.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       std::min (blockSize, buffer.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
}

// Counts latency notifications only. Other processor changes arrive through the same callback and
// add nothing.
struct LatencyListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
    int latencyChanges = 0;
};

// Largest magnitude over all channels from frame `skip` on, in dB. Silence gives -200 rather than
// minus infinity, so the result can be compared with any ceiling. `skip` must not exceed the
// buffer length.
float peakDbAfterWarmUp (const juce::AudioBuffer<float>& buffer, int skip)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, skip, buffer.getNumSamples() - skip));
    return juce::Decibels::gainToDecibels (peak, -200.0f);
}
} // namespace

TEST (LimiterProcessor, ExposesSixParametersInHostOrderWithTheModeOf110AfterBypass)
{
    Processor processor;
    const auto& parameters = processor.getParameters().processor.getParameters();
    ASSERT_EQ (parameters.size(), 6);

    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
    };
    const Expected expected[] = { { "inGain", "Gain", "0.0 dB" },
                                  { "ceiling", "Ceiling", "-1.0 dB" },
                                  { "release", "Release", "100 ms" },
                                  { "truePeak", "True Peak", "On" },
                                  { "bypass", "Bypass", "Off" },
                                  { "truePeakMode", "True Peak Mode", "Oversampled" } };

    for (int i = 0; i < 6; ++i)
    {
        // The cast gives access to the ID and the text conversion; the assertion after it stops
        // the test before a null pointer is used.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, juce::String (expected[i].id));
        EXPECT_EQ (parameter->getName (64), juce::String (expected[i].name));
        EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (expected[i].defaultText)) << expected[i].id;
    }

    EXPECT_EQ (processor.getName(), JucePlugin_Name);
    // Ties the bypass the host sees to index 4, so inserting a parameter ahead of it fails here as
    // well as in the table.
    EXPECT_EQ (processor.getBypassParameter(), parameters[4]);
}

TEST (LimiterProcessor, ReportsTheLookaheadAsLatencyOncePerRate)
{
    // The lookahead is 1.5 ms rounded to whole samples: 44100 Hz gives 66.15, so 66, and 600 Hz
    // gives 0.9, so 1.
    const std::pair<double, int> cases[] = { { 44100, 66 }, { 48000, 72 }, { 96000, 144 }, { 192000, 288 }, { 600, 1 } };

    for (const auto& [rate, latency] : cases)
    {
        Processor processor;
        LatencyListener listener;
        // Registered before the first prepare, because that call is the one that must announce the
        // latency.
        processor.addListener (&listener);

        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), latency) << rate;
        EXPECT_EQ (listener.latencyChanges, 1) << rate;

        // Only the block size differs here. The latency depends on the rate alone, so the count
        // must stay at 1.
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (listener.latencyChanges, 1) << "a second prepare at " << rate;

        // The listener is declared after the processor and so is destroyed first; it has to be
        // detached before that.
        processor.removeListener (&listener);
    }
}

TEST (LimiterProcessor, LoudMaterialComesOutBelowTheCeiling)
{
    for (bool truePeak : { false, true })
        for (float ceiling : { -0.1f, -1.0f, -6.0f, -24.0f })
        {
            Processor processor;
            // 18 dB is a factor of about 7.9, so full-scale material arrives far above each of the
            // four ceilings.
            setPlain (processor, "inGain", 18.0f);
            setPlain (processor, "ceiling", ceiling);
            setPlain (processor, "release", 50.0f);
            setPlain (processor, "truePeak", truePeak ? 1.0f : 0.0f);
            processor.prepareToPlay (48000.0, 512);

            auto buffer = Signals::adversarial (2, 48000, 1.0f, 21);
            run (processor, buffer, 512);

            // Nothing is skipped: the ceiling has to hold from the first sample, with no settling
            // time. The comparison is strict, so a peak exactly at the ceiling fails too.
            EXPECT_LT (peakDbAfterWarmUp (buffer, 0), ceiling) << ceiling << " true peak " << truePeak;
        }
}

TEST (LimiterProcessor, WithTruePeakOffTheOutputFollowsTheLimiterExactly)
{
    Processor processor;
    setPlain (processor, "inGain", 6.0f);
    setPlain (processor, "ceiling", -2.0f);
    setPlain (processor, "truePeak", 0.0f);
    processor.prepareToPlay (44100.0, 256);

    const auto input = Signals::noise (2, 4000, 0.9f, 4);
    // A copy, because run overwrites its buffer and the reference still needs the original input.
    auto output = input;
    run (processor, output, 256);

    ReferenceLimiter reference (44100.0, 1.5f);
    // Read back from the processor instead of using -2.0 directly, so the reference works with the
    // very float the processor holds after normalisation.
    reference.thresholdDb = processor.getParameters().getRawParameterValue ("ceiling")->load();
    reference.clipCeiling = ReferenceLimiter::dbToGain (reference.thresholdDb);
    // The release is not set in this test, so 100 ms is the parameter's default.
    reference.releaseCoef = velt::plugins::veltlimiter::LimiterCore::releaseCoefficient (100.0, 44100.0);
    EXPECT_TRUE (followsReference (reference, input, 0, ReferenceLimiter::dbToGain (6.0f), output));
}

TEST (LimiterProcessor, CeilingAndReleaseChangesTakeEffectAtTheNextBlock)
{
    // Each block works out the threshold, clip ceiling and release factor again when they change;
    // the limiter must follow every change, back to an earlier value too.
    struct Phase
    {
        float ceilingDb, releaseMs;
    };
    // The second phase changes both values, the third only the release, and the fourth returns to
    // the first pair. A cached factor that is not refreshed would show up in one of these steps.
    const Phase phases[] = { { -2.0f, 100.0f }, { -6.0f, 400.0f }, { -6.0f, 20.0f }, { -2.0f, 100.0f } };
    constexpr int blockSize = 256, blocksPerPhase = 4, rate = 44100;

    Processor processor;
    setPlain (processor, "inGain", 6.0f);
    setPlain (processor, "truePeak", 0.0f);
    processor.prepareToPlay (rate, blockSize);

    // One reference serves all phases. Its envelope, averages and delay line carry over just as
    // the processor's do, so building a new one per phase would break the match at the first block
    // of the second phase.
    ReferenceLimiter reference (rate, 1.5f);
    const float gain = ReferenceLimiter::dbToGain (6.0f);
    const auto input = Signals::noise (2, blockSize * blocksPerPhase, 0.9f, 5);

    for (const auto& phase : phases)
    {
        setPlain (processor, "ceiling", phase.ceilingDb);
        setPlain (processor, "release", phase.releaseMs);
        auto output = input;
        run (processor, output, blockSize);

        reference.thresholdDb = processor.getParameters().getRawParameterValue ("ceiling")->load();
        reference.clipCeiling = ReferenceLimiter::dbToGain (reference.thresholdDb);
        reference.releaseCoef = velt::plugins::veltlimiter::LimiterCore::releaseCoefficient (phase.releaseMs, rate);

        // An assertion rather than an expectation: followsReference stops at the first mismatch
        // and leaves the reference partway through, so later phases could no longer be compared.
        ASSERT_TRUE (followsReference (reference, input, 0, gain, output)) << "ceiling " << phase.ceilingDb << ", release " << phase.releaseMs;
    }
}

TEST (LimiterProcessor, TheInputGainRampsLinearlyOver30msAndJumpsAfterPrepare)
{
    Processor processor;
    setPlain (processor, "ceiling", -0.1f);
    setPlain (processor, "truePeak", 0.0f);
    processor.prepareToPlay (48000.0, 480);

    // A quiet constant signal: the limiter stays out of the way and the output shows the gain.
    const float level = 0.01f;
    auto block = [&]
    {
        juce::AudioBuffer<float> buffer (2, 480);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, 480);
        return buffer;
    };

    juce::AudioBuffer<float> settled = block();
    run (processor, settled, 480);
    // The last sample of the block lies past the 72-sample delay, so it holds the settled level at
    // 0 dB gain. Dividing by it turns later outputs into plain gain factors.
    const float unity = settled.getSample (0, 479);

    setPlain (processor, "inGain", 12.0f);
    const float target = ReferenceLimiter::dbToGain (12.0f);
    // 30 ms at 48 kHz, which is three blocks of 480. The ramp therefore has to continue smoothly
    // over block boundaries.
    const int rampLength = 1440;
    std::vector<float> gains;

    // Five blocks collect 2400 gains, enough for the 72 samples of delay, the 1440 of ramp and the
    // 200 checked after it.
    for (int k = 0; k < 5; ++k)
    {
        auto buffer = block();
        run (processor, buffer, 480);
        for (int i = 0; i < 480; ++i)
            gains.push_back (buffer.getSample (0, i) / unity);
    }

    // Output sample n left the input 72 samples earlier, when the gain was at its n - 72th step.
    for (int n = 72; n < 72 + rampLength + 200; ++n)
    {
        const int step = n - 72 + 1;
        // The first ramped sample already carries step 1: n = 72 expects 1 + 2.98 / 1440, about
        // 1.002. At n = 1511 the step is 1440 and the target, about 3.98, is reached. The
        // tolerance is relative to the expected gain.
        const float expected = step >= rampLength ? target : 1.0f + (target - 1.0f) * (float) step / rampLength;
        ASSERT_NEAR (gains[(size_t) n], expected, 2e-3f * expected) << n;
    }

    // After a new prepare the set gain applies at once.
    processor.prepareToPlay (48000.0, 480);
    auto fresh = block();
    run (processor, fresh, 480);
    // Sample 100 is past the delay. If prepare restarted the ramp from unity, the gain here would
    // be at step 29, about 1.06, instead of 3.98.
    EXPECT_NEAR (fresh.getSample (0, 100) / unity, target, 2e-3f * target);
}

TEST (LimiterProcessor, BypassCrossfadesToTheLatencyMatchedDrySignal)
{
    Processor processor;
    setPlain (processor, "inGain", 12.0f);
    processor.prepareToPlay (48000.0, 256);

    const auto input = Signals::noise (2, 48000, 0.8f, 8);
    auto output = input;
    // Set after prepareToPlay, so the switch happens during playback and has to fade rather than
    // apply at once.
    setPlain (processor, "bypass", 1.0f);
    run (processor, output, 256);

    // From the end of the 30 ms ramp on, the output is the untouched input 72 samples late.
    for (int i = 1440; i < 48000; ++i)
    {
        // Exact equality is intended: once the fade is over, neither the 12 dB gain nor a trace of
        // the limited signal may remain in the output.
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - 72)) << i;
        ASSERT_EQ (output.getSample (1, i), input.getSample (1, i - 72)) << i;
    }

    // The meters still show the limiter's work while bypassed.
    EXPECT_LT (processor.gainReductionTap.gainReductionDb.load(), -1.0f);
    EXPECT_LT (processor.outputTap.peak[0].load(), ReferenceLimiter::dbToGain (-1.0f));
}

TEST (LimiterProcessor, MeterTapsHoldTheExtremesAndTheClipFlag)
{
    Processor processor;
    setPlain (processor, "truePeak", 0.0f);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // Exactly full scale must not raise the clip flag; 1.0001 further down must. The negative
    // sample on the other channel shows that peaks are magnitudes.
    buffer.setSample (0, 5, 1.0f);
    buffer.setSample (1, 9, -0.5f);
    run (processor, buffer, 64);

    EXPECT_EQ (processor.inputTap.peak[0].load(), 1.0f);
    EXPECT_EQ (processor.inputTap.peak[1].load(), 0.5f);
    // One sample of 1.0 among 64 gives a mean square of 1/64 and so an RMS of 0.125.
    EXPECT_NEAR (processor.inputTap.rms[0].load(), std::sqrt (1.0f / 64.0f), 1e-6f);
    EXPECT_FALSE (processor.inputTap.clipped.load());

    juce::AudioBuffer<float> quieter (2, 64);
    quieter.clear();
    quieter.setSample (0, 0, 0.25f);
    run (processor, quieter, 64);
    EXPECT_EQ (processor.inputTap.peak[0].load(), 1.0f); // the larger value stays until read

    // Reads and resets the peak in one step, as a meter's reader does, so no value stored between
    // a separate load and store could be lost. The next block is silent on this channel, so the
    // peak must then stay at 0.
    EXPECT_EQ (processor.inputTap.peak[0].exchange (0.0f), 1.0f);
    buffer.clear();
    buffer.setSample (1, 3, 1.0001f);
    run (processor, buffer, 64);
    EXPECT_TRUE (processor.inputTap.clipped.load());
    EXPECT_EQ (processor.inputTap.peak[0].load(), 0.0f);

    EXPECT_LT (processor.gainReductionTap.gainReductionMaxDb.load(), 0.0f);
    // Reductions are negative dB, so the deepest one is the smallest number and cannot lie above
    // the current one.
    EXPECT_LE (processor.gainReductionTap.gainReductionMaxDb.load(), processor.gainReductionTap.gainReductionDb.load());
}

TEST (LimiterProcessor, AMonoLayoutFillsOnlyTheFirstMeterSlots)
{
    Processor processor;
    // Both buses are switched to mono before prepareToPlay, so that the processor is prepared for
    // one channel.
    ASSERT_TRUE (processor.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono()));
    ASSERT_TRUE (processor.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono()));
    processor.prepareToPlay (48000.0, 256);

    auto buffer = Signals::noise (1, 4096, 3.0f, 2);
    run (processor, buffer, 256);

    EXPECT_GT (processor.inputTap.peak[0].load(), 2.0f);
    // The second slot must keep its initial zero, not a copy of the first channel.
    EXPECT_EQ (processor.inputTap.peak[1].load(), 0.0f);
    EXPECT_EQ (processor.outputTap.rms[1].load(), 0.0f);
    EXPECT_LT (Signals::maxAbs (buffer), ReferenceLimiter::dbToGain (-1.0f));
}

TEST (LimiterProcessor, NonFiniteInputOrParametersNeverPoisonTheOutput)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 128);

    auto buffer = Signals::noise (2, 9600, 2.0f, 6);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 30; ++i)
        buffer.setSample (i % 2, 100 + i * 97, bad[i % 3]);

    // Raw values a damaged chunk or preset could leave behind.
    for (const char* id : { "inGain", "ceiling", "release", "truePeak" })
        processor.getParameters().getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());

    run (processor, buffer, 128);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << c << " " << i;

    // With NaN as the ceiling, the output must still stay below the -1 dB default.
    EXPECT_LT (Signals::maxAbs (buffer), ReferenceLimiter::dbToGain (-1.0f));
    EXPECT_TRUE (std::isfinite (processor.gainReductionTap.gainReductionDb.load()));
}

TEST (LimiterProcessor, ProcessBlockAllocatesNothingAndTakesNoLock)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // Both true-peak modes, and the switches between them, which happen inside processBlock.
    for (int size : { 1, 64, 512, 513, 4096 })
        for (bool bypass : { false, true })
            for (float mode : { 1.0f, 0.0f, 1.0f })
            {
                setPlain (processor, "bypass", bypass ? 1.0f : 0.0f);
                // The gain differs between the bypass states, so a gain ramp is also under way in
                // the block that follows the change.
                setPlain (processor, "inGain", bypass ? 3.0f : 9.0f);
                setPlain (processor, "truePeakMode", mode);
                auto buffer = Signals::noise (2, size, 1.5f, size);

                // Created only after the parameters are set and the buffer is built, because those
                // steps may allocate or lock. Only processBlock should fall in the counted span.
                velt::test::AudioThreadGuard guard;
                processor.processBlock (buffer, midi);

                EXPECT_EQ (guard.allocations(), 0u) << size << " mode " << mode;
                EXPECT_EQ (guard.locks(), 0u) << size << " mode " << mode;
            }
}

TEST (LimiterProcessor, TheInputMeterReadsTheSignalBeforeTheInputGain)
{
    Processor processor;
    setPlain (processor, "inGain", 12.0f);
    setPlain (processor, "truePeak", 0.0f);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    buffer.setSample (1, 20, -0.25f);
    run (processor, buffer, 64);

    EXPECT_EQ (processor.inputTap.peak[0].load(), 0.5f);
    EXPECT_EQ (processor.inputTap.peak[1].load(), 0.25f);
    // After the gain of about 3.98 the 0.5 sample would be near 1.99 and would have set the flag.
    EXPECT_FALSE (processor.inputTap.clipped.load());
}

TEST (LimiterProcessor, WithTruePeakOnTheThresholdIsTheCeilingLessTheEstimatedMargin)
{
    using velt::plugins::veltlimiter::LimiterCore;
    using velt::test::ReferenceTruePeak;

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int blocks = 60;
    constexpr float gainDb = 6.0f, ceilingDb = -1.0f;

    // An eighth of the sample rate, sampled 22.5 degrees off its crests: the peaks lie between samples.
    juce::AudioBuffer<float> input (2, block * blocks);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // The level changes every 2400 samples, which is 50 ms. After the 6 dB gain the loud part
        // lies above the ceiling and the quiet part below it, so both attack and release are
        // exercised.
        const float level = (i / 2400) % 2 == 0 ? 0.8f : 0.3f;
        const auto v = level * (float) std::sin (juce::MathConstants<double>::pi / 4 * i + juce::MathConstants<double>::pi / 8);
        input.setSample (0, i, v);
        // The second channel is quieter, so the shared level follows the first and both channels
        // must get the same gain.
        input.setSample (1, i, 0.9f * v);
    }

    Processor processor;
    setPlain (processor, "inGain", gainDb);
    setPlain (processor, "ceiling", ceilingDb);
    setPlain (processor, "truePeakMode", 0.0f); // the estimate
    processor.prepareToPlay (rate, block);

    ReferenceLimiter reference (rate, 1.5f);
    reference.releaseCoef = LimiterCore::releaseCoefficient (100.0, rate);
    // The margin as the plain reference works it out, not as the product's estimator does.
    ReferenceTruePeak estimator (rate);
    const float gain = ReferenceLimiter::dbToGain (gainDb);
    float largestMargin = 0.0f;

    // On, then off for a while (margin and history forgotten), then on again from nothing.
    const auto isOn = [] (int b) { return b < 20 || b >= 35; };
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        setPlain (processor, "truePeak", isOn (b) ? 1.0f : 0.0f);

        juce::AudioBuffer<float> output (2, block);
        juce::AudioBuffer<float> gained (2, block);
        for (int c = 0; c < 2; ++c)
        {
            output.copyFrom (c, 0, input, c, b * block, block);
            gained.copyFrom (c, 0, input, c, b * block, block);
            gained.applyGain (c, 0, block, gain);
        }

        processor.processBlock (output, midi);

        float threshold = ceilingDb;
        if (isOn (b))
        {
            // The margin of a block is worked out from that whole block, after the gain, and
            // lowers the threshold for all its frames, the first included. It therefore has to be
            // known before the reference runs.
            const float margin = estimator.process (gained.getReadPointer (0), gained.getReadPointer (1), block, 100.0);
            largestMargin = std::max (largestMargin, margin);
            threshold -= margin;
        }
        else
        {
            // A fresh estimator drops both the margin and the last four samples; keeping either
            // would change the threshold at block 35.
            estimator = ReferenceTruePeak (rate);
        }

        reference.thresholdDb = threshold;
        reference.clipCeiling = ReferenceLimiter::dbToGain (threshold);

        // The gain passed is 1 because `gained` already contains it.
        ASSERT_TRUE (followsReference (reference, gained, 0, 1.0f, output)) << "block " << b;
    }

    // Confirms that the signal really produces a margin. The highest samples sit at sin 67.5°,
    // about 0.924 of the crest, and the cubic reaches about 0.992, which is a margin of roughly
    // 0.61 dB.
    EXPECT_GT (largestMargin, 0.5f);
}

// A host's message thread loads presets, switches A and B, moves parameters and restores states
// while its audio thread runs: the output stays finite and under the highest ceiling throughout.
// The sanitizer and thread-sanitizer runs watch the same minutes for races and bad accesses.
TEST (LimiterProcessor, PresetsABSwitchesAndMovesFromAnotherThreadNeverDisturbTheAudio)
{
    Processor processor;
    setPlain (processor, "inGain", 12.0f);
    processor.prepareToPlay (48000.0, 256);

    // The audio thread records its findings in atomics, and the main thread checks them after the
    // join.
    std::atomic<bool> stop { false };
    std::atomic<bool> nonFinite { false };
    std::atomic<float> loudest { 0.0f };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Each thread has its own generator, because juce::Random is not meant to be shared
        // between threads.
        juce::Random random (1);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 2.0f * (random.nextFloat() * 2.0f - 1.0f));

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float sample = buffer.getSample (c, i);
                    if (! std::isfinite (sample))
                        nonFinite = true;
                    else if (std::abs (sample) > loudest.load())
                        loudest = std::abs (sample);
                }
            ++blocks;
        }
    });

    auto& presets = processor.getPresetManager();
    auto& state = processor.getStateManager();
    const auto names = presets.getFactoryPresetNames();
    const char* const moved[] = { "inGain", "ceiling", "release", "truePeak", "truePeakMode" };
    juce::Random random (2);
    juce::MemoryBlock chunk;
    state.getState (chunk);

    const auto end = juce::Time::getMillisecondCounter() + 3000;
    for (int step = 0; juce::Time::getMillisecondCounter() < end; ++step)
    {
        switch (step % 4)
        {
            case 0:
                // nextInt needs a positive bound, so there must be at least one factory preset.
                presets.loadPreset (names[random.nextInt (names.size())]);
                break;
            case 1:
            {
                // As the header's A and B buttons switch.
                const int current = state.getActiveAbSlot();
                // The current state is stored before the other slot is loaded; in the reverse
                // order the edits made in this slot would be lost.
                state.storeAbSlot (current);
                // A slot that holds no valid state is skipped: the present state stays and only
                // the active index moves. The copy matters because ValueTree objects share their
                // data, so later parameter moves would otherwise write into the stored snapshot.
                if (const auto& snapshot = state.getAbSlot (1 - current); snapshot.isValid())
                    state.getValueTreeState().replaceState (snapshot.createCopy());
                state.setActiveAbSlot (1 - current);
                break;
            }
            case 2:
                processor.getParameters().getParameter (moved[random.nextInt (5)])->setValueNotifyingHost (random.nextFloat());
                break;
            default:
                // Restores the state captured on the previous pass, four steps earlier, then
                // captures it again for the next one.
                state.setState (chunk.getData(), (int) chunk.getSize());
                state.getState (chunk);
                break;
        }
        std::this_thread::yield();
    }

    stop = true;
    // Must come before the results are read and before the processor goes out of scope, as the
    // thread uses both by reference.
    audio.join();

    EXPECT_FALSE (nonFinite.load());
    EXPECT_LE (loudest.load(), ReferenceLimiter::dbToGain (-0.1f));
    // Guards against an empty pass: had the audio thread hardly run, the other two checks would
    // prove nothing.
    EXPECT_GT (blocks.load(), 100);
}
