#include "core/diagnostics/StackCapture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace velt::core
{

namespace
{
enum class SlotState : int
{
    idle,
    requested,
    writing,
    done
};

/** The memory the signal handler writes into: static, prepared before any signal is sent. */
struct CaptureSlot
{
    std::atomic<SlotState> state { SlotState::idle };
    std::atomic<pid_t> target { 0 };
    CapturedThread result;
};

CaptureSlot slot;
std::atomic_flag captureBusy = ATOMIC_FLAG_INIT;
struct sigaction previousAction {};

pid_t currentThreadId() noexcept
{
    return static_cast<pid_t> (::syscall (SYS_gettid));
}

/** Runs on the interrupted thread: only copies into the prepared slot. */
void onCaptureSignal (int, siginfo_t*, void* context) noexcept
{
    const int savedErrno = errno;

    auto expected = SlotState::requested;

    if (slot.target.load() != currentThreadId() || ! slot.state.compare_exchange_strong (expected, SlotState::writing))
    {
        errno = savedErrno;
        return;
    }

    const auto* uc = static_cast<const ucontext_t*> (context);
    const auto& g = uc->uc_mcontext.gregs;
    auto& r = slot.result;

    r.r8 = (std::uint64_t) g[REG_R8];
    r.r9 = (std::uint64_t) g[REG_R9];
    r.r10 = (std::uint64_t) g[REG_R10];
    r.r11 = (std::uint64_t) g[REG_R11];
    r.r12 = (std::uint64_t) g[REG_R12];
    r.r13 = (std::uint64_t) g[REG_R13];
    r.r14 = (std::uint64_t) g[REG_R14];
    r.r15 = (std::uint64_t) g[REG_R15];
    r.rdi = (std::uint64_t) g[REG_RDI];
    r.rsi = (std::uint64_t) g[REG_RSI];
    r.rbp = (std::uint64_t) g[REG_RBP];
    r.rbx = (std::uint64_t) g[REG_RBX];
    r.rdx = (std::uint64_t) g[REG_RDX];
    r.rax = (std::uint64_t) g[REG_RAX];
    r.rcx = (std::uint64_t) g[REG_RCX];
    r.rsp = (std::uint64_t) g[REG_RSP];
    r.rip = (std::uint64_t) g[REG_RIP];
    r.eflags = (std::uint64_t) g[REG_EFL];

    // CSGSFS packs cs, gs and fs into one word, 16 bits each.
    const auto segments = (std::uint64_t) g[REG_CSGSFS];
    r.cs = (std::uint16_t) (segments & 0xffff);
    r.gs = (std::uint16_t) ((segments >> 16) & 0xffff);
    r.fs = (std::uint16_t) ((segments >> 32) & 0xffff);

    r.hasFloatingPoint = uc->uc_mcontext.fpregs != nullptr;
    if (r.hasFloatingPoint)
    {
        std::memcpy (r.floatingPoint.data(), uc->uc_mcontext.fpregs, r.floatingPoint.size());
        r.mxcsr = uc->uc_mcontext.fpregs->mxcsr;
    }

    // Walk this thread's own stack. The walk starts in this handler and passes the signal frame;
    // the interrupted instruction is where the thread really was.
    void* walked[CapturedThread::maxFrames + 8];
    const int count = ::backtrace (walked, CapturedThread::maxFrames + 8);
    int first = 0;

    while (first < count && (std::uint64_t) walked[first] != r.rip)
        ++first;

    r.numFrames = 0;

    if (first == count)
        r.frames[(size_t) r.numFrames++] = r.rip; // the walk lost the signal frame: the instruction alone

    for (int i = first; i < count && r.numFrames < CapturedThread::maxFrames; ++i)
        r.frames[(size_t) r.numFrames++] = (std::uint64_t) walked[i];

    slot.state.store (SlotState::done);
    errno = savedErrno;
}

void sleepMicroseconds (long microseconds) noexcept
{
    timespec pause { 0, microseconds * 1000 };
    ::nanosleep (&pause, nullptr);
}
} // namespace

int StackCapture::signalNumber()
{
    return SIGRTMIN + 9;
}

StackCapture::StackCapture()
{
    if (captureBusy.test_and_set())
        return;

    // The first walk loads the unwinder; do it here rather than inside a signal handler.
    void* warmUp[4];
    ::backtrace (warmUp, 4);

    struct sigaction action {};
    action.sa_sigaction = &onCaptureSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&action.sa_mask);
    installed = ::sigaction (signalNumber(), &action, &previousAction) == 0;

    if (! installed)
        captureBusy.clear();
}

StackCapture::~StackCapture()
{
    if (! installed)
        return;

    // Let a handler that is still writing on some thread finish before the old one comes back.
    for (int waited = 0; slot.state.load() == SlotState::writing && waited < 1000; ++waited)
        sleepMicroseconds (1000);

    slot.state.store (SlotState::idle);
    slot.target.store (0);
    ::sigaction (signalNumber(), &previousAction, nullptr);
    captureBusy.clear();
}

std::vector<pid_t> StackCapture::listThreads()
{
    std::vector<pid_t> threads;

    if (DIR* tasks = ::opendir ("/proc/self/task"))
    {
        while (const dirent* entry = ::readdir (tasks))
        {
            char* end = nullptr;
            const long id = std::strtol (entry->d_name, &end, 10);

            if (end != entry->d_name && *end == '\0' && id > 0)
                threads.push_back (static_cast<pid_t> (id));
        }

        ::closedir (tasks);
    }

    return threads;
}

bool StackCapture::capture (pid_t threadId, CapturedThread& out, int timeoutMs)
{
    if (! installed || threadId == currentThreadId())
        return false;

    const auto finish = [&] (bool answered)
    {
        if (answered)
        {
            out = slot.result;
            out.threadId = threadId;
        }

        slot.target.store (0);
        slot.state.store (SlotState::idle);
        return answered;
    };

    slot.result = {};
    slot.target.store (threadId);
    slot.state.store (SlotState::requested);

    if (::syscall (SYS_tgkill, ::getpid(), threadId, signalNumber()) != 0)
        return finish (false);

    for (int waited = 0; waited < timeoutMs * 10; ++waited)
    {
        if (slot.state.load() == SlotState::done)
            return finish (true);

        sleepMicroseconds (100);
    }

    // No answer yet. Withdraw the request unless the handler has just begun to write, in which
    // case it finishes in moments; a handler that comes later finds nothing to do.
    auto expected = SlotState::requested;

    if (slot.state.compare_exchange_strong (expected, SlotState::idle))
        return finish (false);

    for (int waited = 0; slot.state.load() == SlotState::writing && waited < 1000; ++waited)
        sleepMicroseconds (1000);

    return finish (slot.state.load() == SlotState::done);
}

} // namespace velt::core
