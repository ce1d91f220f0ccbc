#include "core/measure/TruePeakMeter.h"

#include "core/measure/FractionalDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velt::core
{

TruePeakMeter::TruePeakMeter (int channels)
    : phases (quarterSamplePoints<tapsPerPhase> (band, ridge, tapsPerPhase / 2 - 1))
{
    lines.assign ((size_t) channels, std::vector<float> ((size_t) (2 * history), 0.0f));
}

// Built for AVX2 as well as the x86-64 baseline; the loader picks what the processor runs.
__attribute__ ((target_clones ("avx2", "default")))
TruePeakMeter::Peaks TruePeakMeter::peaksOf (const float* line, int frames) const
{
    // Eight outputs of every phase at a time, in GCC's portable vectors.
    using Vector = float __attribute__ ((vector_size (32)));
    constexpr int width = 8;
    constexpr int phaseCount = oversampling - 1;
    Vector peaks {}, samplePeaks {};

    const auto group = [&] (const float* source, int count)
    {
        Vector sums[phaseCount] {};
        Vector x;

        for (int j = 0; j < tapsPerPhase; ++j)
        {
            std::memcpy (&x, source + j, sizeof (x));
            for (int p = 0; p < phaseCount; ++p)
                sums[p] += phases[(size_t) p][(size_t) j] * x;
        }

        // The last tap's samples are the new ones of this group.
        Vector newSamples = x < 0 ? -x : x;
        for (int k = count; k < width; ++k)
            newSamples[k] = 0.0f;
        samplePeaks = newSamples > samplePeaks ? newSamples : samplePeaks;

        for (int p = 0; p < phaseCount; ++p)
        {
            Vector magnitude = sums[p] < 0 ? -sums[p] : sums[p];
            for (int k = count; k < width; ++k)
                magnitude[k] = 0.0f;
            peaks = magnitude > peaks ? magnitude : peaks;
        }
    };

    int start = 0;
    for (; start + width <= frames; start += width)
        group (line + start, width);

    if (start < frames)
    {
        // The last few: from a copy long enough for a whole group.
        float tail[width + tapsPerPhase] = {};
        std::copy (line + start, line + frames + history, tail);
        group (tail, frames - start);
    }

    Peaks result;
    for (int k = 0; k < width; ++k)
    {
        result.samples = std::max (result.samples, samplePeaks[k]);
        result.interpolated = std::max (result.interpolated, peaks[k]);
    }
    return result;
}

void TruePeakMeter::add (const float* const* channels, int frames)
{
    if (frames <= 0)
        return;

    const auto take = [this] (Peaks found)
    {
        samples = std::max (samples, found.samples);
        interpolated = std::max (interpolated, found.interpolated);
    };

    for (size_t c = 0; c < lines.size(); ++c)
    {
        float* line = lines[c].data();
        const float* source = channels[c];

        // The first values reach back into the samples before these: from the line, which
        // holds the last of them. The rest come straight from the caller's samples.
        const int seam = std::min (frames, history);
        std::copy (source, source + seam, line + history);
        take (peaksOf (line, seam));

        if (frames > history)
        {
            take (peaksOf (source, frames - history));
            std::copy (source + frames - history, source + frames, line);
        }
        else
        {
            std::copy (line + frames, line + frames + history, line);
        }
    }
}

float TruePeakMeter::truePeak() const
{
    // The last samples have not yet been followed by enough others: follow them with silence.
    float peak = std::max (samples, interpolated);
    std::array<float, 2 * history> tail {};

    for (const auto& line : lines)
    {
        std::copy (line.begin(), line.begin() + history, tail.begin());
        peak = std::max (peak, peaksOf (tail.data(), history).interpolated);
    }

    return peak;
}

void TruePeakMeter::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);

    samples = interpolated = 0.0f;
}

} // namespace velt::core
