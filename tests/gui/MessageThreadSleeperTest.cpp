// The plug-in client's own message thread with the sleeper: it rests in poll() while nothing
// happens, still dispatches messages and timers itself, stops at once when asked, and hands the
// loop to a host (LV2's idle calls, VST3's run loop) and takes it back without a host loop ever
// spinning on the sleeper's descriptor. JUCE's own thread class and host-side loop helpers run here
// exactly as the plug-in client runs them.
#include <gtest/gtest.h> // before X11's headers and their macros

// JUCE's plug-in client sees its X window system class this way, and so does its thread class.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "core/processor/MessageThreadSleeper.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <poll.h>

namespace velt::test
{
namespace
{
using core::MessageThreadSleeper;

/** So long that only an event can end a rest within a test's patience. */
constexpr int restMs = 60000;
constexpr int patienceMs = 5000;

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = patienceMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

/** The thread a message posted now runs on, or null when none ran it within the test's patience. */
struct Delivery
{
    std::atomic<bool> ran { false };
    std::atomic<std::thread::id> thread {};
};

std::shared_ptr<Delivery> post()
{
    auto delivery = std::make_shared<Delivery>();
    juce::MessageManager::callAsync ([delivery] {
        delivery->thread = std::this_thread::get_id();
        delivery->ran = true;
    });
    return delivery;
}

/** What a host does with the plug-in's event loop while it drives it: LV2 calls the idle
    function, VST3 polls the plug-in's descriptors and hands over each one that is ready. */
struct HostLoop
{
    const char* name;
    std::function<void()> takeOver;
    std::function<void()> dispatch;
    std::function<void()> giveBack;
};

std::vector<pollfd> pluginDescriptors()
{
    std::vector<pollfd> fds;
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        fds.push_back ({ fd, POLLIN, 0 });
    return fds;
}

/** How many of the plug-in's descriptors a host's poll() finds ready within `ms`. */
int readyDescriptors (int ms)
{
    auto fds = pluginDescriptors();
    return ::poll (fds.data(), static_cast<nfds_t> (fds.size()), ms);
}

/** JUCE's plug-in thread is the message thread of this whole program, as in a plug-in binary: the
    program has one, since it ends JUCE's message dispatch for good when it goes. */
class PluginMessageThread : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { thread.emplace(); }

    static void TearDownTestSuite()
    {
        thread.reset();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    PluginMessageThread() { sleeper = std::make_unique<MessageThreadSleeper> (restMs); }

    ~PluginMessageThread() override
    {
        sleeper.reset();
        lv2Loop.reset();

        if (! pluginThread().isRunning())
            pluginThread().start();
    }

    static juce::MessageThread& pluginThread() { return **thread; }

    bool restsSoon() { return waitUntil ([this] { return sleeper->isArmed() && sleeper->isWaiting(); }); }

    static inline std::optional<juce::SharedResourcePointer<juce::MessageThread>> thread;
    std::unique_ptr<MessageThreadSleeper> sleeper;
    std::optional<juce::HostDrivenEventLoop> lv2Loop;
};

TEST_F (PluginMessageThread, RestsWhileNothingHappensAndWakesForAMessage)
{
    ASSERT_TRUE (restsSoon());
    const int waits = sleeper->getWaitCount();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_LE (sleeper->getWaitCount() - waits, 1) << "the thread went round its loop while nothing happened";

    const auto delivery = post();
    ASSERT_TRUE (waitUntil ([&] { return delivery->ran.load(); }));
    EXPECT_NE (delivery->thread.load(), std::this_thread::get_id());
    EXPECT_TRUE (restsSoon());
}

TEST_F (PluginMessageThread, RunsTimersAtTheirRate)
{
    struct Counter final : juce::Timer
    {
        std::atomic<int> calls { 0 };
        void timerCallback() override { ++calls; }
    };

    Counter timer;
    juce::MessageManager::callAsync ([&] { timer.startTimer (10); });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([&] { return timer.calls >= 20; }));

