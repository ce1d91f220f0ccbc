#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace velt::core
{

/** Lets JUCE's own plug-in message thread sleep until there is work.

    While no host loop drives the plug-in (no editor open), JUCE 7.0.5's plug-in client runs a
    message thread of its own that looks for events and, finding none, sleeps for one millisecond:
    a thousand wake-ups a second in every host. This object registers a descriptor with JUCE's event
    loop that is readable while that thread should rest. That thread then finds it ready on every
    turn of its loop, and its callback waits in poll() on all the other descriptors of the loop (the
    message queue, the X connection) until one of them is readable or the thread is asked to stop.
    So the thread stays JUCE's, and it still dispatches everything itself; it only waits in poll()
    instead of sleeping a millisecond at a time.

    A host's loop that drives the plug-in (VST3's run loop, LV2's idle calls, while an editor is
    open) finds the descriptor ready once: the callback then disarms it, so the host's loop never
    spins on it, and looks every half second whether the plug-in's thread has come back, to arm it
    again.

    One per plug-in binary is enough; processors hold it through a SharedResourcePointer. */
class MessageThreadSleeper final
{
public:
    MessageThreadSleeper();
    /** `maxWaitMs`: the longest the thread rests without any event (a safety net only). */
    explicit MessageThreadSleeper (int maxWaitMs);
    ~MessageThreadSleeper();

    /** The name JUCE gives its plug-in message thread. */
    static constexpr const char* pluginThreadName = "JUCE Plugin Message Thread";

    /** True on JUCE's plug-in message thread while it is the message thread. */
    static bool isPluginMessageThread();

    /** How often the plug-in's thread has begun to wait, and whether it is waiting now. */
    int getWaitCount() const noexcept;
    bool isWaiting() const noexcept;
    /** Whether the descriptor is ready, that is whether the plug-in's thread is meant to rest. */
    bool isArmed() const noexcept;

    static constexpr int defaultMaxWaitMs = 1000;
    static constexpr int rearmCheckMs = 500;

private:
    class Core;
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadSleeper)
};

} // namespace velt::core
