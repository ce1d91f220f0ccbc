#include "core/measure/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velt::core
{

namespace
{
/** Loudness of a mean square, with the offset that makes a 997 Hz sine read its RMS level. */
double toLufs (double energy) noexcept
{
    return energy > 0.0 ? -0.691 + 10.0 * std::log10 (energy) : -std::numeric_limits<double>::infinity();
}

constexpr double absoluteGateLufs = -70.0;
constexpr double binLu = 0.01;
constexpr int binCount = 10000;     ///< -70 to +30 LUFS; louder blocks share the top bin
constexpr double blockGateLu = 10.0, windowGateLu = 20.0;

/** The two filters as published for 48 kHz. */
constexpr double publishedRate = 48000.0;
constexpr LoudnessMeter::Biquad publishedShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                                 -1.69065929318241, 0.73248077421585 };
constexpr LoudnessMeter::Biquad publishedHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

/** The same filter at another rate. A biquad made by the bilinear transform, prewarped at the
    frequency f0 where its denominator is p^2 + p/Q + 1 in p = (z - 1) / (K (z + 1)), K = tan(pi f0 / fs),
    is read back into that analogue prototype (f0, Q and the numerator in p) and transformed again
    with the K of the new rate: the response keeps its shape on the warped frequency axis. */
LoudnessMeter::Biquad atRate (const LoudnessMeter::Biquad& f, double fromRate, double toRate)
{
    const double d0 = 4.0 / (1.0 - f.a1 + f.a2);                // 1 + K/Q + K^2
    const double k = std::sqrt ((1.0 + f.a1 + f.a2) / (1.0 - f.a1 + f.a2));
    const double kOverQ = d0 * (1.0 - f.a2) / 2.0;
    const double inverseQ = kOverQ / k;

    // The numerator n2 p^2 + n1 p + n0 (scaled by d0, as the published one is scaled by 1/d0).
    const double B0 = f.b0 * d0, B1 = f.b1 * d0, B2 = f.b2 * d0;
    const double n2 = (B0 + B2 - B1) / 4.0;
    const double n1 = (B0 - B2) / (2.0 * k);
    const double n0 = (B0 + B2 + B1) / (4.0 * k * k);

    const double f0 = fromRate * std::atan (k) / std::numbers::pi;
    const double kNew = std::tan (std::numbers::pi * f0 / toRate);
    const double k2 = kNew * kNew;
    const double norm = 1.0 + kNew * inverseQ + k2;

    return { (n2 + n1 * kNew + n0 * k2) / norm, 2.0 * (n0 * k2 - n2) / norm, (n2 - n1 * kNew + n0 * k2) / norm,
             2.0 * (k2 - 1.0) / norm, (1.0 - kNew * inverseQ + k2) / norm };
}

template <int lanes>
struct LaneVector
{
    typedef double Type __attribute__ ((vector_size (8 * lanes)));
};

/** Filters `lanes` channels side by side, one in each lane of a vector, and adds up each lane's
    squares of the weighted samples in `sums`. Each lane keeps its state in six numbers: the
    shelf's last two inputs and outputs, then the high-pass's last two outputs (direct form I, so
    the shelf's output history is the high-pass's input history, and each output waits for just
    one multiply-add on the one before). */
template <int lanes>
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void filterLanes (const LoudnessMeter::Biquad* filters, double* const* states, const float* const* sources, int frames,
                  double* sums)
{
    using Vector = typename LaneVector<lanes>::Type;
    const auto& s = filters[0];
    const auto& h = filters[1];

    Vector history[6];
    for (int k = 0; k < 6; ++k)
        for (int l = 0; l < lanes; ++l)
            history[k][l] = states[l][k];
    Vector x1 = history[0], x2 = history[1], y1 = history[2], y2 = history[3], z1 = history[4], z2 = history[5];
    Vector sumA {}, sumB {};

    const auto step = [&] (int i, Vector& sum)
    {
        Vector x;
        for (int l = 0; l < lanes; ++l)
            x[l] = (double) sources[l][i];
        const Vector y = (s.b0 * x + s.b1 * x1) + (s.b2 * x2 - s.a2 * y2) - s.a1 * y1;
        const Vector z = (h.b0 * y + h.b1 * y1) + (h.b2 * y2 - h.a2 * z2) - h.a1 * z1;
        x2 = x1, x1 = x, y2 = y1, y1 = y, z2 = z1, z1 = z;
        sum += z * z;
    };

    int i = 0;
    for (; i + 2 <= frames; i += 2)
    {
        step (i, sumA);
        step (i + 1, sumB);
    }
    if (i < frames)
        step (i, sumA);

    const Vector all[] { x1, x2, y1, y2, z1, z2 };
    for (int l = 0; l < lanes; ++l)
    {
        // A decaying tail in silence would reach denormal numbers, slow on every processor.
        for (int k = 0; k < 6; ++k)
            states[l][k] = std::abs (all[k][l]) < 1.0e-30 ? 0.0 : all[k][l];
        sums[l] = sumA[l] + sumB[l];
    }
}
} // namespace