    // Twenty calls of a 10 ms timer: far fewer than the thread's patience would allow a timer that
    // only the rest's end delivered.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);

    const auto stopped = post();
    juce::MessageManager::callAsync ([&] { timer.stopTimer(); });
    ASSERT_TRUE (waitUntil ([&] { return stopped->ran.load(); }));
    ASSERT_TRUE (waitUntil ([&] { return ! timer.isTimerRunning(); }));
}

TEST_F (PluginMessageThread, StopsAtOnceWhileResting)
{
    ASSERT_TRUE (restsSoon());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    pluginThread().stop();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "the stop waited for the rest to end";
    EXPECT_FALSE (pluginThread().isRunning());

    pluginThread().start();
    EXPECT_TRUE (restsSoon());
}

TEST_F (PluginMessageThread, HostLoopsTakeTheLoopOverWithoutSpinningAndGiveItBack)
{
    const HostLoop hosts[] = {
        { "LV2 idle calls",
          [&] { lv2Loop.emplace(); },
          [&] { lv2Loop->processPendingEvents(); },
          [&] { lv2Loop.reset(); } },
        { "VST3 run loop",
          [&] {
              pluginThread().stop();
              juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
          },
          [&] {
              auto fds = pluginDescriptors();
              ::poll (fds.data(), static_cast<nfds_t> (fds.size()), 100);
              for (const auto& fd : fds)
                  if (fd.revents != 0)
                      juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd.fd);
          },
          [&] { pluginThread().start(); } },
    };

    for (const auto& host : hosts)
    {
        SCOPED_TRACE (host.name);
        ASSERT_TRUE (restsSoon());

        host.takeOver();
        EXPECT_FALSE (pluginThread().isRunning());

        const auto delivery = post();
        for (int i = 0; i < 3 && ! delivery->ran; ++i)
            host.dispatch(); // returns: the host's loop does not stay in the sleeper

        ASSERT_TRUE (delivery->ran.load());
        EXPECT_EQ (delivery->thread.load(), std::this_thread::get_id());
        EXPECT_FALSE (sleeper->isArmed());
        // The host's loop, polling the plug-in's descriptors and dispatching what is ready, rests
        // rather than finding the sleeper's descriptor ready again: over 1.2 s it wakes only for
        // the sleeper's own look every 500 ms at whether to rest again (a timer, so a message), not
        // the thousands of times a descriptor that stays ready would wake it.
        int wakeups = 0;
        const auto end = juce::Time::getMillisecondCounterHiRes() + 1200.0;
        for (double now; (now = juce::Time::getMillisecondCounterHiRes()) < end;)
        {
            if (readyDescriptors ((int) (end - now) + 1) > 0)
            {
                ++wakeups;
                host.dispatch();
            }
        }
        EXPECT_LE (wakeups, 6) << "the host's loop would spin on a descriptor that stays ready";
        EXPECT_FALSE (sleeper->isArmed()) << "the host's poll() would find the sleeper ready with nothing to do";

        host.giveBack();
        EXPECT_TRUE (pluginThread().isRunning());
        EXPECT_TRUE (restsSoon()) << "the plug-in's thread did not come back to rest";

        const auto afterwards = post();
        ASSERT_TRUE (waitUntil ([&] { return afterwards->ran.load(); }));
        EXPECT_NE (afterwards->thread.load(), std::this_thread::get_id());
    }
}

TEST_F (PluginMessageThread, WithoutTheSleeperTheThreadGoesOnDispatching)
{
    ASSERT_TRUE (restsSoon());
    sleeper.reset();

    const auto delivery = post();
    ASSERT_TRUE (waitUntil ([&] { return delivery->ran.load(); }));
    EXPECT_NE (delivery->thread.load(), std::this_thread::get_id());

    sleeper = std::make_unique<MessageThreadSleeper> (restMs);
    EXPECT_TRUE (restsSoon());
}

} // namespace
} // namespace velt::test
