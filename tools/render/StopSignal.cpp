#include "StopSignal.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace velt::render
{

namespace
{
std::atomic<int> stopRequest { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "written from a signal handler");

extern "C" void requestStop (int signal)
{
    int none = 0;
    stopRequest.compare_exchange_strong (none, signal);
}
} // namespace

void StopSignal::install()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // SIGHUP: a closed terminal or a dropped ssh session. A signal that was ignored when the run
    // started stays ignored: nohup ignores hang-ups, a shell's background jobs ignore Ctrl-C.
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current {};
        if (::sigaction (signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction (signal, &action, nullptr);
    }

    // A file-size limit (ulimit -f) would end the process with the temporary file left behind:
    // ignored, the write that crosses it fails with EFBIG and the render fails as on a full disk.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    ::sigaction (SIGXFSZ, &ignore, nullptr);
}

int StopSignal::received() noexcept
{
    return stopRequest.load (std::memory_order_relaxed);
}

void StopSignal::throwIfReceived()
{
    if (received() != 0)
        throw RenderStopped ("stopped");
}

const char* StopSignal::nameOf (int signal) noexcept
{
    switch (signal)
    {
        case SIGINT: return "Ctrl-C";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

StopSignal::Deferral::Deferral() noexcept
{
    sigset_t stops;
    sigemptyset (&stops);
    sigaddset (&stops, SIGINT);
    sigaddset (&stops, SIGTERM);
    sigaddset (&stops, SIGHUP);
    held = ::pthread_sigmask (SIG_BLOCK, &stops, &previous) == 0;
}

StopSignal::Deferral::~Deferral()
{
    if (held)
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

} // namespace velt::render
