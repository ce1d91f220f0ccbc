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
        noise.resize ((size_t) maxFrames);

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

        // Triangular noise of two least significant bits peak to peak, the sum of two uniform
        // ones: it makes the rounding error independent of the signal.
        for (int i = 0; i < frames; ++i)
        {
            const double first = random.nextFloat();
            noise[(size_t) i] = first - (double) random.nextFloat();
        }

        quantise<true> (samples, integers, noise.data(), frames, scale, (double) lowest, (double) highest, shift);
    }
}

} // namespace velt::render
