/*
 * Measures the peaks of the waveform between samples, as one level per input sample over at most
 * two channels. The interpolation coefficients are built once and shared, in a folded form that
 * Kernels::truePeakLevels reads. Each channel has a line that starts with its newest past samples;
 * process() appends a chunk, has the kernel read across the join, then moves the newest samples to
 * the front. keepHistory() maintains these lines without computing levels, and
 * pendingSamplePeaks() reads their newest end.
 */
#include "OversampledTruePeakDetector.h"

#include "Kernels.h"

#include "core/measure/FractionalDelay.h"

#include <algorithm>
#include <cmath>

namespace velt::plugins::veltlimiter
{

const std::array<OversampledTruePeakDetector::Phase, OversampledTruePeakDetector::factor - 1>&
    OversampledTruePeakDetector::coefficients() noexcept
{
    // A sample's position in the window is its index less latency - 1: the interval between the
    // samples at latency - 1 and latency is the one the points lie in.
    static const auto phases = core::quarterSamplePoints<tapsPerPhase> (band, ridge, latency - 1);
    return phases;
}

const std::array<float, 3 * OversampledTruePeakDetector::tapsPerPhase / 2>& OversampledTruePeakDetector::foldedCoefficients() noexcept
{
    static const auto folded = []
    {
        constexpr int n = tapsPerPhase, half = n / 2;
        const auto& phases = coefficients();
        std::array<float, 3 * half> result {};

        // Folding lets one pair of products serve two mirrored points. For samples a and b at k
        // and n - 1 - k, even * (a + b) + odd * (a - b) equals early * a + late * b, and
        // subtracting the odd part swaps the two weights. With early 0.6 and late 0.2, even is 0.4
        // and odd 0.2: the sum gives back 0.6, the difference 0.2.
        for (int k = 0; k < half; ++k)
        {
            const float early = phases[0][(size_t) k], late = phases[0][(size_t) (n - 1 - k)];
            result[(size_t) k] = 0.5f * (early + late);
            result[(size_t) (half + k)] = 0.5f * (early - late);
            // Half of this phase is enough only because the midpoint's coefficients are symmetric.
            result[(size_t) (2 * half + k)] = phases[1][(size_t) k];
        }

        return result;
    }();
    return folded;
}

OversampledTruePeakDetector::OversampledTruePeakDetector()
{
    foldedCoefficients(); // designed here, never first on the audio thread
}

void OversampledTruePeakDetector::reset() noexcept
{
    for (auto& line : lines)
        line.fill (0.0f);

    chunkLevels.fill (0.0f);
    lastPoints.fill (0.0f);
}

void OversampledTruePeakDetector::process (const juce::AudioBuffer<float>& block, float* levels) noexcept
{
    const int numSamples = block.getNumSamples();
    const int channels = std::min (2, block.getNumChannels());

    if (numSamples <= 0 || channels <= 0)
        return;

    const float* const coefficientData = foldedCoefficients().data();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        const float* lineData[2] {};

        for (int c = 0; c < channels; ++c)
        {
            auto& line = lines[(size_t) c];
            std::copy_n (block.getReadPointer (c) + start, n, line.data() + historyLength);
            lineData[c] = line.data();
        }

        // The kernel may write whole vectors beyond n, so it fills chunkLevels and the caller's
        // array needs room for just the block's samples.
        Kernels::truePeakLevels (lineData, channels, coefficientData, lastPoints.data(), chunkLevels.data(), n);
        std::copy_n (chunkLevels.data(), n, levels + start);

        for (int c = 0; c < channels; ++c)
        {
            auto& line = lines[(size_t) c];
            // Must follow the kernel call, as it overwrites the line's start. After a chunk
            // shorter than the history, part of what moves is older history.
            std::copy_n (line.data() + n, historyLength, line.data());
        }
    }

    // A mono block leaves the second line as it was; a later stereo block must not read it as the
    // samples before its own.
    if (channels == 1)
    {
        lines[1] = lines[0];
        lastPoints[1] = lastPoints[0];
    }
}

void OversampledTruePeakDetector::keepHistory (const juce::AudioBuffer<float>& block) noexcept
{
    const int numSamples = block.getNumSamples();
    const int channels = std::min (2, block.getNumChannels());

    if (numSamples <= 0 || channels <= 0)
        return;

    for (int c = 0; c < 2; ++c)
    {
        auto& line = lines[(size_t) c];
        const float* const in = block.getReadPointer (std::min (c, channels - 1));
        // A block shorter than the history shifts the older samples down by its length; a longer
        // one replaces them all.
        const int fresh = std::min (numSamples, historyLength);
        std::copy (line.begin() + fresh, line.begin() + historyLength, line.begin());
        std::copy_n (in + (numSamples - fresh), fresh, line.data() + (historyLength - fresh));
    }
}

void OversampledTruePeakDetector::pendingSamplePeaks (float* peaks) const noexcept
{
    // The newest `latency` samples, written oldest first.
    const int first = historyLength - latency;

    for (int i = 0; i < latency; ++i)
        peaks[i] = std::max (std::abs (lines[0][(size_t) (first + i)]), std::abs (lines[1][(size_t) (first + i)]));
}

} // namespace velt::plugins::veltlimiter
