/*
 * Turns blocks of audio into a smoothed margin in decibels, the gap between the highest sample and
 * the highest point of a curve drawn through the samples. process() works in chunks and joins
 * them, and successive blocks, through the last four rectified values; prepare() must set the
 * sample rate first because the release depends on it.
 */
#include "TruePeakEstimator.h"

#include "FastMath.h"
#include "Kernels.h"

#include <algorithm>
#include <cmath>

namespace velt::plugins::veltlimiter
{

void TruePeakEstimator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // The cached factor is keyed by block length and release time, not by sample rate, so a new
    // rate must discard it.
    releaseFactor.forget();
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

        Kernels::rectifiedMax (channelA + start, channelB + start, x + historyLength, n);
        Kernels::curvePeaks (x, n, samplePeak, interpPeak);

        // Keeps the last four of the n + 3 values in use; with n = 1 that is x[0..3], so older
        // values survive tiny blocks.
        std::copy (x + n - 1, x + n + historyLength, history.begin());
    }

    float target = 0.0f;

    if (samplePeak > silenceFloor)
    {
        const float ratio = std::max (samplePeak, interpPeak) / samplePeak;
        target = std::clamp (fastmath::gainToDb (ratio, 0.0f, 1.0f), 0.0f, maxMarginDb); // ratio >= 1
    }

    if (target > marginDb)
    {
        marginDb = target;
    }
    else
    {
        // At 48 kHz, 480 samples and 100 ms give exp(-0.1), about 0.905: a 2 dB margin with target
        // 0 falls to 1.81 dB.
        const float k = releaseFactor.get ({ numSamples, releaseMs }, [this] (const std::pair<int, double>& key)
        {
            const auto [samples, ms] = key;
            return static_cast<float> (std::exp (-static_cast<double> (samples) / (std::max (ms, 1.0) * 0.001 * sampleRate)));
        });
        marginDb = target + (marginDb - target) * k;
    }

    return marginDb;
}

} // namespace velt::plugins::veltlimiter
