#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velt::plugins::veltlimiter
{

/** Lookahead brick-wall peak limiter on linked channels.

    For each sample: the louder channel's level in dB, the reduction it needs above the threshold,
    the maximum of that over the lookahead window, instant attack and exponential release, two
    moving averages, and the resulting gain applied to the signal delayed by the lookahead; a soft
    clipper scaled to the threshold level shapes and bounds every output sample.

    The owner sets thresholdDb, clipCeiling and releaseCoef before each process() call. */
class LimiterCore final
{
public:
    void prepare (double newSampleRate, float lookaheadMs);
    void reset();

    /** Limits the first two channels of the block in place. */
    void process (juce::AudioBuffer<float>& block) noexcept;

    /** exp(-1 / (max(releaseMs, 1) * 0.001 * sampleRate)), the per-sample release factor. */
    static float releaseCoefficient (double releaseMs, double sampleRate) noexcept;

    /** c * (b * tanh(x / c) + (1 - b) * clamp(x / c, -1, 1)), always strictly inside (-c, c). */
    static float softClip (float x, float ceiling, float blend) noexcept;

    double sampleRate = 44100.0;
    int lookahead = 64;

    // Sliding maximum of the reduction over the last L samples, without data-dependent branches:
    // the reductions of a chunk, preceded by the L - 1 values before it, reduced by doubling.
    std::vector<float> windowValues;  ///< L - 1 earlier values, then the chunk
    std::vector<float> windowScratch; ///< maxima over 1, 2, 4 ... values
    std::int64_t sampleCounter = 0;

    // The two moving averages: rings of B values with running sums. A chunk is averaged in a
    // line of B + chunk values (the ring's values in order, then the chunk's): the first beside
    // attack and release, sample by sample without the ring's wrap-around; the second, which the
    // first feeds, as prefix sums over groups of samples.
    std::vector<float> box1, box2;
    double box1Sum = 0.0, box2Sum = 0.0;
    int box1Index = 0, box2Index = 0;
    std::vector<float> line1, line2;

    std::array<std::vector<float>, 2> delayLines;
    int delayIndex = 0;

    float thresholdDb = -1.0f;
    float releaseCoef = 0.99f;
    float envelopeDb = 0.0f;
    float blockMinGainDb = 0.0f;
    float clipCeiling = 1.0f;
    float clipBlend = 0.5f;

    static constexpr float detectorFloorDb = -120.0f;

private:
    static constexpr int chunkSize = 1024;

    /** The maximum over the lookahead window that ends with each of the chunk's reductions, which
        overDb wrote after the L - 1 earlier ones in windowValues. */
    void slidingMaximum (float* peakOver, int n) noexcept;
    /** Attack, release and the two moving averages: from the window maxima to the gains (linear);
        returns the lowest gain in dB. */
    float computeGains (const float* peakOverDb, float* gain, int n) noexcept;

    std::array<float, chunkSize> scratchLevel {};
    std::array<float, chunkSize> scratchGain {};
    std::array<std::array<float, chunkSize>, 2> scratchDelayed {};
};

} // namespace velt::plugins::veltlimiter
