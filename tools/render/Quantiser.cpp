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

    for (auto& data : integerData)
        integerPointers.push_back (data.data());
}

void Quantiser::process (float* const* channels, int offset, int frames)
{
    if (floatOutput)
        return;

    for (size_t c = 0; c < integerData.size(); ++c)
    {
        float* samples = channels[c] + offset;
        int* integers = integerData[c].data();

        for (int i = 0; i < frames; ++i)
        {
            // Triangular noise of two least significant bits peak to peak, the sum of two uniform
            // ones: it makes the rounding error independent of the signal.
            const double noise = dither ? (double) random.nextFloat() - (double) random.nextFloat() : 0.0;
            const double exact = samples[i] * scale + noise;
            const auto level = (std::int64_t) (exact + (exact < 0.0 ? -0.5 : 0.5));
            const auto clipped = std::clamp (level, lowest, highest);

            integers[i] = (int) (std::uint32_t) ((std::uint64_t) clipped << shift);
            samples[i] = (float) ((double) clipped / scale);
        }
    }
}

} // namespace velt::render
