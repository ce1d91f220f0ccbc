/*
 * Provides straightforward models of the limiter and its true-peak margin, plus a comparison that
 * feeds a model and checks recorded output against it. Each frame's level over the threshold is
 * held for the lookahead, smoothed by a release and two running averages, and applied as gain to
 * the delayed audio before a soft clip. The margin estimator works on whole blocks, and its result
 * is meant to be subtracted from the threshold before that block's frames are processed. Both
 * models keep state between calls, so audio must be fed in order and without gaps.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace velt::test
{

/** The limiter written plainly, one sample at a time with the exact library functions: the yardstick
    the optimised core is compared against. */
class ReferenceLimiter
{
public:
    ReferenceLimiter (double sampleRate, float lookaheadMs)
    {
        // 1.5 ms at 48 kHz gives 72 samples and boxes of 36. The lower bound of 1 keeps the
        // buffers non-empty and the later modulo and division valid at very low rates.
        lookahead = std::max (1, (int) std::round (lookaheadMs * sampleRate * 0.001));
        boxLength = std::max (1, lookahead / 2);
        box1.assign ((size_t) boxLength, 0.0f);
        box2.assign ((size_t) boxLength, 0.0f);
        delay[0].assign ((size_t) lookahead, 0.0f);
        delay[1].assign ((size_t) lookahead, 0.0f);
    }

    // At -100 dB and below the gain is exactly 0. Otherwise 20 dB is a factor of ten, so -20 gives
    // 0.1.
    static float dbToGain (float db) { return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f; }

    // Mixes a tanh curve with a hard clip, both scaled to the ceiling `c`, which must be positive.
    // With a blend from 0 to 1 the result stays within ±c. For x = c and blend 0.5 it is 0.5 *
    // 0.762 + 0.5, about 0.88 of c.
    static float softClip (float x, float c, float blend)
    {
        const float u = x / c;
        const float hard = u < -1.0f ? -1.0f : std::min (u, 1.0f);
        return c * (blend * std::tanh (u) + (1.0f - blend) * hard);
    }

    /** Processes one frame; returns the gain in dB applied to it. */
    float processFrame (float& a, float& b, bool stereo)
    {
        // Both channels share one level, so they get the same gain and the stereo image stays put.
        const float level = std::max (std::abs (a), std::abs (b));
        // Zero is handled apart because its logarithm is minus infinity.
        float levelDb = level > 0.0f ? 20.0f * std::log10 (level) : -120.0f;
        levelDb = std::max (levelDb, -120.0f);
        const float over = std::max (levelDb - thresholdDb, 0.0f);

        window.push_back ({ over, counter });
        ++counter;

        // Keeps the newest `lookahead` entries: with 72, pushing stamp 72 removes stamp 0. The
        // entry just pushed never qualifies for removal, so the window is not emptied and front()
        // stays valid.
        while (window.front().stamp <= counter - 1 - lookahead)
            window.pop_front();

        float peakOver = 0.0f;
        for (const auto& entry : window)
            peakOver = std::max (peakOver, entry.value);

        // Rises at once and falls exponentially towards the held peak: from 6 dB with a peak of 0
        // and a factor of 0.99, the next value is 5.94.
        envelopeDb = peakOver > envelopeDb ? peakOver : peakOver + (envelopeDb - peakOver) * releaseCoef;

        // The slot at the index holds the oldest value, so adding the difference updates the sum
        // without a rescan. The sum is a double to keep rounding errors from building up.
        box1Sum += (double) (envelopeDb - box1[(size_t) index1]);
        box1[(size_t) index1] = envelopeDb;
        index1 = (index1 + 1) % boxLength;
        const float avg1 = (float) (box1Sum / boxLength);

        // Averaging the average turns the step of an attack into a smooth curve. Two boxes of 36
        // span 71 frames, within the 72-sample delay.
        box2Sum += (double) (avg1 - box2[(size_t) index2]);
        box2[(size_t) index2] = avg1;
        index2 = (index2 + 1) % boxLength;
        const float avg2 = (float) (box2Sum / boxLength);

        const float gainDb = -avg2;
        const float gain = dbToGain (gainDb);

        // Read before it is overwritten, so the sample taken out is exactly `lookahead` frames
        // old.
        const float d0 = delay[0][(size_t) delayIndex];
        const float d1 = delay[1][(size_t) delayIndex];
        delay[0][(size_t) delayIndex] = a;
        delay[1][(size_t) delayIndex] = b;
        delayIndex = (delayIndex + 1) % lookahead;

        a = softClip (gain * d0, clipCeiling, 0.5f);
        if (stereo)
            b = softClip (gain * d1, clipCeiling, 0.5f);

        return gainDb;
    }

