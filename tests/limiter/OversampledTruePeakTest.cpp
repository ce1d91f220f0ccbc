// The oversampled true-peak mode through the whole processor: the output's true peak stays at or
// under the ceiling by libebur128 and within 0.1 dB of it by the test's own 16x reconstruction, the
// output does not depend on the host's blocks, and the mode takes no loudness the estimate keeps.
#include "ParameterIds.h"
#include "Processor.h"
#include "LibEbur128.h"
#include "LimiterSignals.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace velt::test::limiterSignals;
using velt::test::ebur128TruePeakDb;
using velt::test::TruePeakReference;

constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr float drives[] = { 0.0f, 6.0f, 12.0f, 24.0f };
constexpr float ceilings[] = { -0.1f, -1.0f, -6.0f };
constexpr float releases[] = { 10.0f, 100.0f, 1000.0f };

TEST (OversampledTruePeak, HoldsTheCeilingInTruePeakOnEverySignalAtEveryRate)
{
    // Every signal at every rate, the drive, ceiling and release taking their values in turn, and
    // at 48 kHz every drive once more at the default ceiling and release.
    std::vector<std::pair<int, Settings>> cases;

    for (int s = 0; s < (int) signals().size(); ++s)
    {
        for (int r = 0; r < 4; ++r)
            cases.push_back ({ s, { rates[r], drives[(s + r) % 4], ceilings[(s + 2 * r) % 3], releases[(s + r + 1) % 3] } });

        for (const float drive : drives)
            cases.push_back ({ s, { 48000.0, drive, -1.0f, 100.0f } });
    }

    for (const auto& [s, settings] : cases)
    {
        const auto& signal = signals()[(size_t) s];
        const auto output = render (signal.make (settings.rate), settings);
        const auto what = juce::String (signal.name) + " at " + juce::String (settings.rate) + " Hz, drive " + juce::String (settings.gainDb)
                          + " dB, ceiling " + juce::String (settings.ceilingDb) + " dB, release " + juce::String (settings.releaseMs) + " ms";

        EXPECT_LT (velt::test::samplePeakOf (output), juce::Decibels::decibelsToGain (settings.ceilingDb)) << what;
        EXPECT_LE (ebur128TruePeakDb (output, settings.rate), settings.ceilingDb) << what;
        EXPECT_LE (TruePeakReference::dbtp (output), settings.ceilingDb + 0.1) << what;
    }
}

TEST (OversampledTruePeak, TheOutputIsTheSameBitForBitWhateverBlocksTheHostSends)
{
    const std::vector<std::vector<int>> blockings { { 1 }, { 7 }, { 64 }, { 512 }, { 4096 }, { 1, 13, 256, 7, 4096, 100, 33, 2 } };

    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const auto& signal : signals())
        {
            const Settings settings { rate, 12.0f, -1.0f, 100.0f };
            const auto input = signal.make (rate);
            const auto reference = render (input, settings, { 4096 }, 4096);

            const auto expectSame = [&] (const juce::AudioBuffer<float>& output, const juce::String& how)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        if (output.getSample (c, i) != reference.getSample (c, i))
                        {
                            ADD_FAILURE() << signal.name << " at " << rate << " Hz, " << how << ": sample " << i << " of channel " << c
                                          << " is " << output.getSample (c, i) << ", not " << reference.getSample (c, i);
                            return;
                        }
            };

            for (const auto& blocks : blockings)
                expectSame (render (input, settings, blocks, 4096), "blocks of " + juce::String (blocks.front()) + (blocks.size() > 1 ? " and others" : ""));

            // Longer than announced: the processor splits them.
            expectSame (render (input, settings, { 4096 }, 512), "blocks of 4096 announced as 512");
        }
    }
}

