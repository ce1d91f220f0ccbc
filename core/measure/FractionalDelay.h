#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace velt::core
{

/** Interpolators that reconstruct the band-limited waveform between two samples from `taps` samples
    around them: the taps for a point `offset` (0 to 1) after the sample at index `centre` of the
    window, with the least squared error over the band up to `band` (in cycles per sample) for
    every tone of it at once. They solve the normal equations
        sum_l h_l R(m_k - m_l) = R(m_k - offset),   R(x) = 2 band sinc(2 band x),
    with m_k = k - centre, by Cholesky, with a small `ridge` that keeps the taps from growing for the
    band's last few hundredths, and are scaled to a gain of exactly 1 at 0 Hz. Plain arithmetic on
    doubles: the same taps on every machine. */
template <int taps>
std::array<float, (size_t) taps> leastSquaresFractionalDelay (double offset, double band, double ridge, int centre) noexcept
{
    const auto sinc = [] (double x) { return std::abs (x) < 1.0e-15 ? 1.0 : std::sin (std::numbers::pi * x) / (std::numbers::pi * x); };
    const auto position = [centre] (int k) { return static_cast<double> (k - centre); };
    const auto correlation = [&] (double x) { return 2.0 * band * sinc (2.0 * band * x); };
    std::array<std::array<double, (size_t) taps>, (size_t) taps> lower {};
    std::array<double, (size_t) taps> rhs {}, solution {};

    for (int i = 0; i < taps; ++i)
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

    for (int i = 0; i < taps; ++i)
    {
        double sum = rhs[(size_t) i];
        for (int k = 0; k < i; ++k)
            sum -= lower[(size_t) i][(size_t) k] * solution[(size_t) k];
        solution[(size_t) i] = sum / lower[(size_t) i][(size_t) i];
    }

    for (int i = taps; --i >= 0;)
    {
        double sum = solution[(size_t) i];
        for (int k = i + 1; k < taps; ++k)
            sum -= lower[(size_t) k][(size_t) i] * solution[(size_t) k];
        solution[(size_t) i] = sum / lower[(size_t) i][(size_t) i];
    }

    double total = 0.0;
    for (const double tap : solution)
        total += tap;

    std::array<float, (size_t) taps> result {};
    for (int k = 0; k < taps; ++k)
        result[(size_t) k] = static_cast<float> (solution[(size_t) k] / total);

    return result;
}

/** The three points a quarter, half and three quarters of a sample after the sample at `centre`,
    for 4x oversampling, by leastSquaresFractionalDelay. With `taps` even and `centre` = taps / 2 - 1
    the positions lie symmetrically around the interval's middle, so the half point's taps are
    symmetric and the three-quarter point's the quarter point's mirrored: made exactly so here. */
template <int taps>
std::array<std::array<float, (size_t) taps>, 3> quarterSamplePoints (double band, double ridge, int centre) noexcept
{
    const auto quarter = leastSquaresFractionalDelay<taps> (0.25, band, ridge, centre);
    auto half = leastSquaresFractionalDelay<taps> (0.5, band, ridge, centre);
    std::array<float, (size_t) taps> threeQuarters {};

    for (int k = 0; k < taps; ++k)
        threeQuarters[(size_t) k] = quarter[(size_t) (taps - 1 - k)];

    for (int k = 0; k < taps / 2; ++k)
        half[(size_t) k] = half[(size_t) (taps - 1 - k)] = 0.5f * (half[(size_t) k] + half[(size_t) (taps - 1 - k)]);

    return { quarter, half, threeQuarters };
}

} // namespace velt::core
