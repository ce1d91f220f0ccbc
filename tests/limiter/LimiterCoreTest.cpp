/*
 * Tests the limiter's core alone, mostly by running signals through it and comparing the result
 * with a plain sample-by-sample reference limiter. A run has a fixed order: prepare() with rate
 * and lookahead, then threshold, clip ceiling and release factor, then process() in place on the
 * buffer. The reference is handed the core's own clip ceiling and release factor, so a difference
 * comes from the limiting and not from converting the settings. Buffer lengths, vector width, the
 * soft clipper and the release formula are checked directly.
 */
#include "ReferenceLimiter.h"
#include "Signals.h"
#include "dsp/Kernels.h"
#include "dsp/LimiterCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using velt::plugins::veltlimiter::LimiterCore;
using velt::test::followsReference;
using velt::test::ReferenceLimiter;
using velt::test::Signals;

namespace
{
// Gives the clip ceiling the same level as the threshold, one linear and one in dB: -20 dB is 0.1.
// Called before prepare(), it would work out the release factor for whatever rate the core held
// until then.
void configure (LimiterCore& core, float thresholdDb, float releaseMs)
{
    core.thresholdDb = thresholdDb;
    core.clipCeiling = ReferenceLimiter::dbToGain (thresholdDb);
    core.releaseCoef = LimiterCore::releaseCoefficient (releaseMs, core.sampleRate);
}

/** Runs a buffer through the core in blocks of the given size. */
void processInBlocks (LimiterCore& core, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        // The view shares the buffer's memory from start on, so the output replaces the input
        // without a copy. The last block may be shorter: 6000 samples in blocks of 512 end with
        // one of 368.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        core.process (view);
    }
}
} // namespace

TEST (LimiterCore, LookaheadAndAverageLengthsFollowTheRate)
{
    struct Case
    {
        double rate;
        int lookahead, box;
    };

    // The lookahead is 1.5 ms in whole samples and each box half of that, with a minimum of 1.
    // 22050 Hz gives 33.075, so 33, and half of it is cut to 16; 800 Hz gives 1.2, so 1, and the
    // box stays at 1 instead of 0.
    for (const auto& c : { Case { 44100, 66, 33 }, Case { 48000, 72, 36 }, Case { 96000, 144, 72 },
                           Case { 192000, 288, 144 }, Case { 800, 1, 1 }, Case { 22050, 33, 16 } })
    {
        LimiterCore core;
        core.prepare (c.rate, 1.5f);
        EXPECT_EQ (core.lookahead, c.lookahead) << c.rate;
        EXPECT_EQ ((int) core.windowValues.size(), c.lookahead - 1 + 1024) << c.rate;
        EXPECT_EQ ((int) core.box1.size(), c.box) << c.rate;
        EXPECT_EQ ((int) core.box2.size(), c.box) << c.rate;
        EXPECT_EQ ((int) core.delayLines[0].size(), c.lookahead) << c.rate;
        // Other tests pass 0.5 to softClip() by hand, which matches the core only while this is
        // its blend.
        EXPECT_EQ (core.clipBlend, 0.5f);
    }
}

TEST (LimiterCore, NoOutputSampleReachesTheClipCeiling)
{
    for (int seed = 1; seed <= 60; ++seed)
    {
        juce::Random random (seed);
        const double rate = seed % 3 == 0 ? 44100.0 : (seed % 3 == 1 ? 48000.0 : 96000.0);
        // Between -24 and 0 dB, and 3 dB lower for each fourth seed, which reaches down to the -27
        // dB of the fixed cases below.
        const float thresholdDb = -24.0f + 24.0f * random.nextFloat() - (seed % 4 == 0 ? 3.0f : 0.0f);
        const float inputGainDb = 36.0f * random.nextFloat();
        const float releaseMs = 1.0f + 999.0f * random.nextFloat();

        LimiterCore core;
        core.prepare (rate, 1.5f);
        configure (core, thresholdDb, releaseMs);

        const float amplitude = ReferenceLimiter::dbToGain (inputGainDb);
        auto buffer = seed % 2 == 0 ? Signals::adversarial (2, 8000, amplitude, seed)
                                    : Signals::noise (2, 8000, amplitude, seed);

        // Blocks of 1 to 700 samples. The draws come from one generator in a fixed order, so an
        // extra draw further up would change the case a seed number stands for.
        processInBlocks (core, buffer, 1 + random.nextInt (700));

        EXPECT_LT (Signals::maxAbs (buffer), core.clipCeiling) << "seed " << seed;
    }

    // Values far beyond anything musical, and a full-scale step at the lowest threshold.
    for (float amplitude : { 1.0f, 1.0e6f, 3.0e38f })
    {
        LimiterCore core;
        core.prepare (48000.0, 1.5f);
        configure (core, -27.0f, 10.0f);
        juce::AudioBuffer<float> buffer (2, 2048);
        // A square wave that flips every third sample: 0 to 2 are positive, 3 to 5 negative. The
        // largest amplitude, 3.0e38, lies so near the float maximum of about 3.4e38 that merely
        // doubling it would give infinity.
        for (int i = 0; i < 2048; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (i / 3) % 2 == 0 ? amplitude : -amplitude);

        core.process (buffer);
        EXPECT_LT (Signals::maxAbs (buffer), core.clipCeiling) << amplitude;
    }
}

