#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace velt::core
{

/** Tells an LV2 host the current value of every parameter it is offered.

    JUCE 7.0.5's LV2 wrapper sends a parameter to the host (a patch:Set message on its output port)
    only when the processor notifies a change, never for a value the host set itself, and it does
    not answer the host's patch:Get. A host therefore never learns a default, or a value that did not
    change when a state was restored, and shows 0 until it sets the parameter itself. The echo
    notifies every offered parameter once more, with its unchanged value, so that the wrapper sends
    it with the next block.

    It does something only inside the LV2 wrapper; in every other format it stays inert, since a
    VST3 host would take the notifications for edits.

    A host's requests are answered on the message thread by one timer shared by every echo of the
    process. An echo leaves it without the message thread's help: inside an LV2 UI the message
    thread is the host's UI thread, which runs only when the host lets it, and a host may destroy an
    instance on another thread while that UI thread waits for it. Leaving waits only for an answer
    already being given. */
class Lv2ParameterEcho final
{
public:
    /** `hidden` is a parameter the LV2 host is not offered (may be null). */
    Lv2ParameterEcho (juce::AudioProcessor& processor, const juce::AudioProcessorParameter* hidden);
    ~Lv2ParameterEcho();

    /** Notifies every offered parameter with its current value. Host or message thread. */
    void publish();

    /** Asks for publish() on the message thread; safe on the audio thread (one atomic store). */
    void request() noexcept { requested.store (true, std::memory_order_release); }

    /** Answers no request from now on; returns once an answer being given has ended. Any thread
        but the message thread inside an answer; calling it again does nothing. */
    void retire();

    bool isActive() const noexcept { return active; }

    /** Publishes for every live echo whose host asked since the last time: what the shared timer
        does on the message thread. */
    static void answerRequests();

    /** The echo of the last processor built on this thread inside the LV2 wrapper, or null; clears
        it. The plug-in's LV2 entry point takes it right after the wrapper's instantiate. */
    static Lv2ParameterEcho* takeLastCreatedOnThisThread() noexcept;

    juce::AudioProcessor& getProcessor() const noexcept { return processor; }

private:
    class Registry;

    void answerRequest();

    juce::AudioProcessor& processor;
    const juce::AudioProcessorParameter* const hidden;
    const bool active;
    std::atomic<bool> requested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2ParameterEcho)
};

} // namespace velt::core
