// The bypass inside JUCE's LV2 wrapper, where the host's enable switch (lv2:enabled) is the
// bypass, next to any other wrapper, where the "bypass" parameter is the host's.
#include "Processor.h"

#include <gtest/gtest.h>

#include <cmath>

using velt::plugins::veltlimiter::Processor;

namespace
{
std::unique_ptr<Processor> makeProcessorFor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

juce::RangedAudioParameter& bypassOf (Processor& processor)
{
    return *processor.getParameters().getParameter ("bypass");
}

/** A state chunk saved with the "bypass" switch on. */
juce::MemoryBlock stateWithBypassOn()
{
    Processor saved;
    bypassOf (saved).setValueNotifyingHost (1.0f);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    return state;
}

/** The peak of the last of 40 blocks of a 1 kHz sine at twice full scale, each block passed the way
    the LV2 wrapper passes it while the host's switch is on (processBlock) or off
    (processBlockBypassed): well past the 30 ms crossfade. Limited, it stays under the -1 dB
    ceiling; bypassed, the input comes through. */
float settledPeak (Processor& processor, bool hostBypasses)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (int b = 0; b < 40; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 2.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * block + i) / rate));

        if (hostBypasses)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        peak = std::max (buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block));
    }

    return peak;
}

constexpr float limitedAtMost = 0.9f; // the -1 dB ceiling is 0.891
constexpr float bypassedAtLeast = 1.9f;
} // namespace

TEST (Lv2Bypass, AStateSavedWithTheSwitchOnBypassesOnlyWhereTheHostSeesTheSwitch)
{
    const auto state = stateWithBypassOn();

    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool bypassedAfterRestore;
    };

    for (const auto& [wrapper, bypassedAfterRestore] : { Case { juce::AudioProcessor::wrapperType_LV2, false },
                                                         Case { juce::AudioProcessor::wrapperType_VST3, true },
                                                         Case { juce::AudioProcessor::wrapperType_Undefined, true } })
    {
        SCOPED_TRACE (wrapper);
        auto processor = makeProcessorFor (wrapper);
        processor->setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (bypassOf (*processor).getValue() > 0.5f, bypassedAfterRestore);
        EXPECT_EQ (processor->isBypassed(), bypassedAfterRestore);

        if (bypassedAfterRestore)
            EXPECT_GT (settledPeak (*processor, false), bypassedAtLeast);
        else
            EXPECT_LT (settledPeak (*processor, false), limitedAtMost);
    }
}

TEST (Lv2Bypass, InsideTheLv2WrapperTheHostsSwitchAloneBypassesAndTheProcessorTellsWhatItSaw)
{
    auto processor = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    EXPECT_TRUE (processor->isBypassTheHosts());

    EXPECT_GT (settledPeak (*processor, true), bypassedAtLeast);
    EXPECT_TRUE (processor->isBypassed());

    EXPECT_LT (settledPeak (*processor, false), limitedAtMost);
    EXPECT_FALSE (processor->isBypassed());

    // The switch the host is not offered (set here as a stray message for it would) bypasses nothing.
    bypassOf (*processor).setValueNotifyingHost (1.0f);
    EXPECT_FALSE (processor->isBypassed());
    EXPECT_LT (settledPeak (*processor, false), limitedAtMost);
}

TEST (Lv2Bypass, InAnyOtherWrapperTheSwitchBypassesAsTheHostsOwn)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE (wrapper);
        auto processor = makeProcessorFor (wrapper);
        EXPECT_FALSE (processor->isBypassTheHosts());

        bypassOf (*processor).setValueNotifyingHost (1.0f);
        EXPECT_TRUE (processor->isBypassed());
        EXPECT_GT (settledPeak (*processor, false), bypassedAtLeast);
    }
}