TEST (LimiterCore, TheVectorWidthFollowsTheProcessorUnlessFourLanesAreAskedFor)
{
    // The test programs run once as they are and once with VELT_VECTOR_WIDTH=4; both runs must
    // take the path they claim, or the 4-lane loops would go untested on this machine.
    const char* const forced = std::getenv ("VELT_VECTOR_WIDTH");
    // The null check comes first because building a std::string from the null that getenv()
    // returns for an unset variable is undefined.
    const bool fourLanes = forced != nullptr && std::string (forced) == "4";
    const bool capable = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    EXPECT_EQ (velt::plugins::veltlimiter::Kernels::usesWideVectors(), capable && ! fourLanes);
}

TEST (LimiterCore, MatchesThePlainReferenceAcrossRatesSettingsAndBlockBoundaries)
{
    struct Case
    {
        double rate;
        float thresholdDb, gainDb, releaseMs;
        int blockSize, channels;
    };

    // Blocks of 1 and 7 samples put boundaries nearly everywhere, 4096 splits the 6000 samples
    // once, one case is mono, and 800 Hz brings the lookahead down to a single sample.
    const Case cases[] = {
        { 44100, -1.0f, 6.0f, 100.0f, 512, 2 },  { 48000, -0.1f, 12.0f, 10.0f, 64, 2 },
        { 96000, -6.0f, 0.0f, 1000.0f, 1, 2 },   { 48000, -24.0f, 24.0f, 250.0f, 300, 1 },
        { 192000, -3.0f, 18.0f, 40.0f, 4096, 2 }, { 800, -1.0f, 6.0f, 100.0f, 7, 2 },
    };

    for (const auto& c : cases)
    {
        const int length = 6000;
        auto input = Signals::adversarial (c.channels, length, ReferenceLimiter::dbToGain (c.gainDb), 11);

        LimiterCore core;
        core.prepare (c.rate, 1.5f);
        configure (core, c.thresholdDb, c.releaseMs);
        auto fast = input;
        processInBlocks (core, fast, c.blockSize);

        ReferenceLimiter reference (c.rate, 1.5f);
        reference.thresholdDb = c.thresholdDb;
        reference.clipCeiling = core.clipCeiling;
        reference.releaseCoef = core.releaseCoef;
        // The core bounds its output just inside the clip ceiling.
        EXPECT_TRUE (followsReference (reference, input, 0, 1.0f, fast, std::nextafter (core.clipCeiling, 0.0f)))
            << "rate " << c.rate << " threshold " << c.thresholdDb << " block " << c.blockSize << ", " << c.channels << " channels";
        // Comparing the final envelope as well catches a drift in the state that the output does
        // not show yet.
        EXPECT_NEAR (core.envelopeDb, reference.envelopeDb, 1.0e-3f);
    }
}

TEST (LimiterCore, ASingleLoudSampleIsDelayedAndScaledByTheGainAtThatMoment)
{
    LimiterCore core;
    core.prepare (48000.0, 1.5f);
    configure (core, -1.0f, 100.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 10, 2.0f);
    buffer.setSample (1, 10, 2.0f);
    core.process (buffer);

    // The demand of 20 log10(2) + 1 = 7.02 dB: held over the window, smoothed twice over 36 samples.
    const float demand = 20.0f * std::log10 (2.0f) + 1.0f;
    EXPECT_NEAR (demand, 7.02f, 0.01f);

    ReferenceLimiter reference (48000.0, 1.5f);
    reference.thresholdDb = -1.0f;
    reference.clipCeiling = core.clipCeiling;
    reference.releaseCoef = core.releaseCoef;
    float gainAtImpulse = 0.0f;
    for (int i = 0; i < 256; ++i)
    {
        float a = i == 10 ? 2.0f : 0.0f, b = a;
        const float gainDb = reference.processFrame (a, b, true);
        // The lookahead at 48 kHz is 72 samples, so the impulse at 10 leaves at 82, scaled by the
        // gain of that frame.
        if (i == 10 + 72)
            gainAtImpulse = gainDb;
    }

    // Two box averages of 36 samples each reach the full demand exactly after 72 samples.
    EXPECT_NEAR (gainAtImpulse, -demand, 1.0e-4f);

    for (int i = 0; i < 256; ++i)
    {
        // 2.0 lowered by 7.02 dB is about 0.891, the clip ceiling itself; the soft clipper turns
        // that into 0.8808 of it, about 0.785. The other samples must be zero.
        const float expected = i == 82 ? ReferenceLimiter::softClip (2.0f * ReferenceLimiter::dbToGain (-demand), core.clipCeiling, 0.5f) : 0.0f;
        EXPECT_NEAR (buffer.getSample (0, i), expected, 1.0e-5f) << i;
        EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
    }

    EXPECT_LT (buffer.getSample (0, 82), core.clipCeiling);
    EXPECT_NEAR (core.blockMinGainDb, -demand, 1.0e-4f);
}

