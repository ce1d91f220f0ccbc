// The freeze watchdog, driven by a test clock, with a thread that the test stalls on purpose.
#include "ProgramRun.h"
#include "core/diagnostics/Diagnostics.h"
#include "core/diagnostics/StackCapture.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

using velt::core::Diagnostics;

namespace
{
// Milliseconds shared by the tests of the process, read by the watchdog thread and moved on by the
// test thread, hence atomic. It only goes forward, so a heartbeat stamped earlier is not left
// ahead of it by a later test.
std::atomic<std::uint64_t> testNow { 1000000 };

// A plain function without context, because setClockForTesting() is handed a function pointer.
// That is why the time lives in a global and not in the fixture.
std::uint64_t testClock() noexcept
{
    return testNow.load();
}

/** The function the stalled thread hangs in; its name must show up in the stacks and the dump. */
extern "C" [[gnu::noinline]] void velt_watchdog_test_stalled_ui_thread (const std::atomic<bool>* release)
{
    // Spins without calling into the C library, so the innermost frame is this function itself.
    // The test of the frame order looks for its name in the first line of the stack.
    while (! release->load())
        asm volatile ("pause" ::: "memory");
}

/** Holds every signal blocked, for `blockedMs` or (when negative) until released, and stays in
    here until released. */
extern "C" [[gnu::noipa]] void velt_watchdog_test_signals_blocked (const std::atomic<bool>* release, int blockedMs)
{
    // The old mask is kept so that the thread gets back exactly what it had, including signals
    // that were blocked before the call.
    sigset_t all, previous;
    sigfillset (&all);
    ::pthread_sigmask (SIG_BLOCK, &all, &previous);
    // For a negative `blockedMs` this lies in the past, which does no harm: the loop tests the
    // sign first and then waits for `release` alone.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (blockedMs);

    while (! release->load() && (blockedMs < 0 || std::chrono::steady_clock::now() < until))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);

    // Stays in this function after the mask is restored, so its name is on the stack whether the
    // report looks before or after the 600 ms are over.
    while (! release->load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** A child that shares its parent's memory and keeps the parent waiting, uninterruptibly, for
    600 ms: the kind of wait in which a thread cannot be stopped. */
[[gnu::no_sanitize_address]] int keepTheParentWaiting (void*)
{
    // Raw system calls, because this runs in the parent's memory on a borrowed stack. SYS_exit
    // ends the child alone, with no exit handlers and no flushing of the stdio buffers it shares
    // with the parent.
    timespec pause { 0, 600000000 };
    ::syscall (SYS_nanosleep, &pause, nullptr);
    ::syscall (SYS_exit, 0);
    // Not reached, as SYS_exit does not return; it is here because clone() takes a function that
    // returns int.
    return 0;
}

/** Calls itself `depth` times, then stalls like the UI thread. */
extern "C" [[gnu::noipa]] void velt_watchdog_test_recurse (const std::atomic<bool>* release, int depth)
{
    // Depth 60 gives 61 frames of this function, for the depths 60 down to 0, with the stalled
    // function as the innermost frame on top of them.
    if (depth == 0)
        velt_watchdog_test_stalled_ui_thread (release);
    else
        velt_watchdog_test_recurse (release, depth - 1);

    asm volatile ("" ::: "memory"); // no tail call: every level keeps its frame
}

/** A thread that hangs in `body` until it is released; its id is known once this is constructed. */
class HangingThread
{
public:
    // The lambda keeps its own copy of `body`, so the caller's function object may go away. It
    // also holds `this`, so the object has to stay where it is while the thread runs.
    explicit HangingThread (std::function<void (const std::atomic<bool>*)> body)
        : thread ([this, body]
                  {
                      // Published before `body` starts, since `body` does not return until the
                      // release and the constructor is waiting for the id.
                      id = (pid_t) ::gettid();
                      body (&released);
                  })
    {
        // Zero can serve as "not started yet" because no thread that calls gettid() gets 0 back.
        while (id.load() == 0)
            std::this_thread::yield();
    }

    // Joins as well, so a test that leaves early through a failed assertion does not destroy a
    // joinable std::thread, which would terminate the process. `body` therefore has to return once
    // the flag is set.
    ~HangingThread() { release(); }

    void release()
    {
        // May be called twice: tests release by hand as soon as the report is written, and the
        // destructor then finds the thread no longer joinable.
        released = true;
        if (thread.joinable())
            thread.join();
    }

    pid_t getId() const { return id.load(); }

private:
    std::atomic<bool> released { false };
    std::atomic<pid_t> id { 0 };
    // Declared last on purpose: members are initialised in this order, and the new thread uses
    // `released` and `id` straight away.
    std::thread thread;
};

// Cuts the bracketed prefix off a log line at the first "] ", so a later "] " inside the message
// stays. A line without one gives an empty string, which matches no prefix the tests look for.
juce::String messageOf (const juce::String& line)
{
    return line.fromFirstOccurrenceOf ("] ", false, false);
}

/** A diagnostics object of its own, with the test clock and quick checks. */
class WatchdogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Numbers the tests within the process, giving "Watchdog1", "Watchdog2" and so on. Tests
        // count log messages and dump files by this name, so what an earlier test wrote must not
        // be counted again.
        static int instance = 0;
        name = "Watchdog" + juce::String (++instance);
        // Set before any processor exists, so the watchdog starts out on the test clock. With
        // these values a heartbeat 5000 ms old is still accepted and one 6000 ms old is reported.
        diagnostics.setClockForTesting (&testClock, { 2, 5000, 30000 });
    }

    void TearDown() override
    {
        // Stops the watchdog whatever number of processors a test left behind, also after a failed
        // assertion. A test that closed its last processor itself finds the loop empty.
        while (diagnostics.getLiveProcessors() > 0)
            diagnostics.processorDestroyed();
    }

    // Returns only after the watchdog has completed a look, so a test does not move the clock
    // before the thread is up. The assertion leaves this helper alone; it marks the test as failed
    // but does not end it.
    void start()
    {
        diagnostics.processorCreated (name);
        ASSERT_TRUE (waitForChecks (1));
    }

