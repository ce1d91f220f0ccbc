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

    /** The same, with the levels of a detector in place of the samples' own: levels[i] is the
        level of the sample setDetectorDelay() places before sample i of the block. The output does
        not depend on where the host's blocks begin and end. */
    void processDetected (juce::AudioBuffer<float>& block, const float* levels) noexcept;

    /** Lays the window and the two averages out for levels that arrive `delay` samples after
        their samples (0: the samples' own levels, as prepare() leaves it): a level's full
        reduction then covers its sample's way out and detectorMargin samples on either side.
        Keeps the gain where it stands and the reductions in the window. */
    void setDetectorDelay (int delay) noexcept;
    int getDetectorDelay() const noexcept { return detectorDelay; }

    /** L = max(1, lookaheadMs * sampleRate / 1000 rounded to the nearest integer). */
    static int lookaheadSamples (double sampleRate, float lookaheadMs) noexcept;

    /** Whether the lookahead leaves room for a detector of that delay. */
    static bool fitsDetectorDelay (int lookaheadSamples, int delay) noexcept;

    /** Enters the reductions of n levels (n < the window's length) into the window, as if they had
        come before the next block: for samples whose levels a detector leaves behind when the
        limiter goes back to the samples' own. */
    void enterLevels (const float* levels, int n) noexcept;

    static constexpr int detectorMargin = 4;

    /** exp(-1 / (max(releaseMs, 1) * 0.001 * sampleRate)), the per-sample release factor. */
    static float releaseCoefficient (double releaseMs, double sampleRate) noexcept;

    /** c * (b * tanh(x / c) + (1 - b) * clamp(x / c, -1, 1)), always strictly inside (-c, c). */
    static float softClip (float x, float ceiling, float blend) noexcept;

    double sampleRate = 44100.0;
    int lookahead = 64;

    // Sliding maximum of the reduction over the last L samples, without data-dependent branches:
    // the reductions of a chunk, preceded by the L - 1 values before it, reduced by doubling.
    std::vector<float> windowValues;  ///< windowLength - 1 earlier values, then the chunk
    std::vector<float> windowScratch; ///< maxima over 1, 2, 4 ... values
    std::int64_t sampleCounter = 0;
    int windowLength = 64;

    // The two moving averages: rings of B values with running sums. A chunk is averaged in a
    // line of B + chunk values (the ring's values in order, then the chunk's): the first beside
    // attack and release, sample by sample without the ring's wrap-around; the second, which the
    // first feeds, as prefix sums over groups of samples.
    std::vector<float> box1, box2; ///< boxLength values of each are used
    int boxLength = 32;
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

    int detectorDelay = 0;

    template <bool detected>
    void processChunks (juce::AudioBuffer<float>& block, const float* levels) noexcept;

    /** The maximum over the lookahead window that ends with each of the chunk's reductions, which
        overDb wrote after the L - 1 earlier ones in windowValues. */
    void slidingMaximum (float* peakOver, int n) noexcept;
    /** Attack, release and the two moving averages: from the window maxima to the gains (linear);
        returns the lowest gain in dB. */
    template <bool exact>
    float computeGains (const float* peakOverDb, float* gain, int n) noexcept;

    std::array<float, chunkSize> scratchLevel {};
    std::array<float, chunkSize> scratchGain {};
    std::array<std::array<float, chunkSize>, 2> scratchDelayed {};
};

} // namespace velt::plugins::veltlimiter
