/*
 * Checks the margin in dB that the estimator reports for the true peak above the sample peak. Each
 * test prepares an estimator with a sample rate, then passes blocks and a release time in
 * milliseconds to process, which returns the current margin. Margin and history live on between
 * calls, so tests of a single shape start from a new estimator, while the others feed one
 * estimator several blocks to check release, history and agreement with the reference.
 */
#include "ReferenceLimiter.h"
#include "Signals.h"
#include "dsp/TruePeakEstimator.h"

#include <gtest/gtest.h>

#include <vector>

using velt::plugins::veltlimiter::TruePeakEstimator;
using velt::test::Signals;

namespace
{
// Each channel gets the same samples, so the mono and stereo margins of a shape must agree.
juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, (int) samples.size());
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < samples.size(); ++i)
            buffer.setSample (c, (int) i, samples[i]);
    return buffer;
}

float marginOf (const std::vector<float>& samples, int channels = 2)
{
    TruePeakEstimator estimator;
    estimator.prepare (48000.0);
    return estimator.process (bufferOf (samples, channels), 100.0);
}
} // namespace

TEST (TruePeakEstimator, MarginsOfKnownShapes)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        float expectedDb;
    };

    std::vector<float> square (64);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 == 0 ? 1.0f : -1.0f;

    // Two equal samples of 1 are expected to peak at 9/8 between them: 20 * log10 (1.125) = 1.023
    // dB. The pair at 1e-10 has the same shape but must give 0, because it lies below the silence
    // floor.
    const Case cases[] = {
        { "two equal samples", { 0, 0, 1, 1, 0, 0 }, 20.0f * std::log10 (9.0f / 8.0f) },
        { "lone impulse", { 0, 0, 1, 0, 0 }, 0.0f },
        { "alternating full-scale square", square, 0.59f },
        { "silence", std::vector<float> (32, 0.0f), 0.0f },
        { "below the silence floor", { 0, 1e-10f, 1e-10f, 0 }, 0.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (marginOf (c.samples), c.expectedDb, 0.005f) << c.name;
        EXPECT_NEAR (marginOf (c.samples, 1), c.expectedDb, 0.005f) << c.name << " (mono)";
    }

    EXPECT_NEAR (marginOf ({ 0, 0, 1, 1, 0, 0 }), 1.02f, 0.005f);
}

TEST (TruePeakEstimator, ASlowSineNeedsNoMargin)
{
    TruePeakEstimator estimator;
    estimator.prepare (48000.0);
    const auto sine = Signals::sine (2, 4800, 50.0, 48000.0, 0.9f);

    float margin = 0.0f;
    // Ten blocks of 480 samples cover five periods of 960. Only the last margin is checked.
    for (int start = 0; start < 4800; start += 480)
        margin = estimator.process (juce::AudioBuffer<float> (const_cast<float* const*> (sine.getArrayOfReadPointers()), 2, start, 480), 100.0);

    EXPECT_LT (margin, 0.001f);
}

TEST (TruePeakEstimator, TheMarginRisesAtOnceAndFallsWithTheReleaseBlockByBlock)
{
    TruePeakEstimator estimator;
    estimator.prepare (48000.0);

    const float peak = estimator.process (bufferOf ({ 0, 0, 1, 1, 0, 0 }), 100.0);
    EXPECT_NEAR (peak, 1.0231f, 0.001f);

    const auto silence = bufferOf (std::vector<float> (480, 0.0f));
    float previous = peak;

    for (int block = 1; block <= 5; ++block)
    {
        const float margin = estimator.process (silence, 100.0);
        // The release of 100 ms is 4800 samples at 48 kHz, so each block of 480 multiplies the
        // margin by exp (-0.1): from 1.023 dB to 0.926 after one block and 0.621 after five.
        EXPECT_NEAR (margin, peak * std::exp (-480.0 * block / 4800.0), 1e-4) << block;
        EXPECT_LT (margin, previous);
        previous = margin;
    }

    // A new onset sets the margin at once, without rising gradually.
    EXPECT_NEAR (estimator.process (bufferOf ({ 0, 0, 1, 1, 0, 0 }), 100.0), peak, 1e-4f);
}

TEST (TruePeakEstimator, TheHistoryCarriesAcrossBlocksAndMatchesThePlainFormula)
{
    TruePeakEstimator estimator;
    estimator.prepare (44100.0);
    velt::test::ReferenceTruePeak reference (44100.0);

    const auto material = Signals::adversarial (2, 5000, 1.5f, 3);
    juce::Random random (5);

    for (int start = 0; start < 5000;)
    {
        // Blocks of 1 to 600 samples, the last cut to what is left, put the boundaries at
        // irregular places. The reference gets the same blocks, since the release is applied block
        // by block.
        const int n = std::min (1 + random.nextInt (600), 5000 - start);
        const juce::AudioBuffer<float> view (const_cast<float* const*> (material.getArrayOfReadPointers()), 2, start, n);
        const float margin = estimator.process (view, 150.0);
        const float expected = reference.process (material.getReadPointer (0, start), material.getReadPointer (1, start), n, 150.0);
        ASSERT_NEAR (margin, expected, 1e-4f) << start;
        start += n;
    }

    estimator.reset();
    EXPECT_EQ (estimator.getMarginDb(), 0.0f);
    EXPECT_EQ (estimator.getHistory(), (std::array<float, 4> {}));
}

TEST (TruePeakEstimator, AnEmptyBlockLeavesTheMarginAlone)
{
    TruePeakEstimator estimator;
    estimator.prepare (48000.0);
    // Raises the margin above 0 first, so that an empty block which cleared it would be noticed.
    estimator.process (bufferOf ({ 0, 0, 1, 1, 0, 0 }), 100.0);
    const float margin = estimator.getMarginDb();

    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_EQ (estimator.process (empty, 100.0), margin);
}