std::array<LoudnessMeter::Biquad, 2> LoudnessMeter::kWeighting (double sampleRate)
{
    return { atRate (publishedShelf, publishedRate, sampleRate), atRate (publishedHighPass, publishedRate, sampleRate) };
}

LoudnessMeter::LoudnessMeter (int channels, double sampleRate, bool measureRange)
    : numChannels (std::max (0, channels)),
      withRange (measureRange),
      filters (kWeighting (sampleRate)),
      states ((size_t) ((numChannels + 1) / 2 * 2 * stateSize)),
      stepLength (std::max (1, (int) std::lround (sampleRate / 10.0)))
{
}

void LoudnessMeter::add (const float* const* channels, int frames)
{
    for (int offset = 0; offset < frames;)
    {
        const int n = std::min (frames - offset, stepLength - filled);
        filterStep (channels, offset, n);
        offset += n;
        filled += n;

        if (filled == stepLength)
            endStep();
    }
}

void LoudnessMeter::filterStep (const float* const* channels, int offset, int frames)
{
    for (int c = 0; c < numChannels; c += 2)
    {
        // A single channel goes through both lanes; the second lane's result is not used.
        const bool pair = c + 1 < numChannels;
        double* state[] { states.data() + c * stateSize, states.data() + (c + 1) * stateSize };
        const float* source[] { channels[c] + offset, channels[pair ? c + 1 : c] + offset };
        double sums[2];
        filterLanes<2> (filters.data(), state, source, frames, sums);
        stepSum += sums[0] + (pair ? sums[1] : 0.0);
    }
}

void LoudnessMeter::addTogether (LoudnessMeter& a, const float* const* aChannels, LoudnessMeter& b,
                                 const float* const* bChannels, int frames)
{
    const auto fits = [] (const LoudnessMeter& m) { return m.numChannels == 1 || m.numChannels == 2; };

    if (! fits (a) || ! fits (b) || a.stepLength != b.stepLength || a.filters != b.filters)
    {
        a.add (aChannels, frames);
        b.add (bChannels, frames);
        return;
    }

    for (int offset = 0; offset < frames;)
    {
        const int n = std::min ({ frames - offset, a.stepLength - a.filled, b.stepLength - b.filled });
        double* state[] { a.states.data(), a.states.data() + stateSize, b.states.data(), b.states.data() + stateSize };
        const float* source[] { aChannels[0] + offset, aChannels[a.numChannels - 1] + offset, bChannels[0] + offset,
                                bChannels[b.numChannels - 1] + offset };
        double sums[4];
        filterLanes<4> (a.filters.data(), state, source, n, sums);
        a.stepSum += sums[0] + (a.numChannels == 2 ? sums[1] : 0.0);
        b.stepSum += sums[2] + (b.numChannels == 2 ? sums[3] : 0.0);

        offset += n;
        for (auto* meter : { &a, &b })
            if ((meter->filled += n) == meter->stepLength)
                meter->endStep();
    }
}

void LoudnessMeter::endStep()
{
    // Samples that are not finite numbers (a damaged float file) would stay in the filters for
    // good: their 100 ms count as silence, and the filters start again.
    if (! std::isfinite (stepSum))
    {
        stepSum = 0.0;
        std::fill (states.begin(), states.end(), 0.0);
    }

    recent[(size_t) (steps % stepsPerWindow)] = stepSum;
    ++steps;
    stepSum = 0.0;
    filled = 0;

    if (steps >= stepsPerBlock)
        blockHistogram.add (meanOfLastSteps (stepsPerBlock));
    if (withRange && steps >= stepsPerWindow)
        windowHistogram.add (meanOfLastSteps (stepsPerWindow));
}

