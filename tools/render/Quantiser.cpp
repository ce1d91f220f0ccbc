#include "Quantiser.h"

#include <cmath>

namespace velt::render
{

Quantiser::Quantiser (int bits, bool isFloat, bool ditherOn, int channels, int maxFrames)
    : floatOutput (isFloat), dither (ditherOn && ! isFloat)
{
    if (floatOutput)
        return;

    shift = 32 - bits;
    scale = std::ldexp (1.0, bits - 1);
    lowest = -(std::int64_t) scale;
    highest = (std::int64_t) scale - 1;
    integerData.assign ((size_t) channels, std::vector<int> ((size_t) maxFrames));
    if (dither)
    {
        noise.resize ((size_t) maxFrames);
        for (int c = 0; c < channels; ++c)
            generators.emplace_back (0x5eedu + 0x9e3779b9u * (std::uint32_t) c);
    }

    for (auto& data : integerData)
        integerPointers.push_back (data.data());
}

namespace
{
/** Rounds to the nearest step (halves away from zero) within [lowest, highest], clamping first,
    which gives the same as clamping the rounded value since both ends are whole steps. Written
    so that the compiler runs it in vector registers. */
template <bool withNoise>
__attribute__ ((target_clones ("avx2", "default")))
void quantise (float* samples, int* integers, const double* noise, int frames, double scale, double lowest,
               double highest, int shift)
{
    const double inverse = 1.0 / scale;

    for (int i = 0; i < frames; ++i)
    {
        double exact = samples[i] * scale;
        if constexpr (withNoise)
            exact += noise[i];
        exact = exact > lowest ? exact : lowest;    // not-a-number goes to the lowest step
        exact = exact < highest ? exact : highest;
        const auto level = (int) (exact + (exact < 0.0 ? -0.5 : 0.5));

        integers[i] = (int) ((unsigned) level << shift);
        samples[i] = (float) (level * inverse);
    }
}
} // namespace

Quantiser::Noise::Noise (std::uint32_t seed) : state (seed)
{
    // Draw j after the current one is state * a^j + c (a^(j-1) + ... + 1).
    std::uint32_t power = 1, sum = 0;
    for (int j = 0; j < 2 * width; ++j)
    {
        (j % 2 == 0 ? evenFactor : oddFactor)[j / 2] = power;
        (j % 2 == 0 ? evenOffset : oddOffset)[j / 2] = sum;
        sum = sum * multiplier + increment;
        power *= multiplier;
    }
    groupFactor = power;
    groupOffset = sum;
}

__attribute__ ((target_clones ("avx2", "default")))
void Quantiser::Noise::triangular (double* out, int frames)
{
    // Sample i takes draws 2i and 2i + 1 of the stream, however the frames are split into blocks.
    constexpr float toUnit = 1.0f / 16777216.0f;    // the top 24 bits, in [0, 1)
    int i = 0;

    for (; i + width <= frames; i += width)
    {
        for (int k = 0; k < width; ++k)
        {
            const std::uint32_t first = state * evenFactor[k] + evenOffset[k];
            const std::uint32_t second = state * oddFactor[k] + oddOffset[k];
            out[i + k] = (double) ((float) (first >> 8) * toUnit) - (double) ((float) (second >> 8) * toUnit);
        }
        state = state * groupFactor + groupOffset;
    }

    for (; i < frames; ++i)
    {
        const std::uint32_t first = state;
        const std::uint32_t second = state * multiplier + increment;
        state = second * multiplier + increment;
        out[i] = (double) ((float) (first >> 8) * toUnit) - (double) ((float) (second >> 8) * toUnit);
    }
}

void Quantiser::process (float* const* channels, int offset, int frames)
{
    if (floatOutput)
        return;

    for (size_t c = 0; c < integerData.size(); ++c)
    {
        float* samples = channels[c] + offset;
        int* integers = integerData[c].data();

        if (! dither)
        {
            quantise<false> (samples, integers, nullptr, frames, scale, (double) lowest, (double) highest, shift);
            continue;
        }

        generators[c].triangular (noise.data(), frames);
        quantise<true> (samples, integers, noise.data(), frames, scale, (double) lowest, (double) highest, shift);
    }
}

} // namespace velt::render
