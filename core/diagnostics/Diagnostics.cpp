#include "core/diagnostics/Diagnostics.h"

#include "core/diagnostics/MinidumpWriter.h"
#include "core/diagnostics/PrivateFile.h"
#include "core/diagnostics/StackCapture.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <ctime>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace velt::core
{

namespace
{
bool makeFolder (const std::string& path)
{
    return ::mkdir (path.c_str(), 0755) == 0 || errno == EEXIST;
}

/** The diagnostics folder holds logs and dumps with stack memory: its owner's alone. A folder an
    earlier version created readable for everyone is closed too. */
void makePrivateFolder (const std::string& path)
{
    if (::mkdir (path.c_str(), 0700) != 0 && errno == EEXIST)
        ::chmod (path.c_str(), 0700);
}

/** How long ago a heartbeat was, at `now`. A beat that landed after `now` was read is 0 ms old. */
std::uint64_t ageOf (std::uint64_t beat, std::uint64_t now) noexcept
{
    return now > beat ? now - beat : 0;
}

// The process-wide object, and the processors registered with it. The pointer is read without the
// lock by get(), which runs while a registered processor keeps the object alive.
constinit std::mutex processWideMutex;
std::atomic<Diagnostics*> processWide { nullptr };
int registeredProcessors = 0;

/** The process-wide object, made when there is none. Called with processWideMutex held. */
Diagnostics& existingOrNew()
{
    auto* diagnostics = processWide.load();

    if (diagnostics == nullptr)
    {
        diagnostics = new Diagnostics();
        processWide.store (diagnostics, std::memory_order_release);
    }

    return *diagnostics;
}
} // namespace

Diagnostics& Diagnostics::get()
{
    if (auto* existing = processWide.load (std::memory_order_acquire))
        return *existing;

    const std::lock_guard<std::mutex> lock (processWideMutex);
    return existingOrNew();
}

Diagnostics& Diagnostics::registerProcessor (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (processWideMutex);
    auto& diagnostics = existingOrNew();
    ++registeredProcessors;
    diagnostics.processorCreated (name);
    return diagnostics;
}

void Diagnostics::unregisterProcessor()
{
    std::unique_ptr<Diagnostics> last;

    {
        const std::lock_guard<std::mutex> lock (processWideMutex);
        auto* diagnostics = processWide.load();

        if (diagnostics == nullptr || registeredProcessors == 0)
            return;

        if (--registeredProcessors > 0)
        {
            diagnostics->processorDestroyed();
            return;
        }

        processWide.store (nullptr, std::memory_order_release);
        last.reset (diagnostics);
    }

    // Out of the lock: the watchdog may be finishing a report, and a processor made meanwhile
    // starts on an object of its own rather than waiting for it.
    last->processorDestroyed();
}

Diagnostics::~Diagnostics()
{
    stopWatchdog (true);

    const std::lock_guard<std::mutex> lock (logMutex);

    if (file != nullptr)
        std::fclose (file);

    file = nullptr;
}

std::uint64_t Diagnostics::tickCountMs() noexcept
{
    timespec ts {};
    ::clock_gettime (CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t> (ts.tv_sec) * 1000u + static_cast<std::uint64_t> (ts.tv_nsec / 1000000);
}

void Diagnostics::processorCreated (const juce::String& name)
{
    {
        const std::lock_guard<std::mutex> lock (logMutex);

        if (pluginName.empty())
            openLog (name);
    }

    ++liveProcessors;
    startWatchdog();
}

void Diagnostics::processorDestroyed()
{
    if (--liveProcessors == 0)
        stopWatchdog (false);
}

void Diagnostics::openLog (const juce::String& name)
{
    pluginName = name.toStdString();

    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getFullPathName()
                             .toStdString();

    // The longest name we build below must still fit a path.
    if (appData.empty() || appData.front() != '/' || appData.size() + pluginName.size() + 64 >= PATH_MAX)
        return;

    const auto vendorDir = appData + "/Velt Audio";
    const auto diag = vendorDir + "/diag";

    // The application-data folder may not exist yet on a fresh account; a failure shows when the
    // file cannot be opened.
    makeFolder (appData);
    makeFolder (vendorDir);
    makePrivateFolder (diag);

    logPath = diag + "/" + pluginName + "-" + std::to_string (::getpid()) + ".log";
    diagDir = diag;
    file = openPrivateFile (logPath, PrivateFileMode::append);

    writeLineLocked ("=== session start ===");
}

void Diagnostics::log (const char* fmt, ...) noexcept
{
    char message[maxMessageLength + 1];

    va_list args;
    va_start (args, fmt);
    const int written = std::vsnprintf (message, sizeof (message), fmt, args);
    va_end (args);

    if (written < 0)
        message[0] = '\0';

    const std::lock_guard<std::mutex> lock (logMutex);
    writeLineLocked (message);
}

void Diagnostics::writeLineLocked (const char* message) noexcept
{
    if (file == nullptr)
        return;

    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r (&now.tv_sec, &local);

    std::fprintf (file, "%02d:%02d:%02d.%03d [t%5lu] %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int> (now.tv_nsec / 1000000), static_cast<unsigned long> (::gettid()), message);
    std::fflush (file);

    if (std::ftell (file) > rollOverBytes)
    {
        std::fclose (file);
        file = openPrivateFile (logPath, PrivateFileMode::replace);
    }
}

std::string Diagnostics::getLogPath() const
{
    const std::lock_guard<std::mutex> lock (logMutex);
    return logPath;
}

std::string Diagnostics::getDiagDir() const
{
    const std::lock_guard<std::mutex> lock (logMutex);
    return diagDir;
}

bool Diagnostics::isLogOpen() const
{
    const std::lock_guard<std::mutex> lock (logMutex);
    return file != nullptr;
}

void Diagnostics::setClockForTesting (Clock newClock, WatchdogTiming newTiming) noexcept
{
    clock = newClock;
    timing = newTiming;
}

void Diagnostics::setDumpLimitsForTesting (DumpLimits limits) noexcept
{
    dumpLimits = limits;
}

bool Diagnostics::isWatchdogRunning()
{
    const std::lock_guard<std::mutex> lock (threadMutex);
    return watchdogThread.joinable();
}

void Diagnostics::startWatchdog()
{
    const std::lock_guard<std::mutex> lock (threadMutex);

    if (watchdogThread.joinable())
        return;

    {
        const std::lock_guard<std::mutex> stopLock (stopMutex);
        stopRequested = false;
    }

    watchdogChecks = 0;
    watchdogThread = std::thread ([this] { watchdogLoop(); });
}

void Diagnostics::stopWatchdog (bool evenWithProcessors)
{
    const std::lock_guard<std::mutex> lock (threadMutex);

    // A processor created while the last one was going away keeps the watchdog running.
    if ((! evenWithProcessors && liveProcessors.load() != 0) || ! watchdogThread.joinable())
        return;

    {
        const std::lock_guard<std::mutex> stopLock (stopMutex);
        stopRequested = true;
    }

    stopEvent.notify_all();
    watchdogThread.join();
}

void Diagnostics::watchdogLoop()
{
    log ("watchdog started");
    std::uint64_t lastReportMs = 0;
    // The UI heartbeat that had stopped when the last report was written. One stall is reported
    // once, however long it lasts; a new one starts when the UI thread has beaten again.
    std::uint64_t reportedUiBeat = 0;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> stopLock (stopMutex);

            if (stopEvent.wait_for (stopLock, std::chrono::milliseconds (timing.checkIntervalMs), [this] { return stopRequested; }))
                break;
        }

        // The heartbeats are read before the clock, so that no beat is younger than `now`; one
        // that lands in between still counts as 0 ms old rather than wrapping around.
        const auto uiBeat = uiBeatMs.load (std::memory_order_relaxed);
        const auto audioBeat = audioBeatMs.load (std::memory_order_relaxed);
        const auto now = clock();

        if (openEditors.load() > 0 && uiBeat != 0 && uiBeat != reportedUiBeat
            && ageOf (uiBeat, now) > timing.freezeAfterMs && ageOf (lastReportMs, now) > timing.reportGapMs)
        {
            writeFreezeReport (ageOf (uiBeat, now), ageOf (audioBeat, now));
            lastReportMs = now;
            reportedUiBeat = uiBeat;
        }

        ++watchdogChecks;
    }

    log ("watchdog stopped");
}

void Diagnostics::writeFreezeReport (std::uint64_t uiAgeMs, std::uint64_t audioAgeMs)
{
    log ("!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)",
         static_cast<unsigned long long> (uiAgeMs), static_cast<unsigned long long> (audioAgeMs), openEditors.load());

    auto threads = StackCapture::listThreads();
    threads.erase (std::remove (threads.begin(), threads.end(), static_cast<pid_t> (::gettid())), threads.end());

    // Every thread runs again before the first line is written, so no lock that a thread might
    // hold is taken while it is stopped.
    auto captured = StackCapture::capture (threads);

    for (const auto& thread : captured)
        if (thread.outcome != CapturedThread::Outcome::gone)
            writeStack (thread);

    captured.erase (std::remove_if (captured.begin(), captured.end(),
                                    [] (const CapturedThread& t) { return t.outcome != CapturedThread::Outcome::captured; }),
                    captured.end());
    writeMinidump (captured);
    log ("!!! Freeze-Daten geschrieben");
}

void Diagnostics::writeStack (const CapturedThread& thread)
{
    // Everything is formatted first, so the log is locked only while the lines are written.
    std::vector<std::array<char, 512>> lines ((size_t) thread.numFrames + 1);
    std::snprintf (lines[0].data(), 128, "--- Stack Thread %lu ---", static_cast<unsigned long> (thread.threadId));

    if (thread.outcome != CapturedThread::Outcome::captured)
    {
        lines.emplace_back();
        std::snprintf (lines[1].data(), lines[1].size(), "    %s",
                       thread.outcome == CapturedThread::Outcome::denied ? "(nicht erfasst: kein Zugriff)"
                                                                         : "(nicht erfasst: hielt nicht rechtzeitig an)");
    }

    for (int i = 0; i < thread.numFrames; ++i)
    {
        const auto address = thread.frames[(size_t) i];
        // Return addresses point past the call; look up the call itself.
        const auto lookup = i == 0 ? address : address - 1;
        std::string module = "?";
        Dl_info info {};

        if (::dladdr (reinterpret_cast<void*> (lookup), &info) != 0 && info.dli_fname != nullptr)
        {
            module = info.dli_fname;
            module = module.substr (module.find_last_of ('/') + 1);
        }

        auto& line = lines[(size_t) i + 1];

        if (info.dli_sname != nullptr && info.dli_saddr != nullptr)
        {
            int status = 0;
            char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
            std::snprintf (line.data(), line.size(), "    %-24s %s +0x%llx", module.c_str(),
                           status == 0 && demangled != nullptr ? demangled : info.dli_sname,
                           static_cast<unsigned long long> (address - reinterpret_cast<std::uint64_t> (info.dli_saddr)));
            std::free (demangled);
        }
        else
        {
            std::snprintf (line.data(), line.size(), "    %-24s 0x%llx", module.c_str(), static_cast<unsigned long long> (address));
        }
    }

    const std::lock_guard<std::mutex> lock (logMutex);

    for (const auto& line : lines)
        writeLineLocked (line.data());
}

void Diagnostics::writeMinidump (const std::vector<CapturedThread>& threads)
{
    const auto folder = getDiagDir();

    // Without a usable diagnostics folder there is nowhere to put a dump.
    if (folder.empty())
        return;

    std::string name;
    {
        const std::lock_guard<std::mutex> lock (logMutex);
        name = folder + "/freeze-" + pluginName + "-" + std::to_string (::getpid()) + "-" + std::to_string (clock()) + ".dmp";
    }

    if (MinidumpWriter::write (name, threads))
        removeOldDumps (folder, name);

    log ("Minidump: %s", name.c_str());
}

void Diagnostics::removeOldDumps (const std::string& folder, const std::string& newest) const
{
    struct Dump
    {
        std::string name;
        timespec modified;
        std::uint64_t bytes;
    };

    DIR* directory = ::opendir (folder.c_str());

    if (directory == nullptr)
        return;

    // Every plug-in of the family and every host process writes its dumps here: they share the
    // bound. Anything that is not a freeze dump (logs, a dump still being written) is left alone.
    std::vector<Dump> dumps;
    const auto newestName = newest.substr (newest.find_last_of ('/') + 1);
    const std::string_view prefix = "freeze-", suffix = ".dmp";

    while (const dirent* entry = ::readdir (directory))
    {
        const std::string_view name = entry->d_name;
        const bool named = name.size() > prefix.size() + suffix.size() && name.starts_with (prefix)
                           && name.ends_with (suffix);
        struct stat status {};

        if (named && ::fstatat (::dirfd (directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG (status.st_mode))
            dumps.push_back ({ std::string (name), status.st_mtim, (std::uint64_t) status.st_size });
    }

    // Oldest first; the dump just written counts as the newest whatever the clock says.
    std::sort (dumps.begin(), dumps.end(), [&newestName] (const Dump& a, const Dump& b)
               {
                   if ((a.name == newestName) != (b.name == newestName))
                       return b.name == newestName;
                   if (a.modified.tv_sec != b.modified.tv_sec)
                       return a.modified.tv_sec < b.modified.tv_sec;
                   if (a.modified.tv_nsec != b.modified.tv_nsec)
                       return a.modified.tv_nsec < b.modified.tv_nsec;
                   return a.name < b.name;
               });

    auto count = dumps.size();
    std::uint64_t bytes = 0;

    for (const auto& dump : dumps)
        bytes += dump.bytes;

    const auto maxDumps = static_cast<std::size_t> (std::max (dumpLimits.maxDumps, 1));

    // The newest dump is kept even where it alone is larger than the bound: it is the one the
    // report names.
    for (std::size_t i = 0; i + 1 < dumps.size() && (count > maxDumps || bytes > dumpLimits.maxBytes); ++i)
    {
        // Another process may have removed it already: it is gone either way.
        if (::unlinkat (::dirfd (directory), dumps[i].name.c_str(), 0) == 0 || errno == ENOENT)
        {
            --count;
            bytes -= dumps[i].bytes;
        }
    }

    ::closedir (directory);
}

} // namespace velt::core
