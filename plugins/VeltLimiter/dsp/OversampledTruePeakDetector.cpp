#include "OversampledTruePeakDetector.h"

#include "Kernels.h"

#include <algorithm>
#include <cmath>

namespace velt::plugins::veltlimiter
{

namespace
{
double sinc (double x) noexcept
{
    return std::abs (x) < 1.0e-15 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
}

/** The taps that reconstruct the point `offset` after a sample with the least squared error over
    the band up to `band` (in cycles per sample), for every tone of it at once: the normal equations
    sum_l h_l R(m_k - m_l) = R(m_k - offset), R(x) = 2 band sinc(2 band x), solved by Cholesky, with
    a small ridge that keeps the taps from growing for the band's last few hundredths. Scaled to a
    gain of exactly 1 at 0 Hz. */
OversampledTruePeakDetector::Phase leastSquaresPhase (double offset) noexcept
{
    using Detector = OversampledTruePeakDetector;
    constexpr int n = Detector::tapsPerPhase;
    constexpr double band = Detector::band, ridge = Detector::ridge;
    std::array<std::array<double, n>, n> lower {};
    std::array<double, n> rhs {}, solution {};
    const auto position = [] (int k) { return static_cast<double> (k - (Detector::latency - 1)); };
    const auto correlation = [] (double x) { return 2.0 * band * sinc (2.0 * band * x); };

    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j <= i; ++j)
        {
            double sum = correlation (position (i) - position (j)) + (i == j ? ridge : 0.0);

            for (int k = 0; k < j; ++k)
                sum -= lower[(size_t) i][(size_t) k] * lower[(size_t) j][(size_t) k];

            lower[(size_t) i][(size_t) j] = i == j ? std::sqrt (sum) : sum / lower[(size_t) j][(size_t) j];
        }

        rhs[(size_t) i] = correlation (position (i) - offset);
    }

    for (int i = 0; i < n; ++i)
    {
        double sum = rhs[(size_t) i];
        for (int k = 0; k < i; ++k)
            sum -= lower[(size_t) i][(size_t) k] * solution[(size_t) k];
        solution[(size_t) i] = sum / lower[(size_t) i][(size_t) i];
    }

    for (int i = n; --i >= 0;)
    {
        double sum = solution[(size_t) i];
        for (int k = i + 1; k < n; ++k)
            sum -= lower[(size_t) k][(size_t) i] * solution[(size_t) k];
        solution[(size_t) i] = sum / lower[(size_t) i][(size_t) i];
    }

    double total = 0.0;
    for (const double tap : solution)
        total += tap;

    Detector::Phase phase {};
    for (int k = 0; k < n; ++k)
        phase[(size_t) k] = static_cast<float> (solution[(size_t) k] / total);

    return phase;
}

std::array<OversampledTruePeakDetector::Phase, OversampledTruePeakDetector::factor - 1> designPhases() noexcept
{
    // The positions lie symmetrically around the interval's middle, so the half point's taps are
    // symmetric and the three-quarter point's the quarter point's mirrored: made exactly so here.
    constexpr int n = OversampledTruePeakDetector::tapsPerPhase;
    const auto quarter = leastSquaresPhase (0.25);
    auto half = leastSquaresPhase (0.5);
    OversampledTruePeakDetector::Phase threeQuarters {};

    for (int k = 0; k < n; ++k)
        threeQuarters[(size_t) k] = quarter[(size_t) (n - 1 - k)];

    for (int k = 0; k < n / 2; ++k)
        half[(size_t) k] = half[(size_t) (n - 1 - k)] = 0.5f * (half[(size_t) k] + half[(size_t) (n - 1 - k)]);

    return { quarter, half, threeQuarters };
}
} // namespace

const std::array<OversampledTruePeakDetector::Phase, OversampledTruePeakDetector::factor - 1>&
    OversampledTruePeakDetector::coefficients() noexcept
{
    static const auto phases = designPhases();
    return phases;
}

const std::array<float, 3 * OversampledTruePeakDetector::tapsPerPhase / 2>& OversampledTruePeakDetector::foldedCoefficients() noexcept
{
    static const auto folded = []
    {
        constexpr int n = tapsPerPhase, half = n / 2;
        const auto& phases = coefficients();
        std::array<float, 3 * half> result {};

        for (int k = 0; k < half; ++k)
        {
            const float early = phases[0][(size_t) k], late = phases[0][(size_t) (n - 1 - k)];
            result[(size_t) k] = 0.5f * (early + late);
            result[(size_t) (half + k)] = 0.5f * (early - late);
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

        Kernels::truePeakLevels (lineData, channels, coefficientData, lastPoints.data(), chunkLevels.data(), n);
        std::copy_n (chunkLevels.data(), n, levels + start);

        for (int c = 0; c < channels; ++c)
        {
            auto& line = lines[(size_t) c];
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
        const int fresh = std::min (numSamples, historyLength);
        std::copy (line.begin() + fresh, line.begin() + historyLength, line.begin());
        std::copy_n (in + (numSamples - fresh), fresh, line.data() + (historyLength - fresh));
    }
}

void OversampledTruePeakDetector::pendingSamplePeaks (float* peaks) const noexcept
{
    const int first = historyLength - latency;

    for (int i = 0; i < latency; ++i)
        peaks[i] = std::max (std::abs (lines[0][(size_t) (first + i)]), std::abs (lines[1][(size_t) (first + i)]));
}

} // namespace velt::plugins::veltlimiter