    // Both lengths match the buffers sized in the constructor and must not be changed afterwards.
    // The threshold, clip ceiling and release factor may be set between frames.
    int lookahead = 0;
    int boxLength = 0;
    float thresholdDb = -1.0f;
    float clipCeiling = 1.0f;
    float releaseCoef = 0.99f;
    float envelopeDb = 0.0f;

private:
    struct Entry
    {
        float value;
        std::int64_t stamp;
    };

    std::deque<Entry> window;
    std::int64_t counter = 0;
    std::vector<float> box1, box2;
    double box1Sum = 0.0, box2Sum = 0.0;
    int index1 = 0, index2 = 0;
    std::vector<float> delay[2];
    int delayIndex = 0;
};

/** The true-peak margin estimate written plainly. */
class ReferenceTruePeak
{
public:
    explicit ReferenceTruePeak (double rate) : sampleRate (rate) {}

    // Returns the margin in dB after `n` frames. The last four levels carry over between calls, so
    // peaks across a block boundary are seen too.
    float process (const float* a, const float* b, int n, double releaseMs)
    {
        float samplePeak = 0.0f, interpPeak = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            const float x = std::max (std::abs (a[i]), std::abs (b[i]));
            h[0] = h[1];
            h[1] = h[2];
            h[2] = h[3];
            h[3] = x;
            samplePeak = std::max (samplePeak, x);

            for (float t : { 0.25f, 0.5f, 0.75f })
            {
                // A cubic that passes through h[1] at t = 0 and h[2] at t = 1. Halfway, the levels
                // 0, 1, 1, 0 give 18/16 = 1.125, a margin of about 1.02 dB.
                const float y = 0.5f * (2 * h[1] + (h[2] - h[0]) * t + (2 * h[0] - 5 * h[1] + 4 * h[2] - h[3]) * t * t
                                        + (-h[0] + 3 * h[1] - 3 * h[2] + h[3]) * t * t * t);
                interpPeak = std::max (interpPeak, y);
            }
        }

        float target = 0.0f;
        // Near silence the ratio means nothing, so the target stays 0 and the margin only decays.
        if (samplePeak > 1e-9f)
            target = std::clamp (20.0f * std::log10 (std::max (samplePeak, interpPeak) / samplePeak), 0.0f, 3.0f);

        if (target > margin)
            margin = target;
        else
            margin = target + (margin - target) * (float) std::exp (-n / (std::max (releaseMs, 1.0) * 0.001 * sampleRate));

        return margin;
    }

    float margin = 0.0f;

private:
    double sampleRate;
    float h[4] = {};
};

/** Runs `input` from frame `start`, times `gain`, through `reference` and compares the result with
    `output` sample by sample (mono when `output` has one channel), each expected sample first
    bounded to ±`bound`. The optimised limiter agrees with the plain one to 2e-5 of the level (its
    fast logarithm and power); the first sample that does not is the failure. */
inline ::testing::AssertionResult followsReference (ReferenceLimiter& reference, const juce::AudioBuffer<float>& input, int start,
                                                    float gain, const juce::AudioBuffer<float>& output,
                                                    float bound = std::numeric_limits<float>::max())
{
    const bool stereo = output.getNumChannels() > 1;

    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        // With mono output the same channel fills both inputs, so the shared level is simply that
        // channel's. `input` must hold at least `start` plus the output's length in frames.
        float frame[2] = { gain * input.getSample (0, start + i), gain * input.getSample (stereo ? 1 : 0, start + i) };
        reference.processFrame (frame[0], frame[1], stereo);

        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            // The bound affects only the comparison; the reference's own state is left alone.
            const float expected = std::clamp (frame[c], -bound, bound);
            const float actual = output.getSample (c, i);
            // The small absolute term matters near zero, where a purely relative tolerance would
            // demand an exact match.
            if (std::abs (actual - expected) > 2.0e-5f * std::abs (expected) + 1.0e-7f)
                return ::testing::AssertionFailure() << "sample " << i << " of channel " << c << " is " << actual
                                                     << ", the reference gives " << expected;
        }
    }

    return ::testing::AssertionSuccess();
}

} // namespace velt::test