    /** Waits until the watchdog has looked `count` more times. */
    bool waitForChecks (std::uint64_t count)
    {
        // Relative to the count at the moment of the call, so checks made earlier do not satisfy
        // the wait.
        const auto target = diagnostics.getWatchdogChecks() + count;
        // The limit is real time, at least 20 s, and has nothing to do with the test clock, which
        // stands still during the wait.
        for (int waited = 0; waited < 20000; ++waited)
        {
            if (diagnostics.getWatchdogChecks() >= target)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    /** Moves the test clock on in steps of a second, letting the watchdog look at each. */
    void advance (std::uint64_t milliseconds)
    {
        // Small steps make the reported age predictable: with a limit of 5000 the first step
        // beyond it is 6000. One big jump would be seen as a single age.
        for (std::uint64_t moved = 0; moved < milliseconds; moved += 1000)
        {
            // The last step is cut to what is left, so 2500 would move the clock by 1000, 1000 and
            // 500.
            testNow += std::min<std::uint64_t> (1000, milliseconds - moved);
            // Two checks, because the first to be counted may have read the clock before this
            // step. With the second, at least one whole check lies after it.
            ASSERT_TRUE (waitForChecks (2));
        }
    }

    juce::StringArray logLines() { return logLinesOf (diagnostics); }
    juce::StringArray messagesStartingWith (const juce::String& prefix) { return messagesOf (diagnostics, prefix); }
    bool waitForMessage (const juce::String& prefix, int count = 1) { return waitForMessageOf (diagnostics, prefix, count); }

    // Static and given the object, so that tests which run a second or a local Diagnostics read
    // its log in the same way. The file is read afresh on each call, and a missing file gives no
    // lines.
    static juce::StringArray logLinesOf (const Diagnostics& d)
    {
        juce::StringArray lines;
        lines.addLines (juce::File (d.getLogPath()).loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // Returns the messages without their prefix and in log order, so the index of an entry tells
    // which report it belongs to.
    static juce::StringArray messagesOf (const Diagnostics& d, const juce::String& prefix)
    {
        juce::StringArray found;
        for (const auto& line : logLinesOf (d))
            if (messageOf (line).startsWith (prefix))
                found.add (messageOf (line));
        return found;
    }

    // `count` is the total in the log, not the number of new messages: to wait for a second report
    // a test has to pass 2, as the first one's message is still there. The waiting is in real
    // time.
    static bool waitForMessageOf (const Diagnostics& d, const juce::String& prefix, int count = 1)
    {
        for (int waited = 0; waited < 30000; waited += 5)
        {
            if (messagesOf (d, prefix).size() >= count)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    /** The report's stack sections by thread id, with their lines, and the id of the thread that
        wrote the report. */
    struct Report
    {
        std::map<long, juce::StringArray> sections;
        // Stays -1 until a freeze line is found, a value that matches no thread id.
        long watchdogId = -1;

        // The "(none)" keeps a thread that the report left out apart from one whose section is
        // there but empty, and it shows up readably in a failed expectation.
        juce::String stackOf (long id) const { return sections.count (id) ? sections.at (id).joinIntoString ("\n") : "(none)"; }
    };

    // Reads the log line by line with `current` as the open section, or -1 between sections. If a
    // log holds several reports, a later section for the same thread replaces the earlier one.
    static Report reportOf (const Diagnostics& d)
    {
        Report report;
        long current = -1;

        for (const auto& line : logLinesOf (d))
        {
            const auto message = messageOf (line);

            // The id comes from the "[t…]" part of the whole line, which messageOf() has already
            // cut from `message`. The thread that logs the freeze is the one that writes the
            // report.
            if (message.startsWith ("!!! FREEZE DETECTED"))
                report.watchdogId = line.fromFirstOccurrenceOf ("[t", false, false).upToFirstOccurrenceOf ("]", false, false).trim().getLargeIntValue();

            // The number is parsed up to the first character that is not a digit, so text after
            // the id in the heading does not matter.
            if (message.startsWith ("--- Stack Thread "))
            {
                current = message.fromFirstOccurrenceOf ("Thread ", false, false).getLargeIntValue();
                report.sections[current] = {};
            }
            else if (message.startsWith ("    ") && current >= 0)
                report.sections[current].add (message);
            else
                current = -1;
        }

        return report;
    }

    juce::String name;
    Diagnostics diagnostics;
};
} // namespace

TEST_F (WatchdogTest, ReportsOnlyALongStallWithAnOpenEditorAndAtMostEvery30Seconds)
{
    // `reportedAges` lists the UI age expected in each report, in order. An empty list means that
    // the case must stay silent.
    struct Case
    {
        const char* what;
        bool editorOpen;
        bool uiBeat;
        std::uint64_t stallMs;
        std::vector<std::uint64_t> reportedAges;
    };

    // The third and fourth cases enclose the limit: 5000 ms is not yet a freeze, 6000 ms is. The
    // last one outlasts the 30000 ms gap three times and still expects one report, because the
    // heartbeat has not moved in between.
    const Case cases[] = {
        { "no editor", false, true, 60000, {} },
        { "no UI heartbeat yet", true, false, 60000, {} },
        { "a short stall", true, true, 5000, {} },
        { "a 6 s stall", true, true, 6000, { 6000 } },
        { "a 95 s stall", true, true, 95000, { 6000 } },
    };

    for (const auto& c : cases)
    {
        // A fresh object for each case, so no heartbeat, open editor or earlier report carries
        // over to the next.
        Diagnostics local;
        local.setClockForTesting (&testClock, { 2, 5000, 30000 });
        // The position in the table makes the name unique, for example "Watchdog1-3" for the
        // fourth case.
        const juce::String caseName = name + "-" + juce::String (&c - cases);
        local.processorCreated (caseName);

        // The fixture's waitForChecks() watches `diagnostics`, which has no running watchdog here,
        // so the local object needs a wait of its own.
        const auto waitChecks = [&local] (std::uint64_t count)
        {
            const auto target = local.getWatchdogChecks() + count;
            for (int waited = 0; waited < 20000 && local.getWatchdogChecks() < target; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return local.getWatchdogChecks() >= target;
        };

        ASSERT_TRUE (waitChecks (1)) << c.what;

        if (c.editorOpen)
            local.editorOpened();

        // Audio beats 2000 ms before the UI, so the two ages in the message differ and a mix-up
        // would show: a UI age of 6000 goes with an audio age of 8000.
        local.beatAudio();
        testNow += 2000;
        if (c.uiBeat)
            local.beatUi();

        // The clock stands still until two checks have passed, so the age seen at each step is an
        // exact multiple of 1000.
        for (std::uint64_t moved = 0; moved < c.stallMs; moved += 1000)
        {
            testNow += 1000;
            ASSERT_TRUE (waitChecks (2)) << c.what;
        }

        juce::StringArray lines;
        lines.addLines (juce::File (local.getLogPath()).loadFileAsString());
        std::vector<std::uint64_t> ages;

        for (const auto& line : lines)
        {
            const auto message = messageOf (line);
            if (! message.startsWith ("!!! FREEZE DETECTED"))
                continue;

            const auto age = (std::uint64_t) message.fromFirstOccurrenceOf ("seit ", false, false).getLargeIntValue();
            ages.push_back (age);
            // Compares the complete text. The editor count can be fixed at 1 because a case
            // without an open editor expects no report at all.
            EXPECT_EQ (message, "!!! FREEZE DETECTED: UI-Thread seit " + juce::String (age)
                                    + " ms ohne Herzschlag (Audio vor " + juce::String (age + 2000) + " ms, Editoren 1)");
        }

        // Comparing the whole list checks the number of reports as well as their ages, so a
        // repeated report fails too.
        EXPECT_EQ (ages, c.reportedAges) << c.what;
        local.processorDestroyed();
    }
}

TEST_F (WatchdogTest, TheReportHoldsTheStackOfEveryOtherThreadAndADebuggableMinidump)
{
    start();

    HangingThread stalled (&velt_watchdog_test_stalled_ui_thread);
    const auto stalledId = stalled.getId();

    diagnostics.editorOpened();
    diagnostics.beatUi();
    diagnostics.beatAudio();
    // Taken once the watchdog and the stalled thread both exist and before the clock moves, so it
    // holds exactly the threads the report should find, the test's own thread included.
    const auto threadsBefore = velt::core::StackCapture::listThreads();
    advance (6000);
    ASSERT_TRUE (waitForMessage ("!!! Freeze-Daten geschrieben"));

    // Only after the closing message, when the stacks have been taken; earlier, the thread could
    // have left the function whose name is looked for.
    stalled.release();

    const auto report = reportOf (diagnostics);
    auto sections = report.sections;
    const auto watchdogId = report.watchdogId;

    // The watchdog's own id is known only from the log, so it is taken out of the list afterwards.
    std::set<long> expected;
    for (const auto id : threadsBefore)
        if (id != watchdogId)
            expected.insert (id);

    std::set<long> reported;
    for (const auto& [id, frames] : sections)
    {
        reported.insert (id);
        // At least one line even for a thread whose stack could not be taken, since its section
        // then holds a note in place of the frames.
        EXPECT_GE (frames.size(), 1) << id;
        EXPECT_LE (frames.size(), 40) << id;
    }

    EXPECT_EQ (reported, expected);
    ASSERT_TRUE (sections.count (stalledId));
    EXPECT_TRUE (sections[stalledId].joinIntoString ("\n").contains ("velt_watchdog_test_stalled_ui_thread"))
        << sections[stalledId].joinIntoString ("\n");

    // The dump, next to the log, opened by a standard debugger.
    const auto dumpLines = messagesStartingWith ("Minidump: ");
    // Exactly one, because the stall was reported once.
    ASSERT_EQ (dumpLines.size(), 1);
    const juce::File dump (dumpLines[0].fromFirstOccurrenceOf ("Minidump: ", false, false));
    EXPECT_EQ (dump.getParentDirectory().getFullPathName().toStdString(), diagnostics.getDiagDir());
    EXPECT_TRUE (dump.getFileName().startsWith ("freeze-" + name + "-" + juce::String (::getpid()) + "-"));
    EXPECT_EQ (dump.getFileExtension(), ".dmp");

    // It holds raw stack memory: for its owner's eyes only.
    struct stat status {};
    ASSERT_EQ (::stat (dump.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so any extra bit fails the comparison.
    EXPECT_EQ (status.st_mode & 07777, 0600u);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (dump.loadFileAsData (bytes));
    // More than the 32 bytes of a minidump header, so there is content behind the "MDMP"
    // signature.
    ASSERT_GT (bytes.getSize(), 32u);
    EXPECT_EQ (std::memcmp (bytes.getData(), "MDMP", 4), 0);

    // Needs lldb on the path. In batch mode it prints each command before its output, and the
    // thread count below uses those lines as its marks.
    const auto lldb = velt::test::ProgramRun::of ({ "lldb", "--batch", "--core", dump.getFullPathName(), "-o", "thread list",
                                                    "-o", "thread backtrace all" });
    ASSERT_EQ (lldb.exitCode, 0) << lldb.output;
    const auto& output = lldb.output;

    EXPECT_TRUE (output.contains ("velt_watchdog_test_stalled_ui_thread")) << output;
    EXPECT_TRUE (output.contains ("tid = " + juce::String (stalledId))) << output;
    int threadsListed = 0;
    // Looks only between the two echoed commands, because the backtraces have "thread #" headings
    // too and would count each thread twice. The selected thread carries a leading star.
    for (const auto& line : juce::StringArray::fromLines (output.fromFirstOccurrenceOf ("thread list", false, false)
                                                              .upToFirstOccurrenceOf ("thread backtrace all", false, false)))
        threadsListed += line.trimStart().startsWith ("thread #") || line.trimStart().startsWith ("* thread #") ? 1 : 0;
    // The dump has to hold the same threads as the log: all that were listed except the watchdog.
    EXPECT_EQ (threadsListed, (int) expected.size()) << output;
}

TEST_F (WatchdogTest, TwoProcessorsShareOneWatchdogThatTheLastOneStops)
{
    start();
    // A second processor of the same name on the same object; the single "watchdog started"
    // message below shows that it did not bring a second thread.
    diagnostics.processorCreated (name);
    EXPECT_TRUE (diagnostics.isWatchdogRunning());

    diagnostics.processorDestroyed();
    EXPECT_TRUE (diagnostics.isWatchdogRunning());
    // The thread must still be checking, not merely be marked as running.
    EXPECT_TRUE (waitForChecks (2));

    diagnostics.processorDestroyed();
    // Checked right after the call returns, with no waiting: the last processorDestroyed() has to
    // end the thread before it comes back.
    EXPECT_FALSE (diagnostics.isWatchdogRunning());
    EXPECT_EQ (messagesStartingWith ("watchdog started").size(), 1);
    EXPECT_EQ (messagesStartingWith ("watchdog stopped").size(), 1);

    // A new processor starts a new watchdog.
    start();
    EXPECT_TRUE (diagnostics.isWatchdogRunning());
    EXPECT_EQ (messagesStartingWith ("watchdog started").size(), 2);
}

// Each round begins with one processor, takes one away and adds one at the same time. Either order
// must end with one: created first the count goes 1, 2, 1; destroyed first it goes 1, 0, 1 and the
// watchdog has to come up again.
TEST_F (WatchdogTest, AProcessorCreatedWhileTheLastIsDestroyedKeepsTheWatchdog)
{
    diagnostics.processorCreated (name);

    // Which call wins is up to the scheduler, so the race is run many times to meet different
    // interleavings.
    for (int round = 0; round < 200; ++round)
    {
        std::thread closing ([this] { diagnostics.processorDestroyed(); });
        diagnostics.processorCreated (name);
        closing.join();

        ASSERT_EQ (diagnostics.getLiveProcessors(), 1) << round;
        ASSERT_TRUE (diagnostics.isWatchdogRunning()) << round;
    }
}

TEST_F (WatchdogTest, ClosingTheLastInstanceDuringAReportEndsTheThreadAfterIt)
{
    start();
    diagnostics.editorOpened();
    diagnostics.beatUi();
    // One jump and no advance(), which would wait for further checks. The aim is to close the
    // instance as soon as the first line of the report appears, while the rest is still being
    // written.
    testNow += 6000;
    ASSERT_TRUE (waitForMessage ("!!! FREEZE DETECTED"));

    diagnostics.processorDestroyed();
    EXPECT_FALSE (diagnostics.isWatchdogRunning());

    const auto lines = logLines();
    // Minus one means not found. Since `stopped` must be greater than `written` and that at least
    // 0, the last two expectations prove both lines exist and in which order.
    int written = -1, stopped = -1;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (messageOf (lines[i]) == "!!! Freeze-Daten geschrieben")
            written = i;
        if (messageOf (lines[i]) == "watchdog stopped")
            stopped = i;
    }

    EXPECT_GE (written, 0);
    EXPECT_GT (stopped, written);
}

TEST_F (WatchdogTest, TheHostsSignalHandlersStayAsTheyAreAndNoSignalReachesItsThreads)
{
    // Static, because a signal handler has to be a lambda without captures. It is atomic since the
    // signal could arrive on any thread of the process.
    static std::atomic<int> delivered { 0 };
    struct sigaction hostAction {};
    hostAction.sa_handler = [] (int) { ++delivered; };
    sigemptyset (&hostAction.sa_mask);

    // The size is worked out at run time, as SIGRTMIN and SIGRTMAX are not constants in the C
    // library. The old actions are kept to be put back at the end.
    std::vector<struct sigaction> originals ((size_t) (SIGRTMAX - SIGRTMIN + 1));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        ASSERT_EQ (::sigaction (signal, &hostAction, &originals[(size_t) (signal - SIGRTMIN)]), 0);

    // Started after the handlers are in place, so a handler installed by the watchdog would
    // replace the test's own and be noticed below.
    start();
    diagnostics.editorOpened();
    diagnostics.beatUi();
    advance (6000);
    ASSERT_TRUE (waitForMessage ("!!! Freeze-Daten geschrieben"));

    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    {
        // A null new action makes sigaction() a pure query. Each signal is checked before its
        // original action is restored.
        struct sigaction seen {};
        ASSERT_EQ (::sigaction (signal, nullptr, &seen), 0);
        EXPECT_EQ (seen.sa_handler, hostAction.sa_handler) << signal;
        ::sigaction (signal, &originals[(size_t) (signal - SIGRTMIN)], nullptr);
    }

    EXPECT_EQ (delivered.load(), 0);
}

TEST_F (WatchdogTest, ThreadsThatBlockSignalsOrCannotStopNeitherHoldUpTheReportNorEndTheHost)
{
    start();

    std::atomic<bool> release { false };
    std::atomic<pid_t> blockedForAWhile { 0 }, blockedForGood { 0 }, waiting { 0 };
    std::atomic<int> interruptedPolls { 0 }, interruptedSleeps { 0 }, interruptedEpollWaits { 0 };
    std::atomic<pid_t> epollWaiting { 0 };

    std::vector<std::thread> threads;
    // Releases and joins the threads when an assertion leaves the test early, since destroying a
    // joinable std::thread would end the process. It is declared after `threads`, so it is
    // destroyed first and finds them still alive.
    struct ReleaseAtEnd
    {
        std::atomic<bool>& release;
        std::vector<std::thread>& threads;

        ~ReleaseAtEnd()
        {
            release = true;
            // After a normal run the threads are joined already and this loop does nothing.
            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
        }
    } releaseAtEnd { release, threads };

    // One thread lets signals in again after 600 ms, the other holds them until the release, so a
    // signal left pending on either would have a chance to be delivered while the test still
    // watches.
    threads.emplace_back ([&] { blockedForAWhile = (pid_t) ::gettid(); velt_watchdog_test_signals_blocked (&release, 600); });
    threads.emplace_back ([&] { blockedForGood = (pid_t) ::gettid(); velt_watchdog_test_signals_blocked (&release, -1); });
    threads.emplace_back ([&]
                          {
                              // The child's stack. CLONE_VFORK holds this thread until the child
                              // has exited, so the buffer outlives its use.
                              std::vector<char> childStack (64 * 1024);
                              // Has to come before clone(): afterwards this thread is held for 600
                              // ms, and the main thread needs the id to go on.
                              waiting = (pid_t) ::gettid();
                              // Gets the end of the buffer because the stack grows downwards.
                              // CLONE_VM shares the memory, and SIGCHLD lets waitpid() collect the
                              // child in the usual way.
                              const int child = ::clone (&keepTheParentWaiting, childStack.data() + childStack.size(),
                                                         CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
                              if (child > 0)
                                  ::waitpid (child, nullptr, 0);
                          });

    // Host threads asleep in calls that any signal cuts short, SA_RESTART or not; epoll_wait
    // even returns EINTR when the thread is merely stopped and continued.
    threads.emplace_back ([&]
                          {
                              epollWaiting = (pid_t) ::gettid();
                              // Nothing is registered with it, so epoll_wait() can only time out
                              // with 0 or fail. The timeout of 50 ms lets the loop notice the
                              // release.
                              const int epoll = ::epoll_create1 (EPOLL_CLOEXEC);
                              epoll_event event {};
                              while (! release.load())
                                  if (::epoll_wait (epoll, &event, 1, 50) < 0 && errno == EINTR)
                                      ++interruptedEpollWaits;
                              ::close (epoll);
                          });
    threads.emplace_back ([&]
                          {
                              // Polling no descriptors is a plain 50 ms sleep, which leaves EINTR
                              // as the sign that something disturbed it.
                              while (! release.load())
                                  if (::poll (nullptr, 0, 50) < 0 && errno == EINTR)
                                      ++interruptedPolls;
                          });
    threads.emplace_back ([&]
                          {
                              while (! release.load())
                              {
                                  // 50000000 ns are 50 ms, as in the two loops above.
                                  timespec pause { 0, 50000000 };
                                  if (::nanosleep (&pause, nullptr) != 0 && errno == EINTR)
                                      ++interruptedSleeps;
                              }
                          });

    // The threads that poll and sleep publish no id, as only their counters are looked at, not
    // their stacks.
    while (blockedForAWhile.load() == 0 || blockedForGood.load() == 0 || waiting.load() == 0 || epollWaiting.load() == 0)
        std::this_thread::yield();

    // One more thread is already traced by another program, as under a debugger.
    std::atomic<pid_t> traced { 0 };
    // A thread can have one tracer at a time, so this one must be out of the watchdog's reach for
    // as long as the other process stays attached.
    threads.emplace_back ([&]
                          {
                              traced = (pid_t) ::gettid();
                              while (! release.load())
                                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
                          });
    while (traced.load() == 0)
        std::this_thread::yield();

    // Two one-way channels: `attached` carries the child's result to the test, `finish` carries
    // the permission to start and, by closing, the signal to end.
    int attached[2] = { -1, -1 }, finish[2] = { -1, -1 };
    ASSERT_EQ (::pipe (attached), 0);
    ASSERT_EQ (::pipe (finish), 0);
    const pid_t debugger = ::fork();

    // After a fork only the calling thread exists in the child, and locks of the others may be
    // held for good, so it keeps to plain system calls and _exit(). It first closes its copy of
    // the write end, or its last read would not see the pipe close.
    if (debugger == 0)
    {
        // Attaches once it may (the first byte), stays attached until the pipe closes.
        ::close (finish[1]);
        char byte = 0;
        // Waits for the parent, which has to name this process as its permitted tracer before the
        // attach can succeed under Yama.
        [[maybe_unused]] const auto allowed = ::read (finish[0], &byte, 1);
        // PTRACE_SEIZE attaches without stopping the thread, unlike PTRACE_ATTACH, so the traced
        // thread runs on normally.
        const char ok = ::syscall (SYS_ptrace, PTRACE_SEIZE, traced.load(), 0, 0) == 0 ? 1 : 0;
        [[maybe_unused]] const auto sent = ::write (attached[1], &ok, 1);
        // Blocks until the parent closes its end and read() returns 0. The tracing lasts exactly
        // as long, since it ends with the tracer.
        [[maybe_unused]] const auto ended = ::read (finish[0], &byte, 1);
        ::_exit (0);
    }

    ASSERT_GT (debugger, 0);
    ::prctl (PR_SET_PTRACER, (unsigned long) debugger, 0, 0, 0); // where Yama asks for it
    ::close (finish[0]);
    // Sends a single zero byte; its value does not matter, only that the child's first read
    // returns.
    ASSERT_EQ (::write (finish[1], "", 1), 1);
    char debuggerAttached = 0;
    // Holds the test until the attach has been tried, so the freeze is not provoked before the
    // thread is really traced.
    ASSERT_EQ (::read (attached[0], &debuggerAttached, 1), 1);
    ASSERT_EQ (debuggerAttached, 1);

    // The stall starts only now that each thread is in its special state. The steps are short in
    // real time, because the report has to meet the waiting thread within its 600 ms.
    diagnostics.editorOpened();
    diagnostics.beatUi();
    advance (6000);
    ASSERT_TRUE (waitForMessage ("!!! Freeze-Daten geschrieben"));

    // Long after the first thread lets signals in again and the waiting one runs on, the host is
    // still here and nothing of the report reached it.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    release = true;
    for (auto& thread : threads)
        thread.join();

    ::close (finish[1]);
    ::close (attached[0]);
    ::close (attached[1]);
    ::waitpid (debugger, nullptr, 0);

    // Checked after the joins, when the counters are final. A single interrupted call would mean
    // that the host noticed the capture.
    EXPECT_EQ (interruptedPolls.load(), 0);
    EXPECT_EQ (interruptedSleeps.load(), 0);
    EXPECT_EQ (interruptedEpollWaits.load(), 0);

    const auto report = reportOf (diagnostics);
    // Blocking signals must not cost a thread its stack: both frames are expected although one of
    // the threads lets nothing in until the release.
    EXPECT_TRUE (report.stackOf (blockedForAWhile).contains ("velt_watchdog_test_signals_blocked")) << report.stackOf (blockedForAWhile);
    EXPECT_TRUE (report.stackOf (blockedForGood).contains ("velt_watchdog_test_signals_blocked")) << report.stackOf (blockedForGood);
    EXPECT_TRUE (report.stackOf (epollWaiting).contains ("epoll_wait")) << report.stackOf (epollWaiting);
    // Compares the complete section, so the note must stand alone with no frames. The two notes
    // differ: this thread did not stop in time, the traced one gave no access.
    EXPECT_EQ (report.stackOf (waiting), "    (nicht erfasst: hielt nicht rechtzeitig an)");
    EXPECT_EQ (report.stackOf (traced), "    (nicht erfasst: kein Zugriff)");
}

TEST_F (WatchdogTest, TwoCopiesOfThePluginInOneHostReportAtOnceAndBothSeeEveryStack)
{
    // Each plug-in of the family carries its own diagnostics: two objects stand for two copies.
    Diagnostics other;
    other.setClockForTesting (&testClock, { 2, 5000, 30000 });
    other.processorCreated (name + "-copy");
    start();

    HangingThread stalled (&velt_watchdog_test_stalled_ui_thread);
    const auto stalledId = stalled.getId();

    // Both get their heartbeat at the same clock time, so they pass the limit at the same step and
    // their reports overlap.
    for (auto* copy : { &diagnostics, &other })
    {
        copy->editorOpened();
        copy->beatUi();
    }

    advance (6000);
    ASSERT_TRUE (waitForMessageOf (diagnostics, "!!! Freeze-Daten geschrieben"));
    // advance() waits for the checks of `diagnostics` only, so the other copy may be behind and is
    // waited for by its own log.
    ASSERT_TRUE (waitForMessageOf (other, "!!! Freeze-Daten geschrieben"));
    stalled.release();
    other.processorDestroyed();

    for (const auto* copy : { &diagnostics, &other })
    {
        const auto report = reportOf (*copy);
        EXPECT_TRUE (report.stackOf (stalledId).contains ("velt_watchdog_test_stalled_ui_thread")) << report.stackOf (stalledId);

        // With one tracer allowed per thread, the copies have to give way to each other. Not one
        // thread may be noted as missed in either report.
        for (const auto& [id, lines] : report.sections)
            EXPECT_FALSE (lines.joinIntoString ("\n").contains ("nicht erfasst")) << id;
    }
}

TEST_F (WatchdogTest, AStackListsTheCallersInOrderAndIsCutAfter40Frames)
{
    start();

    // Stack from the inside out: the stalled function, 61 recursion frames, then the start of the
    // thread. That is well over 40, so the cut falls within the recursion.
    HangingThread deep ([] (const std::atomic<bool>* release) { velt_watchdog_test_recurse (release, 60); });
    const auto deepId = deep.getId();

    diagnostics.editorOpened();
    diagnostics.beatUi();
    advance (6000);
    ASSERT_TRUE (waitForMessage ("!!! Freeze-Daten geschrieben"));
    deep.release();

    const auto report = reportOf (diagnostics);
    ASSERT_TRUE (report.sections.count (deepId));
    const auto& lines = report.sections.at (deepId);
    ASSERT_EQ (lines.size(), 40) << report.stackOf (deepId);
    // The innermost frame comes first; the 39 lines after it are all recursion, so the cut drops
    // the outermost callers.
    EXPECT_TRUE (lines[0].contains ("velt_watchdog_test_stalled_ui_thread")) << report.stackOf (deepId);

    for (int i = 1; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].contains ("velt_watchdog_test_recurse")) << i << "\n" << report.stackOf (deepId);
}

TEST_F (WatchdogTest, WhereTheSystemForbidsPtraceTheReportStillCompletesWithoutStacks)
{
    // A sandbox filter stays for the life of a process, so each case runs in a child process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // `action` is what the filter answers to a ptrace call: an error for the caller, or the end of
    // its process.
    struct Case
    {
        const char* what;
        std::uint32_t action;
    };

    const Case cases[] = {
        { "ptrace fails with EPERM", SECCOMP_RET_ERRNO | EPERM },
        { "ptrace ends the calling process", SECCOMP_RET_KILL_PROCESS },
    };

    for (const auto& c : cases)
    {
        // Runs in the child process only and leaves it through _exit(). The code tells the
        // failures apart: 2 no filter, 3 no report, 4 too slow, 5 wrong content.
        const auto reportsWithoutStacks = [this, &c]
        {
            // Loads the call number and compares it. For ptrace the jump is 0, to the line with
            // `c.action`; for other calls it is 1, which skips to the line that allows them.
            sock_filter filter[] = {
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_ptrace, 0, 1),
                BPF_STMT (BPF_RET | BPF_K, c.action),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program { (unsigned short) std::size (filter), filter };

            // Without privileges a filter is accepted only after PR_SET_NO_NEW_PRIVS. TSYNC puts
            // it on all threads that exist already; the watchdog, started afterwards, inherits it.
            if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
                || ::syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
                ::_exit (2);

            start();
            diagnostics.editorOpened();
            diagnostics.beatUi();
            const auto began = std::chrono::steady_clock::now();
            testNow += 6000;

            if (! waitForMessage ("!!! Freeze-Daten geschrieben"))
                ::_exit (3);

            // Measured in real time and tighter than the 30 s of waitForMessage(), so a report
            // that arrives after long waiting still fails.
            if (std::chrono::steady_clock::now() - began > std::chrono::seconds (15))
                ::_exit (4);

            const auto report = reportOf (diagnostics);
            // Starts from "there are sections", as the loop below would otherwise accept an empty
            // report.
            bool allDenied = ! report.sections.empty();
            for (const auto& [id, lines] : report.sections)
                allDenied = allDenied && lines.joinIntoString ("\n") == "    (nicht erfasst: kein Zugriff)";

            // No exit handlers: the leak checker of a sanitizer build needs ptrace too.
            ::_exit (allDenied && messagesStartingWith ("Minidump: ").size() == 1 ? 0 : 5);
        };

        // ExitedWithCode (0) needs a regular exit. If the ptrace call were made in the host
        // process itself, the second case would end it by a signal and fail here.
        EXPECT_EXIT (reportsWithoutStacks(), ::testing::ExitedWithCode (0), "") << c.what;
    }
}

namespace
{
/** A clock that moves on 100 ms with every reading from the watchdog, followed at once by
    heartbeats at the new time, as on a busy machine where the audio or UI thread beats between
    the watchdog's reads. */
Diagnostics* racedDiagnostics = nullptr;
// Separate switches, so that audio can race while the UI stands still. With both off the clock
// behaves like testClock().
std::atomic<bool> raceUi { false }, raceAudio { false };

std::uint64_t racingClock() noexcept
{
    // The heartbeats are stamped from this same clock, so the guard keeps their readings from
    // moving the time again and from recursing.
    static thread_local bool inside = false;
    // The reading from before the move is what the caller gets. If it reads 1000000, the beats
    // that follow are stamped 1000100, so a beat fetched afterwards is 100 ms newer than the
    // caller's "now", and an unsigned subtraction would wrap to a huge age.
    const auto now = testNow.load();

    if (inside || racedDiagnostics == nullptr || ! (raceUi || raceAudio))
        return now;

    inside = true;
    testNow += 100;
    if (raceUi)
        racedDiagnostics->beatUi();
    if (raceAudio)
        racedDiagnostics->beatAudio();
    inside = false;
    return now;
}
} // namespace

TEST_F (WatchdogTest, AHeartbeatThatLandsRightAfterTheClockIsReadIsNeverOlderThanTheClock)
{
    struct Case
    {
        const char* what;
        bool uiRaces;
    };

    const Case cases[] = {
        { "UI and audio beat right after every clock reading", true },
        { "audio beats right after every clock reading while the UI stands", false },
    };

    for (const auto& c : cases)
    {
        Diagnostics local;
        // Set before the watchdog starts and cleared after it has ended, because the pointer
        // itself is not atomic.
        racedDiagnostics = &local;
        local.setClockForTesting (&racingClock, { 2, 5000, 30000 });
        local.processorCreated (name + "-" + juce::String (&c - cases));
        local.editorOpened();
        // These first beats come while the switches are off, so both carry the same time and the
        // clock does not move.
        local.beatUi();
        local.beatAudio();

        // From here on the clock moves without the test's help, by 100 ms for each reading the
        // watchdog makes.
        raceUi = c.uiRaces;
        raceAudio = true;

        // 100 readings move the clock on by 10 s: a standing UI is reported within them.
        if (c.uiRaces)
        {
            // If the racing beats were ignored, 100 checks would amount to at least 10 s of
            // standing UI, twice the limit, so silence over this span means something.
            const auto checks = local.getWatchdogChecks();
            for (int waited = 0; waited < 20000 && local.getWatchdogChecks() < checks + 100; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            EXPECT_GE (local.getWatchdogChecks(), checks + 100) << c.what << ": the watchdog did not check";
        }
        else
        {
            EXPECT_TRUE (waitForMessageOf (local, "!!! Freeze-Daten geschrieben")) << c.what;
        }

        // Ends the watchdog first, so no reading of the clock is under way when the switches and
        // the pointer are reset.
        local.processorDestroyed();
        raceUi = raceAudio = false;
        racedDiagnostics = nullptr;

        const auto reports = messagesOf (local, "!!! FREEZE DETECTED");
        ASSERT_EQ (reports.size(), c.uiRaces ? 0 : 1) << c.what << "\n" << reports.joinIntoString ("\n");

        for (const auto& report : reports)
        {
            const auto uiAge = report.fromFirstOccurrenceOf ("seit ", false, false).getLargeIntValue();
            const auto audioAge = report.fromFirstOccurrenceOf ("Audio vor ", false, false).getLargeIntValue();
            // Readings come 100 ms apart, so ages run 5000, which is not yet a freeze, then 5100.
            // The upper bound leaves room for one more reading.
            EXPECT_GT (uiAge, 5000) << report;
            EXPECT_LE (uiAge, 5200) << report;
            // Audio beats after every reading, so its age is at most one step. A beat newer than
            // the clock reading must not come out negative or wrapped.
            EXPECT_GE (audioAge, 0) << report;
            EXPECT_LE (audioAge, 100) << report;
        }
    }
}

namespace
{
/** The freeze dumps in a folder, by file name. */
std::set<juce::String> dumpsIn (const juce::File& folder)
{
    // A set, so the order in which the folder is listed plays no part in comparisons. The pattern
    // leaves out names that go on after ".dmp", such as "….dmp.part".
    std::set<juce::String> names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "freeze-*.dmp"))
        names.insert (file.getFileName());
    return names;
}

/** Moves the test clock on in steps of a second, letting a watchdog look at each. */
bool advanceWith (const Diagnostics& d, std::uint64_t milliseconds)
{
    // The same stepping as the fixture's advance(), but for any object and with a result, so the
    // caller can add which case failed.
    for (std::uint64_t moved = 0; moved < milliseconds; moved += 1000)
    {
        testNow += std::min<std::uint64_t> (1000, milliseconds - moved);
        const auto target = d.getWatchdogChecks() + 2;
        for (int waited = 0; waited < 20000 && d.getWatchdogChecks() < target; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Looks again, because the loop above ends both on success and when its time is up.
        if (d.getWatchdogChecks() < target)
            return false;
    }
    return true;
}

/** Points HOME somewhere else for the lifetime of the object. */
class ScopedHome
{
public:
    // HOME has to be set, as its value is copied into a string. The change holds for the whole
    // process, so it must be in place before the code that looks HOME up.
    explicit ScopedHome (const juce::File& folder) : previous (::getenv ("HOME"))
    {
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { ::setenv ("HOME", previous.c_str(), 1); }

private:
    std::string previous;
};
} // namespace

TEST_F (WatchdogTest, AStallGivesOneReportAndOneDumpHoweverLongItLasts)
{
    start();
    diagnostics.editorOpened();
    diagnostics.beatUi();
    diagnostics.beatAudio();
    const auto folder = juce::File (diagnostics.getDiagDir());
    // The folder is shared with other tests and earlier runs, so only dumps with this test's name
    // and process id count.
    const auto ours = [&]
    {
        std::set<juce::String> names;
        for (const auto& dump : dumpsIn (folder))
            if (dump.startsWith ("freeze-" + name + "-" + juce::String (::getpid()) + "-"))
                names.insert (dump);
        return names;
    };

    // The UI heartbeat stays where it is for ten times the shortest gap between two reports.
    advance (10 * 30000 + 6000);
    ASSERT_TRUE (waitForMessage ("!!! Freeze-Daten geschrieben"));
    EXPECT_EQ (messagesStartingWith ("!!! FREEZE DETECTED").size(), 1);
    EXPECT_EQ (messagesStartingWith ("Minidump: ").size(), 1);
    EXPECT_EQ (ours().size(), 1u);

    // Once the UI thread has beaten again, its next stall is a new one, with a report of its own.
    diagnostics.beatUi();
    // 4000 ms after the new heartbeat is below the limit, so the count must still be 1; the next
    // 2000 ms bring the age to 6000.
    advance (4000);
    EXPECT_EQ (messagesStartingWith ("!!! FREEZE DETECTED").size(), 1);
    advance (2000);
    ASSERT_TRUE (waitForMessage ("!!! Freeze-Daten geschrieben", 2));
    EXPECT_EQ (messagesStartingWith ("!!! FREEZE DETECTED").size(), 2);
    EXPECT_EQ (ours().size(), 2u);
}

TEST_F (WatchdogTest, TheDiagFolderKeepsTheNewestDumpsWithinTheirNumberAndBytes)
{
    struct Case
    {
        const char* what;
        Diagnostics::DumpLimits limits;
        std::vector<int> keptStalls; ///< of the three stalls reported, whose dumps are kept
    };

    // 1ull << 40 bytes is far more than the dumps reach, so only the number counts in the first
    // two cases. In the last, a single byte is allowed and the newest dump is kept even so.
    const Case cases[] = {
        { "two dumps", { 2, 1ull << 40 }, { 2, 3 } },
        { "three dumps", { 3, 1ull << 40 }, { 1, 2, 3 } },
        { "fewer bytes than one dump holds", { 5, 1 }, { 3 } },
    };

    for (const auto& c : cases)
    {
        // createTempFile() only picks an unused path here; the folders are made by
        // createDirectory() below, parents included.
        const auto home = juce::File::createTempFile ("home");
        const ScopedHome scopedHome (home);
        const auto folder = home.getChildFile (".config/Velt Audio/diag");
        ASSERT_TRUE (folder.createDirectory()) << c.what;

        // What an earlier host left: an older dump of another plug-in of the family, its log, a
        // dump it did not finish, and a file of someone else's.
        const auto older = folder.getChildFile ("freeze-VeltMeter-1-5.dmp");
        ASSERT_TRUE (older.replaceWithText (juce::String::repeatedString ("x", 1000))) << c.what;
        // An hour back, so it is clearly the oldest. Even the limit of three has no room for it
        // beside the three new dumps.
        older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        // None of these is a finished dump, so the clearing up must leave them alone, whatever the
        // limits.
        const juce::StringArray others { "VeltMeter-1.log", "freeze-VeltMeter-1-6.dmp.part", "notes.txt" };
        for (const auto& other : others)
            ASSERT_TRUE (folder.getChildFile (other).replaceWithText ("x")) << c.what;

        // Created once HOME points to the temporary folder. The fixture's own `diagnostics` stays
        // unused, as it was made before that.
        Diagnostics local;
        local.setClockForTesting (&testClock, { 2, 5000, 30000 });
        local.setDumpLimitsForTesting (c.limits);
        local.processorCreated (name + "-" + juce::String (&c - cases));
        local.editorOpened();

        // Three stalls, each long enough for a report, with the UI thread running in between.
        for (int stall = 1; stall <= 3; ++stall)
        {
            local.beatUi();
            // 31 s per stall keeps the reports further apart than the 30 s gap: they fall at 6, 37
            // and 68 s after the first heartbeat.
            ASSERT_TRUE (advanceWith (local, 31000)) << c.what;
            ASSERT_TRUE (waitForMessageOf (local, "!!! Freeze-Daten geschrieben", stall)) << c.what;
        }

        // Ends the watchdog thread, so the folder no longer changes while it is compared.
        local.processorDestroyed();

        // The log still names all three dumps, including those deleted since, so it serves to find
        // out which file belongs to which stall.
        const auto named = messagesOf (local, "Minidump: ");
        ASSERT_EQ (named.size(), 3) << c.what;
        std::set<juce::String> expected;
        for (const auto stall : c.keptStalls)
        {
            // Stalls are counted from 1, the list from 0.
            const juce::File dump (named[stall - 1].fromFirstOccurrenceOf ("Minidump: ", false, false));
            expected.insert (dump.getFileName());
        }

        // Compares the whole folder, so the older dump must be gone and no dump beyond the
        // expected ones may be left.
        EXPECT_EQ (dumpsIn (folder), expected) << c.what;

        for (const auto& other : others)
            EXPECT_TRUE (folder.getChildFile (other).existsAsFile()) << c.what << ": " << other;

        home.deleteRecursively();
    }
}

TEST (StackCapture, AHelperEndedWhileItHasAFileOpenLeavesNoDescriptorInTheHost)
{
    // A pipe nobody writes to: whoever reads it waits until it is killed.
    int pipeEnds[2] = { -1, -1 };
    ASSERT_EQ (::pipe2 (pipeEnds, O_CLOEXEC), 0);
    struct stat pipeStatus {};
    // Device and inode identify the pipe whatever number a descriptor to it has.
    ASSERT_EQ (::fstat (pipeEnds[0], &pipeStatus), 0);

    // Counts the descriptors of this process that lead to the pipe. Should the folder not open,
    // the loop does not run and the count is 0.
    const auto descriptorsOnThePipe = [&]
    {
        int count = 0;
        DIR* descriptors = ::opendir ("/proc/self/fd");
        while (const dirent* entry = descriptors != nullptr ? ::readdir (descriptors) : nullptr)
        {
            struct stat status {};
            // Flags of 0 follow the link in /proc/self/fd, so the status is that of the open
            // object and not of the link.
            const bool onThePipe = ::fstatat (::dirfd (descriptors), entry->d_name, &status, 0) == 0
                                   && status.st_ino == pipeStatus.st_ino
                                   && status.st_dev == pipeStatus.st_dev;
            count += onThePipe ? 1 : 0;
        }
        if (descriptors != nullptr)
            ::closedir (descriptors);
        return count;
    };
    // Two when all is well, as both ends of a pipe share one inode. A descriptor left behind would
    // make it three.
    const int before = descriptorsOnThePipe();

    HangingThread target (&velt_watchdog_test_stalled_ui_thread);

    // The capture runs on a thread of its own, which alone carries the filter, and so does the
    // helper it starts. The helper opens its files in /proc with the plain open call (the C
    // library uses openat); its first open is answered with the pipe, which it then reads until
    // its time is up and it is killed.
    std::atomic<int> listener { -1 };
    std::vector<velt::core::CapturedThread> captured;
    std::thread capturing ([&]
                           {
                               // Same shape as a plain block list, but SECCOMP_RET_USER_NOTIF
                               // holds the calling thread inside open() until the listener answers
                               // it.
                               sock_filter filter[] = {
                                   BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
                                   BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 1),
                                   BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
                                   BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                               };
                               sock_fprog program { (unsigned short) std::size (filter), filter };

                               if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
                               {
                                   listener = -2;
                                   return;
                               }

                               // No TSYNC here, so the other threads, among them the one that has
                               // to answer, keep running without the filter.
                               const int fd = (int) ::syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                               SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
                               // Published before the capture starts, as the capture depends on
                               // the main thread answering the held call.
                               listener = fd >= 0 ? fd : -2;

                               if (fd >= 0)
                                   captured = velt::core::StackCapture::capture ({ target.getId() }, 200);
                           });

    while (listener.load() == -1)
        std::this_thread::yield();

    bool answered = false;

    if (listener.load() >= 0)
    {
        pollfd waiting { listener.load(), POLLIN, 0 };

        // Bounded, so that a capture that makes no such call leaves `answered` false instead of
        // blocking the test.
        if (::poll (&waiting, 1, 30000) == 1)
        {
            // Zeroed, because the kernel refuses a request structure that holds other values.
            seccomp_notif request {};

            if (::ioctl (listener.load(), SECCOMP_IOCTL_NOTIF_RECV, &request) == 0)
            {
                seccomp_notif_addfd pipeInstead {};
                pipeInstead.id = request.id;
                // Installs the descriptor in the caller and completes its open() with that number
                // in one step, so no second answer is needed. If the helper shared the host's
                // descriptor table, the pipe would appear there as well.
                pipeInstead.flags = SECCOMP_ADDFD_FLAG_SEND;
                pipeInstead.srcfd = (__u32) pipeEnds[0];
                answered = ::ioctl (listener.load(), SECCOMP_IOCTL_NOTIF_ADDFD, &pipeInstead) >= 0;
            }
        }
    }

    // After this join `captured` may be read without a lock, and the listener has no one left to
    // serve.
    capturing.join();
    if (listener.load() >= 0)
        ::close (listener.load());

    // Without the answer the helper did not have the pipe open, and the descriptor count would
    // prove nothing.
    ASSERT_TRUE (answered);
    ASSERT_EQ (captured.size(), 1u);
    // Shows that the helper really was cut short while reading, which is the situation the last
    // check is about.
    EXPECT_NE (captured[0].outcome, velt::core::CapturedThread::Outcome::captured);
    EXPECT_EQ (descriptorsOnThePipe(), before);

    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
