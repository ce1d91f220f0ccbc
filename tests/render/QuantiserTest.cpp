// velt-render's quantiser: integer output with and without TPDF dither.
#include "Quantiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using velt::render::Quantiser;

/** Silence through a dithered 16-bit quantiser in blocks of these sizes: the steps, per channel. */
std::vector<std::vector<int>> ditheredSilence (int frames, std::initializer_list<int> blockSizes)
{
    const int largest = std::max (blockSizes);
    Quantiser quantiser (16, false, true, 2, largest);
    std::vector<std::vector<float>> block (2, std::vector<float> ((size_t) largest));
    std::vector<std::vector<int>> steps (2);

    for (int start = 0, k = 0; start < frames; ++k)
    {
        const int n = std::min (frames - start, std::data (blockSizes)[(size_t) k % blockSizes.size()]);
        float* channels[] { block[0].data(), block[1].data() };
        for (auto& samples : block)
            std::fill (samples.begin(), samples.end(), 0.0f);
        quantiser.process (channels, 0, n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                steps[(size_t) c].push_back ((int) std::lround (block[(size_t) c][(size_t) i] * 32768.0f));
                EXPECT_EQ (quantiser.integers()[c][i], steps[(size_t) c].back() * 65536);
            }
        start += n;
    }

    return steps;
}

TEST (Quantiser, DitherIsTriangularOneStepEachWayIndependentAndTheSameInAnyBlocks)
{
    constexpr int frames = 200000;
    const auto steps = ditheredSilence (frames, { 4096 });
    EXPECT_EQ (steps, ditheredSilence (frames, { 1, 7, 512, 3, 20000 }));

    // The difference of two uniform draws of one step rounds to -1, 0 and 1 step with chances
    // 1/8, 3/4 and 1/8; neighbouring samples and the two channels are unrelated.
    for (const auto& channel : steps)
    {
        std::map<int, int> counts;
        double lagged = 0.0, power = 0.0;
        for (size_t i = 0; i < channel.size(); ++i)
        {
            ++counts[channel[i]];
            power += channel[i] * channel[i];
            if (i > 0)
                lagged += channel[i] * channel[i - 1];
        }

        EXPECT_EQ (counts.size(), 3u);
        EXPECT_NEAR (counts[-1] / (double) frames, 0.125, 0.005);
        EXPECT_NEAR (counts[1] / (double) frames, 0.125, 0.005);
        EXPECT_NEAR (lagged / power, 0.0, 0.02);
    }

    double across = 0.0;
    for (size_t i = 0; i < frames; ++i)
        across += steps[0][i] * steps[1][i];
    EXPECT_NEAR (across / (0.25 * frames), 0.0, 0.02);
}

TEST (Quantiser, WithoutDitherSamplesRoundToTheNearestStepAndClipAtTheEnds)
{
    const float step = 1.0f / 32768.0f;
    std::vector<float> samples { 0.0f, 0.49f * step, 0.51f * step, -0.5f * step, 1.0f, -1.0f, 2.0f, -3.0f,
                                 std::numeric_limits<float>::quiet_NaN(), 1000.4f * step };
    const std::vector<int> expected { 0, 0, 1, -1, 32767, -32768, 32767, -32768, -32768, 1000 };
    Quantiser quantiser (16, false, false, 1, (int) samples.size());
    float* channels[] { samples.data() };
    quantiser.process (channels, 0, (int) samples.size());

    for (size_t i = 0; i < samples.size(); ++i)
    {
        EXPECT_EQ (quantiser.integers()[0][i], expected[i] * 65536) << i;
        EXPECT_EQ (samples[i], (float) expected[i] * step) << i;
    }
}
} // namespace
