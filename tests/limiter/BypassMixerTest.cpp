/*
 * Checks a mixer that fades between a processed block and the input delayed by the plug-in's
 * latency. In the first three tests each block goes through pushDry, which feeds the delay, and
 * then crossfade, which mixes in place; the processed signal is all ones, so the mix can be worked
 * out from the output. Ramp and delay carry over between calls, so the blocks have to be
 * consecutive. The last test reads the delayed input directly, without a crossfade.
 */
#include "Signals.h"
#include "dsp/BypassMixer.h"

#include <gtest/gtest.h>

using velt::plugins::veltlimiter::BypassMixer;
using velt::test::Signals;

namespace
{
struct Fixture
{
    static constexpr double rate = 48000.0;
    static constexpr int delay = 72;
    static constexpr int block = 64;

    BypassMixer mixer;
    juce::AudioBuffer<float> input = Signals::noise (2, 48000, 0.5f, 9);
    int position = 0;

    Fixture() { mixer.prepare (rate, delay, block); }

    /** Runs one block: the "processed" signal is all ones, so the output shows the mix directly. */
    juce::AudioBuffer<float> step (bool bypassed)
    {
        juce::AudioBuffer<float> dry (2, block);
        for (int c = 0; c < 2; ++c)
            dry.copyFrom (c, 0, input, c, position, block);

        mixer.pushDry (dry);
        juce::AudioBuffer<float> processed (2, block);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (processed.getWritePointer (c), 1.0f, block);

        mixer.crossfade (processed, bypassed);
        position += block;
        return processed;
    }

    // Before the first input sample the delay gives silence, so the first 72 delayed samples are
    // expected to be 0.
    float dryAt (int channel, int index) const { return index < 0 ? 0.0f : input.getSample (channel, index); }
};
} // namespace

TEST (BypassMixer, NotBypassedTheBlockStaysFullyProcessed)
{
    Fixture f;
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (Signals::maxAbs (f.step (false)), 1.0f);
}

TEST (BypassMixer, BypassFadesOver30msToTheDryInputDelayedByTheLatency)
{
    Fixture f;
    const int rampSamples = (int) std::floor (0.03 * Fixture::rate); // 1440
    std::vector<float> mixValues;

    for (int k = 0; k < 40; ++k)
    {
        const int start = f.position;
        const auto out = f.step (true);

        for (int i = 0; i < Fixture::block; ++i)
        {
            const int n = start + i;
            const float dry0 = f.dryAt (0, n - Fixture::delay);
            const float dry1 = f.dryAt (1, n - Fixture::delay);
            // The processed share at sample n: 1439/1440 at n = 0, 0.5 at n = 719 and 0 from n =
            // 1439 on. That is halfway through a block of 64, so the ramp's end inside a block is
            // covered too.
            const float x = std::max (0.0f, 1.0f - (float) (n + 1) / (float) rampSamples);

            EXPECT_NEAR (out.getSample (0, i), (1.0f - x) * dry0 + x, 5e-5f) << n;
            EXPECT_NEAR (out.getSample (1, i), (1.0f - x) * dry1 + x, 5e-5f) << n;
        }
    }
}

TEST (BypassMixer, AReleaseMidRampReversesFromWhereTheRampStands)
{
    Fixture f;
    const int onBlocks = 7; // 448 samples, under 10 ms
    for (int k = 0; k < onBlocks; ++k)
        f.step (true);

    const float reached = 1.0f - (float) (onBlocks * Fixture::block) / 1440.0f;
    const int start = f.position;
    const auto out = f.step (false);

    // The mix moves back towards 1 from `reached`, continuously.
    const float dry0 = f.dryAt (0, start - Fixture::delay);
    // Solves out = (1 - x) * dry + x for x. After 448 samples the mix stands at about 0.6889, and
    // the way back takes a full 1440 samples, so its first step is 0.3111 / 1440, about 0.0002.
    const float firstMix = (out.getSample (0, 0) - dry0) / (1.0f - dry0);
    EXPECT_NEAR (firstMix, reached + (1.0f - reached) / 1440.0f, 1e-3f);

    for (int k = 0; k < 30; ++k)
        f.step (false);

    // By now 1984 samples have passed since the release, more than the ramp's 1440, so the mix is
    // exactly 1 again.
    EXPECT_EQ (Signals::maxAbs (f.step (false)), 1.0f);
}

TEST (BypassMixer, BlocksFedUnreadKeepTheDryDelayExact)
{
    // While the plug-in is not bypassed the dry delay is only fed; when the bypass begins, the
    // first block read out must still be the input exactly one delay late.
    for (int blockSize : { 16, 72, 100, 512 })
    {
        constexpr int delay = 72;
        BypassMixer mixer;
        mixer.prepare (48000.0, delay, blockSize);
        const auto input = Signals::noise (2, blockSize * 8, 0.5f, 3);
        const auto blockAt = [&] (int start)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, start, blockSize);
            return block;
        };

        EXPECT_FALSE (mixer.needsDry (false));
        EXPECT_TRUE (mixer.needsDry (true));

        for (int b = 0; b < 7; ++b)
            mixer.pushDryUnread (blockAt (b * blockSize));

        // With blocks of 16 this is 112, so the first sample expected is input 40, fed five blocks
        // earlier. Larger blocks start later still, so the index never falls below 0.
        const int start = 7 * blockSize;
        mixer.pushDry (blockAt (start));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (mixer.getDryBuffer().getSample (c, i), input.getSample (c, start + i - delay))
                    << blockSize << " " << i;
    }
}