TEST (OversampledTruePeak, TakesNoLoudnessFromAPlainSineThatTheEstimateKeeps)
{
    const auto rmsDb = [] (const juce::AudioBuffer<float>& b)
    {
        const int half = b.getNumSamples() / 2;
        return juce::Decibels::gainToDecibels (std::max (b.getRMSLevel (0, half, half), b.getRMSLevel (1, half, half)));
    };

    for (const double frequency : { 535.0, 997.0 })
    {
        const double rate = 48000.0;
        const auto input = perSample (rate, [=] (int, int i, double r) { return (float) (0.8954 * std::sin (2 * pi * frequency * i / r)); }); // -0.96 dBFS
        const float estimate = rmsDb (render (input, { rate, 0.0f, -1.0f, 100.0f, Mode::estimate }, { 512 }));

        // The sine's peaks between the samples lie up to -20 log10 (cos (pi f / fs)) above its samples:
        // the estimate misses part of that, the oversampled detector sees it, and may take it.
        const auto betweenSamplesDb = (float) (-20.0 * std::log10 (std::cos (pi * frequency / rate)));

        for (const int block : { 1, 2, 8, 32, 64, 512 })
            EXPECT_GE (rmsDb (render (input, { rate, 0.0f, -1.0f, 100.0f }, { block })), estimate - betweenSamplesDb - 1.0e-4f)
                << frequency << " Hz in blocks of " << block;
    }
}

TEST (OversampledTruePeak, WithTruePeakOffTheModeChangesNothing)
{
    for (const auto& signal : signals())
    {
        const auto input = signal.make (48000.0);
        const auto estimate = render (input, { 48000.0, 12.0f, -1.0f, 100.0f, Mode::estimate, false }, { 100 });
        const auto oversampled = render (input, { 48000.0, 12.0f, -1.0f, 100.0f, Mode::oversampled, false }, { 100 });

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (0, std::memcmp (estimate.getReadPointer (c), oversampled.getReadPointer (c), sizeof (float) * (size_t) input.getNumSamples()))
                << signal.name;
    }
}

TEST (OversampledTruePeak, DetectsWhereTheLookaheadHoldsTheFilterAndEstimatesBelow)
{
    // 1.5 ms must hold the detector's 32 samples and the gain's ramp.
    EXPECT_FALSE (Processor::detectsOversampledAt (11025.0));
    EXPECT_FALSE (Processor::detectsOversampledAt (22050.0));
    EXPECT_TRUE (Processor::detectsOversampledAt (32000.0));
    EXPECT_TRUE (Processor::detectsOversampledAt (44100.0));

    // Below, the mode limits exactly as the estimate does.
    const auto input = signals()[2].make (11025.0);
    const auto estimate = render (input, { 11025.0, 12.0f, -1.0f, 100.0f, Mode::estimate }, { 64 });
    const auto oversampled = render (input, { 11025.0, 12.0f, -1.0f, 100.0f, Mode::oversampled }, { 64 });
    EXPECT_EQ (0, std::memcmp (estimate.getReadPointer (0), oversampled.getReadPointer (0), sizeof (float) * (size_t) input.getNumSamples()));
}

TEST (OversampledTruePeak, SwitchingModesWhilePlayingKeepsTheSamplesUnderTheCeilingAndTheTruePeakOnceSettled)
{
    // The mode goes back and forth every three blocks for the first half, then stays oversampled.
    const double rate = 48000.0;
    auto buffer = signals()[8].make (rate); // clipped square bursts
    Processor processor;
    setPlain (processor, ids::inGain, 12.0f);
    processor.setPlayConfigDetails (2, 2, rate, 256);
    processor.prepareToPlay (rate, 256);
    juce::MidiBuffer midi;
    const int half = buffer.getNumSamples() / 2;

    for (int start = 0, block = 0; start < buffer.getNumSamples(); start += 256, ++block)
    {
        setPlain (processor, ids::truePeakMode, start < half ? (float) ((block / 3) % 2) : 1.0f);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (256, buffer.getNumSamples() - start));
        processor.processBlock (view, midi);
    }

    EXPECT_LT (velt::test::samplePeakOf (buffer), juce::Decibels::decibelsToGain (-1.0f));
    EXPECT_LE (TruePeakReference::dbtp (buffer, half + (int) (0.01 * rate)), -1.0 + 0.1);
}
} // namespace
