// The processor inside JUCE's LV2 wrapper and inside any other: what it tells the wrapper's
// listeners on its own, and which bypass parameter it names.
#include "Processor.h"

#include <gtest/gtest.h>

#include <set>

using velt::plugins::veltlimiter::Processor;

namespace
{
/** The parameters a wrapper would be told about, as the LV2 wrapper listens: processor listener. */
struct NotifiedParameters final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float) override
    {
        if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters()[index]))
            ids.insert (parameter->paramID);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::multiset<juce::String> ids;
};

std::unique_ptr<Processor> makeProcessorFor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

const std::multiset<juce::String> offeredOnce { "inGain", "ceiling", "release", "truePeak" };
} // namespace

TEST (Lv2ParameterEcho, InsideTheLv2WrapperEveryOfferedValueIsSentOnPrepareAndAfterARestoredState)
{
    auto processor = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    NotifiedParameters notified;
    processor->addListener (&notified);

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (notified.ids, offeredOnce);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    notified.ids.clear();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (notified.ids, offeredOnce);

    // The host's enable port is the bypass; the wrapper gets no parameter to write it into.
    EXPECT_EQ (processor->getBypassParameter(), nullptr);
    processor->removeListener (&notified);
}

TEST (Lv2ParameterEcho, InAnyOtherWrapperNothingIsSentAndTheBypassParameterIsTheHosts)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        auto processor = makeProcessorFor (wrapper);
        NotifiedParameters notified;
        processor->addListener (&notified);

        // A VST3 host would take these notifications for the user's edits.
        processor->prepareToPlay (48000.0, 512);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        processor->getLv2ParameterEcho().publish();
        EXPECT_TRUE (notified.ids.empty()) << wrapper;

        ASSERT_NE (processor->getBypassParameter(), nullptr);
        EXPECT_EQ (processor->getBypassParameter(), processor->getParameters().getParameter ("bypass"));
        processor->removeListener (&notified);
    }
}
