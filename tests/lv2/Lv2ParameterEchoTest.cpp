// The processor inside JUCE's LV2 wrapper and inside any other: what it tells the wrapper's
// listeners on its own, and which bypass parameter it names.
#include "Processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

namespace juce
{
// JUCE's own message dispatch step (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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
const std::multiset<juce::String> nothing;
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

TEST (Lv2ParameterEcho, OneAnswerReachesEveryInstanceThatAskedAndNoneThatLeft)
{
    using velt::core::Lv2ParameterEcho;
    auto first = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    auto second = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    NotifiedParameters toFirst, toSecond;
    first->addListener (&toFirst);
    second->addListener (&toSecond);

    first->getLv2ParameterEcho().request();
    second->getLv2ParameterEcho().request();
    Lv2ParameterEcho::answerRequests();
    EXPECT_EQ (toFirst.ids, offeredOnce);
    EXPECT_EQ (toSecond.ids, offeredOnce);

    // A request is answered once.
    toFirst.ids.clear();
    toSecond.ids.clear();
    Lv2ParameterEcho::answerRequests();
    EXPECT_EQ (toFirst.ids, nothing);
    EXPECT_EQ (toSecond.ids, nothing);

    // An instance that went takes nothing with it; the other is still answered.
    first->removeListener (&toFirst);
    first.reset();
    second->getLv2ParameterEcho().request();
    Lv2ParameterEcho::answerRequests();
    EXPECT_EQ (toSecond.ids, offeredOnce);

    // The LV2 entry point retires an echo before the wrapper's listeners go: asked, never answered.
    toSecond.ids.clear();
    second->getLv2ParameterEcho().retire();
    second->getLv2ParameterEcho().request();
    Lv2ParameterEcho::answerRequests();
    EXPECT_EQ (toSecond.ids, nothing);
    second->removeListener (&toSecond);
}

TEST (Lv2ParameterEcho, AnInstanceDestroyedOnAnotherThreadGoesWhileTheMessageThreadWaitsForIt)
{
    // Inside an LV2 UI the message thread is the host's UI thread, run only by the host, which may
    // destroy an instance on another thread and wait for that thread meanwhile. Here the message
    // thread waits for the destroying thread without running any message.
    auto processor = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    auto destroyed = std::async (std::launch::async, [&processor] { processor.reset(); });

    // The limit only turns a hang into a failure; an instance that goes finishes at once.
    EXPECT_TRUE (destroyed.wait_for (std::chrono::seconds (30)) == std::future_status::ready)
        << "the destroying thread waits for the message thread";

    // A destruction stuck on the message thread finishes once messages run again.
    while (destroyed.wait_for (std::chrono::milliseconds (1)) != std::future_status::ready)
        juce::dispatchNextMessageOnSystemQueue (true);
}
