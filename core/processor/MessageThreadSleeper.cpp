#include "core/processor/MessageThreadSleeper.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velt::core
{

namespace
{
int makeEventFd()
{
    return ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void signalEventFd (int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
}

void drainEventFd (int fd)
{
    std::uint64_t value = 0;
    [[maybe_unused]] const auto read = ::read (fd, &value, sizeof (value));
}
} // namespace

class MessageThreadSleeper::Core final : public std::enable_shared_from_this<Core>,
                                         private juce::Thread::Listener,
                                         private juce::LinuxEventLoopInternal::Listener
{
public:
    explicit Core (int maxWait) : maxWaitMs (maxWait) {}

    ~Core() override
    {
        for (const int fd : { armFd, wakeFd })
            if (fd >= 0)
                ::close (fd);
    }

    void open()
    {
        if (armFd < 0 || wakeFd < 0)
            return;

        // The callback holds the core, so a call already under way when the owner goes finds it
        // alive (JUCE's loop keeps the callbacks of one turn until the next).
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        juce::LinuxEventLoop::registerFdCallback (armFd, [self = shared_from_this()] (int) { self->onArmReady(); });
        registered = true;
        arm();
    }

    void close()
    {
        rearmTimer.stopTimer();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            closed = true;

            if (listenedThread != nullptr)
                listenedThread->removeListener (this);

            listenedThread = nullptr;
        }

        if (registered)
        {
            juce::LinuxEventLoop::unregisterFdCallback (armFd);
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        }

        signalEventFd (wakeFd);
    }

    int getWaitCount() const noexcept { return waits.load(); }
    bool isWaiting() const noexcept { return waiting.load(); }
    bool isArmed() const noexcept { return armed.load(); }

private:
    void arm()
    {
        armed = true;
        signalEventFd (armFd);
    }

    void disarm()
    {
        armed = false;
        drainEventFd (armFd);
    }

    void onArmReady()
    {
        if (isPluginMessageThread())
        {
            waitForEvents();
            return;
        }

        // A host's loop drives the plug-in now: it must not find the descriptor ready again.
        disarm();
        scheduleRearmCheck();
    }

    /** The look whether the plug-in's thread is back, on the message thread of the host's loop. A
        timer of the core's own, stopped when the owner goes: a one-off timer still pending when the
        plug-in is unloaded would never be deleted. */
    class RearmTimer final : public juce::Timer
    {
    public:
        explicit RearmTimer (Core& c) : core (c) {}
        ~RearmTimer() override { stopTimer(); }

    private:
        void timerCallback() override
        {
            stopTimer();

            if (const auto self = core.weak_from_this().lock())
                self->rearmCheck();
        }

        Core& core;
    };

    void scheduleRearmCheck()
    {
        if (! closed.load())
            rearmTimer.startTimer (rearmCheckMs);
    }

    void rearmCheck()
    {
        if (closed.load() || armed.load())
            return;

        if (isPluginMessageThread())
            arm();
        else
            scheduleRearmCheck();
    }

    void waitForEvents()
    {
        auto* thread = juce::Thread::getCurrentThread();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (closed)
                return;

            // JUCE keeps one plug-in thread object and stops and starts it; its stop request wakes
            // the wait, so that whoever stops it never waits for the poll() below.
            if (listenedThread != thread)
            {
                if (listenedThread != nullptr)
                    listenedThread->removeListener (this);

                thread->addListener (this);
                listenedThread = thread;
            }
        }

        if (thread->threadShouldExit())
            return;

        std::vector<pollfd> fds;
        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (fd != armFd)
                fds.push_back ({ fd, POLLIN, 0 });

        fds.push_back ({ wakeFd, POLLIN, 0 });

        ++waits;
        waiting = true;
        ::poll (fds.data(), static_cast<nfds_t> (fds.size()), maxWaitMs);
        waiting = false;
        drainEventFd (wakeFd);
    }

    void exitSignalSent() override { signalEventFd (wakeFd); }

    // A descriptor added while the thread waits (an X connection opened elsewhere) joins the next wait.
    void fdCallbacksChanged() override { signalEventFd (wakeFd); }

    const int maxWaitMs;
    const int armFd = makeEventFd();
    const int wakeFd = makeEventFd();
    bool registered = false;
    std::atomic<bool> armed { false }, closed { false }, waiting { false };
    std::atomic<int> waits { 0 };
    std::mutex mutex;
    juce::Thread* listenedThread = nullptr;
    RearmTimer rearmTimer { *this };
};

MessageThreadSleeper::MessageThreadSleeper() : MessageThreadSleeper (defaultMaxWaitMs)
{
}

MessageThreadSleeper::MessageThreadSleeper (int maxWaitMs) : core (std::make_shared<Core> (maxWaitMs))
{
    core->open();
}

MessageThreadSleeper::~MessageThreadSleeper()
{
    core->close();
}

bool MessageThreadSleeper::isPluginMessageThread()
{
    auto* thread = juce::Thread::getCurrentThread();
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    return thread != nullptr && thread->getThreadName() == pluginThreadName && messageManager != nullptr
        && messageManager->isThisTheMessageThread();
}

int MessageThreadSleeper::getWaitCount() const noexcept
{
    return core->getWaitCount();
}

bool MessageThreadSleeper::isWaiting() const noexcept
{
    return core->isWaiting();
}

bool MessageThreadSleeper::isArmed() const noexcept
{
    return core->isArmed();
}

} // namespace velt::core