TEST (LimiterCore, SilenceStaysSilentWithoutReduction)
{
    LimiterCore core;
    core.prepare (44100.0, 1.5f);
    configure (core, -1.0f, 100.0f);

    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    core.process (buffer);

    EXPECT_EQ (Signals::maxAbs (buffer), 0.0f);
    EXPECT_EQ (core.blockMinGainDb, 0.0f);
    EXPECT_EQ (core.envelopeDb, 0.0f);
}

TEST (LimiterCore, AtTheLowestRatesTheWindowAndDelayAreOneSample)
{
    LimiterCore core;
    // 1.5 ms at 500 Hz is 0.75 of a sample, yet the delay must still be one. With the threshold at
    // 0 dB the inputs of 0.25 and 0.5 need no gain reduction, so only the delay and the soft
    // clipper act on them.
    core.prepare (500.0, 1.5f);
    configure (core, 0.0f, 1.0f);

    juce::AudioBuffer<float> buffer (1, 4);
    const float input[] = { 0.25f, 0.5f, 0.0f, 0.0f };
    for (int i = 0; i < 4; ++i)
        buffer.setSample (0, i, input[i]);

    core.process (buffer);

    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_NEAR (buffer.getSample (0, 1), ReferenceLimiter::softClip (0.25f, 1.0f, 0.5f), 1e-6f);
    EXPECT_NEAR (buffer.getSample (0, 2), ReferenceLimiter::softClip (0.5f, 1.0f, 0.5f), 1e-6f);
}

TEST (LimiterCore, TheSoftClipperShapesEverySampleAndStaysInsideTheCeiling)
{
    const float c = 0.8f;
    // The factors are the mean of u and tanh(u) for u = x / c: at 0.5 it is (0.5 + 0.4621) / 2 =
    // 0.48106, at 1 it is (1 + 0.7616) / 2 = 0.8808.
    EXPECT_NEAR (LimiterCore::softClip (0.5f * c, c, 0.5f), 0.48106f * c, 1e-4f);
    EXPECT_NEAR (LimiterCore::softClip (c, c, 0.5f), 0.8808f * c, 1e-4f);
    EXPECT_NEAR (LimiterCore::softClip (-c, c, 0.5f), -0.8808f * c, 1e-4f);

    // For inputs this large tanh rounds to exactly 1 in float, so the curve alone would land on
    // the ceiling and not below it.
    for (float x : { 10.0f, 100.0f, 1.0e30f, -1.0e30f })
        EXPECT_LT (std::abs (LimiterCore::softClip (x, c, 0.5f)), c) << x;

    for (int i = -2000; i <= 2000; ++i)
    {
        const float x = (float) i * 0.005f;
        // The small absolute part of the tolerance is needed around x = 0, where the relative part
        // shrinks to nothing.
        EXPECT_NEAR (LimiterCore::softClip (x, c, 0.5f), ReferenceLimiter::softClip (x, c, 0.5f),
                     1.0e-5f * std::abs (ReferenceLimiter::softClip (x, c, 0.5f)) + 1.0e-7f) << x;
    }
}

TEST (LimiterCore, TheReleaseFactorHasTheReleaseTimeAsTimeConstant)
{
    // 100 ms at 48 kHz is 4800 samples. The factor with that time constant, exp(-1/4800), differs
    // from 1 - 1/4800 by about 2e-8, inside the tolerance.
    EXPECT_NEAR (LimiterCore::releaseCoefficient (100.0, 48000.0), 1.0 - 1.0 / 4800.0, 1e-7);
    // Release times under 1 ms count as 1 ms.
    EXPECT_EQ (LimiterCore::releaseCoefficient (0.2, 48000.0), LimiterCore::releaseCoefficient (1.0, 48000.0));
}