double LoudnessMeter::meanOfLastSteps (int count) const noexcept
{
    double sum = 0.0;
    for (int k = 1; k <= std::min<std::int64_t> (count, steps); ++k)
        sum += recent[(size_t) ((steps - k) % stepsPerWindow)];
    return sum / ((double) count * stepLength);
}

double LoudnessMeter::momentaryLufs() const noexcept
{
    return toLufs (meanOfLastSteps (stepsPerBlock));
}

double LoudnessMeter::shortTermLufs() const noexcept
{
    return toLufs (meanOfLastSteps (stepsPerWindow));
}

void LoudnessMeter::reset() noexcept
{
    std::fill (states.begin(), states.end(), 0.0);
    recent.fill (0.0);
    filled = 0;
    stepSum = 0.0;
    steps = 0;
    blockHistogram.clear();
    windowHistogram.clear();
}

double LoudnessMeter::integratedLufs() const
{
    return toLufs (blockHistogram.gatedMean (blockGateLu));
}

double LoudnessMeter::loudnessRangeLu() const
{
    if (windowHistogram.blocks (windowGateLu) < 2)
        return -std::numeric_limits<double>::infinity();

    return windowHistogram.percentileLufs (windowGateLu, 0.95) - windowHistogram.percentileLufs (windowGateLu, 0.10);
}

LoudnessMeter::Histogram::Histogram() : counts (binCount), energies (binCount)
{
}

void LoudnessMeter::Histogram::clear() noexcept
{
    std::fill (counts.begin(), counts.end(), 0);
    std::fill (energies.begin(), energies.end(), 0.0);
    total = 0;
    sum = 0.0;
}

void LoudnessMeter::Histogram::add (double energy)
{
    const double lufs = toLufs (energy);
    if (! (lufs > absoluteGateLufs))
        return;

    const int bin = std::min (binCount - 1, (int) ((lufs - absoluteGateLufs) / binLu));
    ++counts[(size_t) bin];
    energies[(size_t) bin] += energy;
    ++total;
    sum += energy;
}

int LoudnessMeter::Histogram::firstBin (double belowMeanLu) const
{
    if (total == 0)
        return binCount;

    // The bin holding the gate goes in or out as a whole, by the mean of its blocks.
    const double gate = toLufs (sum / (double) total) - belowMeanLu;
    int bin = std::clamp ((int) std::floor ((gate - absoluteGateLufs) / binLu), 0, binCount - 1);
    if (counts[(size_t) bin] == 0 || toLufs (energies[(size_t) bin] / (double) counts[(size_t) bin]) < gate)
        ++bin;
    return bin;
}

double LoudnessMeter::Histogram::gatedMean (double belowMeanLu) const
{
    double energy = 0.0;
    std::uint64_t count = 0;

    for (int bin = firstBin (belowMeanLu); bin < binCount; ++bin)
        energy += energies[(size_t) bin], count += counts[(size_t) bin];

    return count > 0 ? energy / (double) count : 0.0;
}

std::uint64_t LoudnessMeter::Histogram::blocks (double belowMeanLu) const
{
    std::uint64_t count = 0;
    for (int bin = firstBin (belowMeanLu); bin < binCount; ++bin)
        count += counts[(size_t) bin];
    return count;
}

double LoudnessMeter::Histogram::percentileLufs (double belowMeanLu, double p) const
{
    const int first = firstBin (belowMeanLu);
    const auto count = blocks (belowMeanLu);
    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // The block at this rank of the sorted loudnesses, read as the mean of its bin.
    const auto rank = (std::uint64_t) std::llround (p * (double) (count - 1));
    std::uint64_t below = 0;

    for (int bin = first; bin < binCount; ++bin)
    {
        below += counts[(size_t) bin];
        if (below > rank)
            return toLufs (energies[(size_t) bin] / (double) counts[(size_t) bin]);
    }

    return toLufs (energies[binCount - 1] / (double) std::max<std::uint64_t> (1, counts[binCount - 1]));
}

} // namespace velt::core
