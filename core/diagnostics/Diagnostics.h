#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velt::core
{

struct CapturedThread;

/** The process-wide diagnostics object: one log file per host process, the heartbeats and counters
    that the freeze watchdog watches, and the watchdog's start and stop.

    Every failure is silent: when no log can be opened, log() does nothing and everything else keeps
    working. Nothing here throws. */
class Diagnostics final
{
public:
    /** The object every processor of the process shares, made on first use. It lives as long as
        processors are registered with it (registerProcessor); the last one to go deletes it, so
        that a host that unloads the plug-in gets its log file and memory back. Only code that runs
        while a processor lives (its editor, its audio callback) may hold on to the reference. */
    static Diagnostics& get();

    /** Counts a processor in the process-wide object, making that object for the first processor
        (again, after an earlier last one had deleted it), and returns it. */
    static Diagnostics& registerProcessor (const juce::String& name);
    /** Uncounts a processor; the last one stops the watchdog and deletes the process-wide object. */
    static void unregisterProcessor();

    /** A separate instance, for tests; production code uses get(). */
    Diagnostics() = default;
    ~Diagnostics();

    /** The freeze watchdog's timing. */
    struct WatchdogTiming
    {
        std::uint64_t checkIntervalMs = 1000; ///< how often the watchdog wakes up
        std::uint64_t freezeAfterMs = 5000;   ///< UI heartbeat age that counts as a freeze
        std::uint64_t reportGapMs = 30000;    ///< minimum time between two reports
    };

    /** Milliseconds of a monotonic clock. */
    using Clock = std::uint64_t (*)() noexcept;

    /** Replaces the clock and the timing, for tests; call before the first processor. */
    void setClockForTesting (Clock clock, WatchdogTiming timing) noexcept;

    /** How many freeze dumps the diagnostics folder keeps, of every plug-in and process that
        writes there. A dump is several megabytes of stack memory; without a bound, a host that
        stalls again and again would fill the disk. */
    struct DumpLimits
    {
        int maxDumps = 5;                             ///< dumps kept; the oldest go first
        std::uint64_t maxBytes = 64ull * 1024 * 1024; ///< their bytes together, the newest aside
    };

    /** Replaces the dump limits, for tests; call before the first processor. */
    void setDumpLimitsForTesting (DumpLimits limits) noexcept;

    /** printf-style message, written as one line with time and thread id. Lines longer than
        maxMessageLength characters are cut. Any thread; no heap allocation. */
    void log (const char* fmt, ...) noexcept __attribute__ ((format (printf, 2, 3)));

    /** Counts a processor; the first one names and opens the log, and starts the watchdog. */
    void processorCreated (const juce::String& name);
    /** Uncounts a processor; the last one stops the watchdog. */
    void processorDestroyed();

    void beatAudio() noexcept { audioBeatMs.store (clock(), std::memory_order_relaxed); }
    void beatUi() noexcept { uiBeatMs.store (clock(), std::memory_order_relaxed); }
    int editorOpened() noexcept { return ++openEditors; }
    int editorClosed() noexcept { return --openEditors; }

    std::uint64_t getAudioBeatMs() const noexcept { return audioBeatMs.load (std::memory_order_relaxed); }
    std::uint64_t getUiBeatMs() const noexcept { return uiBeatMs.load (std::memory_order_relaxed); }
    int getOpenEditors() const noexcept { return openEditors.load(); }
    int getLiveProcessors() const noexcept { return liveProcessors.load(); }

    /** Full path of the log file; empty while no log has been opened or none could be. */
    std::string getLogPath() const;
    /** The diagnostics folder, where freeze dumps go too; empty when it is unusable. */
    std::string getDiagDir() const;
    bool isLogOpen() const;

    bool isWatchdogRunning();
    /** How many times the watchdog has woken up and looked, since it was started. */
    std::uint64_t getWatchdogChecks() const noexcept { return watchdogChecks.load(); }

    /** Milliseconds of a monotonic clock since boot; never 0 once the machine has run 1 ms. */
    static std::uint64_t tickCountMs() noexcept;

    static constexpr int maxMessageLength = 511;
    static constexpr long rollOverBytes = 8388608;

private:
    void openLog (const juce::String& name);
    /** Writes one formatted line, flushes and applies the roll-over. Caller holds logMutex. */
    void writeLineLocked (const char* message) noexcept;

    void startWatchdog();
    void stopWatchdog (bool evenWithProcessors);
    void watchdogLoop();
    void writeFreezeReport (std::uint64_t uiAgeMs, std::uint64_t audioAgeMs);
    void writeStack (const CapturedThread& thread);
    void writeMinidump (const std::vector<CapturedThread>& threads);
    void removeOldDumps (const std::string& folder, const std::string& newest) const;

    mutable std::mutex logMutex;
    std::FILE* file = nullptr;
    std::string pluginName;
    std::string logPath;
    std::string diagDir;
    std::atomic<std::uint64_t> uiBeatMs { 0 };
    std::atomic<std::uint64_t> audioBeatMs { 0 };
    std::atomic<int> openEditors { 0 };
    std::atomic<int> liveProcessors { 0 };
    std::mutex threadMutex;
    std::thread watchdogThread;
    std::mutex stopMutex;
    std::condition_variable stopEvent;
    bool stopRequested = false;

    Clock clock = &tickCountMs;
    WatchdogTiming timing;
    DumpLimits dumpLimits;
    std::atomic<std::uint64_t> watchdogChecks { 0 };

    JUCE_DECLARE_NON_COPYABLE (Diagnostics)
};

} // namespace velt::core
