#include "core/Diagnostics.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <ctime>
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
} // namespace

Diagnostics& Diagnostics::get()
{
    static Diagnostics* const instance = new Diagnostics();
    return *instance;
}

Diagnostics::~Diagnostics()
{
    stopWatchdog();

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
        stopWatchdog();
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
    makeFolder (diag);

    logPath = diag + "/" + pluginName + "-" + std::to_string (::getpid()) + ".log";
    diagDir = diag;
    file = std::fopen (logPath.c_str(), "a");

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
        file = std::fopen (logPath.c_str(), "w");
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

void Diagnostics::startWatchdog()
{
    const std::lock_guard<std::mutex> lock (threadMutex);

    if (watchdogThread.joinable())
        return;

    // The freeze watchdog's thread starts here.
}

void Diagnostics::stopWatchdog()
{
    const std::lock_guard<std::mutex> lock (threadMutex);

    // A processor created while the last one was going away keeps the watchdog running.
    if (liveProcessors.load() != 0 || ! watchdogThread.joinable())
        return;

    watchdogThread.join();
}

} // namespace velt::core
