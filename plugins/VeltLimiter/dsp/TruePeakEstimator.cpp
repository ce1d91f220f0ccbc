#include "TruePeakEstimator.h"

#include <algorithm>
#include <cmath>

namespace velt::plugins::veltlimiter
{

namespace
{
/** The Catmull-Rom curve between h1 and h2 at position t, as weights of h0..h3. */
struct CurveWeights
{
    float w0, w1, w2, w3;
};

constexpr CurveWeights weightsAt (float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return { 0.5f * (-t + 2.0f * t2 - t3), 0.5f * (2.0f - 5.0f * t2 + 3.0f * t3),
             0.5f * (t + 4.0f * t2 - 3.0f * t3), 0.5f * (-t2 + t3) };
}

constexpr CurveWeights quarter = weightsAt (0.25f);
constexpr CurveWeights half = weightsAt (0.5f);
constexpr CurveWeights threeQuarters = weightsAt (0.75f);

inline float curve (const CurveWeights& w, float h0, float h1, float h2, float h3) noexcept
{
    return w.w0 * h0 + w.w1 * h1 + w.w2 * h2 + w.w3 * h3;
}
} // namespace

void TruePeakEstimator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void TruePeakEstimator::reset() noexcept
{
    history.fill (0.0f);
    marginDb = 0.0f;
}

float TruePeakEstimator::process (const juce::AudioBuffer<float>& block, double releaseMs) noexcept
{
    const int numSamples = block.getNumSamples();

    if (numSamples <= 0 || block.getNumChannels() <= 0)
        return marginDb;

    const float* const channelA = block.getReadPointer (0);
    const float* const channelB = block.getNumChannels() >= 2 ? block.getReadPointer (1) : channelA;
    float samplePeak = 0.0f;
    float interpPeak = 0.0f;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        float* const x = detector.data();

        // x[0..2] hold the three values before this chunk, x[3..] the chunk's own.
        std::copy (history.begin() + 1, history.end(), x);

        for (int i = 0; i < n; ++i)
            x[historyLength + i] = std::max (std::abs (channelA[start + i]), std::abs (channelB[start + i]));

        for (int i = 0; i < n; ++i)
        {
            const float h0 = x[i], h1 = x[i + 1], h2 = x[i + 2], h3 = x[i + 3];
            samplePeak = std::max (samplePeak, h3);
            const float y = std::max (curve (quarter, h0, h1, h2, h3),
                                      std::max (curve (half, h0, h1, h2, h3), curve (threeQuarters, h0, h1, h2, h3)));
            interpPeak = std::max (interpPeak, y);
        }

        std::copy (x + n - 1, x + n + historyLength, history.begin());
    }

    float target = 0.0f;

    if (samplePeak > silenceFloor)
    {
        const float ratio = std::max (samplePeak, interpPeak) / samplePeak;
        target = std::clamp (20.0f * std::log10 (ratio), 0.0f, maxMarginDb);
    }

    if (target > marginDb)
    {
        marginDb = target;
    }
    else
    {
        const auto k = static_cast<float> (
            std::exp (-static_cast<double> (numSamples) / (std::max (releaseMs, 1.0) * 0.001 * sampleRate)));
        marginDb = target + (marginDb - target) * k;
    }

    return marginDb;
}

} // namespace velt::plugins::veltlimiter
