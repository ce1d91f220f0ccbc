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
    VST3 host would take the notifications for edits. */
class Lv2ParameterEcho final : private juce::Timer
{
public:
    /** `hidden` is a parameter the LV2 host is not offered (may be null). */
    Lv2ParameterEcho (juce::AudioProcessor& processor, const juce::AudioProcessorParameter* hidden);
    ~Lv2ParameterEcho() override;

    /** Notifies every offered parameter with its current value. Host or message thread. */
    void publish();

    /** Asks for publish() on the message thread; safe on the audio thread (one atomic store). */
    void request() noexcept { requested.store (true, std::memory_order_release); }

    bool isActive() const noexcept { return active; }

    /** The echo of the last processor built on this thread inside the LV2 wrapper, or null; clears
        it. The plug-in's LV2 entry point takes it right after the wrapper's instantiate. */
    static Lv2ParameterEcho* takeLastCreatedOnThisThread() noexcept;

    juce::AudioProcessor& getProcessor() const noexcept { return processor; }

private:
    void timerCallback() override;

    juce::AudioProcessor& processor;
    const juce::AudioProcessorParameter* const hidden;
    const bool active;
    std::atomic<bool> requested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2ParameterEcho)
};

} // namespace velt::core
