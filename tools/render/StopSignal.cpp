#include "StopSignal.h"

#include <atomic>
#include <csignal>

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
    ::sigaction (SIGINT, &action, nullptr);
    ::sigaction (SIGTERM, &action, nullptr);
    // A closed terminal or a dropped ssh session.
    ::sigaction (SIGHUP, &action, nullptr);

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

} // namespace velt::render
