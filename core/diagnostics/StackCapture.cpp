#include "core/diagnostics/StackCapture.h"

#include "core/diagnostics/CallStackWalker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <new>
#include <sys/mman.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace velt::core
{

namespace
{
constexpr int notReached = -1;

/** One thread's slot in the memory shared with the helper. The helper writes `outcome` last. */
struct SharedThread
{
    pid_t threadId = 0;
    std::atomic<int> outcome { notReached };
    user_regs_struct regs {};
    user_fpregs_struct fpregs {};
    bool hasFloatingPoint = false;
    bool registersComplete = true;
    std::uint64_t stackStart = 0;
    std::size_t stackSize = 0;
    std::uint8_t stack[StackCapture::stackBytes + 128];
};

struct SharedHeader
{
    std::atomic<bool> go { false };   ///< set once we may be traced by the helper
    std::atomic<bool> done { false }; ///< set by the helper when it has finished
};

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the flags are shared between two processes");

//==============================================================================
// The helper's side. It is a process of its own that shares our memory, made while other threads
// held whatever locks they held, on a stack of its own and with our thread-local storage (errno
// included) in its reach. So it calls nothing but the kernel, directly, and sanitizers do not
// instrument it (their runtime would run on its behalf).

#define VELT_HELPER_CODE [[gnu::no_sanitize ("address", "undefined")]]

/** A system call without the C library: the result, or minus the error number. */
VELT_HELPER_CODE long rawCall (long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept
{
    long result;
    register long r10 asm ("r10") = d;
    register long r8 asm ("r8") = e;
    register long r9 asm ("r9") = f;
    asm volatile ("syscall"
                  : "=a"(result)
                  : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                  : "rcx", "r11", "memory");
    return result;
}

VELT_HELPER_CODE std::uint64_t monotonicMs() noexcept
{
    timespec now {};
    rawCall (SYS_clock_gettime, CLOCK_MONOTONIC, (long) &now);
    return (std::uint64_t) now.tv_sec * 1000u + (std::uint64_t) now.tv_nsec / 1000000u;
}

VELT_HELPER_CODE void nap (long microseconds) noexcept
{
    timespec pause { 0, microseconds * 1000 };
    rawCall (SYS_nanosleep, (long) &pause, 0);
}

/** Copies another process's memory page by page, stopping at the first page that is not mapped. */
VELT_HELPER_CODE std::size_t copyMemory (pid_t process, std::uint64_t from, std::uint8_t* to, std::size_t maxBytes) noexcept
{
    constexpr std::uint64_t page = 4096;
    std::size_t copied = 0;

    while (copied < maxBytes)
    {
        const auto address = from + copied;
        const auto length = (std::size_t) std::min<std::uint64_t> ((address / page + 1) * page - address, maxBytes - copied);
        iovec local { to + copied, length }, remote { reinterpret_cast<void*> (address), length };

        if (rawCall (SYS_process_vm_readv, process, (long) &local, 1, (long) &remote, 1, 0) != (long) length)
            break;

        copied += length;
    }

    return copied;
}

/** System calls that a stop ends with EINTR even when no signal handler runs; the host's code would
    see the error. A thread asleep in one of them is read without stopping it. */
VELT_HELPER_CODE bool failsWhenStopped (long call) noexcept
{
    static constexpr long calls[] = { SYS_epoll_wait, SYS_epoll_pwait, SYS_epoll_pwait2, SYS_semop, SYS_semtimedop,
                                      SYS_rt_sigtimedwait, SYS_accept, SYS_accept4, SYS_connect, SYS_recvfrom,
                                      SYS_recvmsg, SYS_recvmmsg, SYS_sendto, SYS_sendmsg, SYS_sendmmsg };
    return std::find (std::begin (calls), std::end (calls), call) != std::end (calls);
}

/** What the kernel says a thread is doing (/proc/<process>/task/<thread>/syscall): the system call
    it sleeps in, six arguments, its stack pointer and instruction pointer; or "running". */
struct SystemCallText
{
    char text[256] {};
    std::size_t length = 0;

    VELT_HELPER_CODE SystemCallText (pid_t process, pid_t thread) noexcept
    {
        char path[64];
        char* end = path;
        const auto append = [&end] (const char* part) { while (*part != '\0') *end++ = *part++; };
        const auto appendNumber = [&end] (long number)
        {
            char digits[24];
            int count = 0;
            do
                digits[count++] = (char) ('0' + number % 10);
            while ((number /= 10) > 0);
            while (count > 0)
                *end++ = digits[--count];
        };

        append ("/proc/");
        appendNumber (process);
        append ("/task/");
        appendNumber (thread);
        append ("/syscall");
        *end = '\0';

        const long fd = rawCall (SYS_open, (long) path, O_RDONLY | O_CLOEXEC);

        if (fd >= 0)
        {
            const long read = rawCall (SYS_read, fd, (long) text, (long) sizeof (text) - 1);
            length = read > 0 ? (std::size_t) read : 0;
            rawCall (SYS_close, fd);
        }
    }

    VELT_HELPER_CODE bool operator== (const SystemCallText& other) const noexcept
    {
        return length > 0 && length == other.length && std::memcmp (text, other.text, length) == 0;
    }

    /** The call, stack pointer and instruction pointer; false while the thread is not in a call. */
    VELT_HELPER_CODE bool parse (long& call, std::uint64_t& stackPointer, std::uint64_t& instructionPointer) const noexcept
    {
        std::uint64_t fields[9] {};
        const char* at = text;
        const char* end = text + length;

        for (int field = 0; field < 9; ++field)
        {
            while (at < end && *at == ' ')
                ++at;

            if (at == end || *at < '0' || *at > '9')
                return false; // "running", or -1 for a thread blocked outside a call

            const bool hex = at + 1 < end && at[0] == '0' && at[1] == 'x';
            at += hex ? 2 : 0;

            for (; at < end && *at != ' ' && *at != '\n'; ++at)
            {
                const char c = *at;
                const int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;

                if (digit < 0)
                    return false;

                fields[field] = fields[field] * (hex ? 16 : 10) + (std::uint64_t) digit;
            }
        }

        call = (long) fields[0];
        stackPointer = fields[7];
        instructionPointer = fields[8];
        return true;
    }
};

/** Reads a thread asleep in one of the calls above without stopping it: while it sleeps its stack
    does not change, and the kernel shows its stack and instruction pointers. The other registers
    stay unknown. False when it is not asleep in such a call or woke up meanwhile. */
VELT_HELPER_CODE bool readSleepingThread (pid_t process, SharedThread& slot) noexcept
{
    const SystemCallText before (process, slot.threadId);
    long call = -1;
    std::uint64_t stackPointer = 0, instructionPointer = 0;

    if (! before.parse (call, stackPointer, instructionPointer) || ! failsWhenStopped (call))
        return false;

    slot.regs.rsp = stackPointer;
    slot.regs.rip = instructionPointer;
    slot.stackStart = stackPointer >= 128 ? stackPointer - 128 : stackPointer;
    slot.stackSize = copyMemory (process, slot.stackStart, slot.stack, sizeof (slot.stack));

    if (! (SystemCallText (process, slot.threadId) == before))
    {
        slot.regs = {};
        slot.stackStart = slot.stackSize = 0;
        return false;
    }

    slot.registersComplete = false;
    slot.outcome.store ((int) CapturedThread::Outcome::captured, std::memory_order_release);
    return true;
}

/** Stops one thread, copies its registers and stack and lets it go. */
VELT_HELPER_CODE void readThread (pid_t process, SharedThread& slot, std::uint64_t deadlineMs, int stopTimeoutMs) noexcept
{
    using Outcome = CapturedThread::Outcome;
    const auto tid = slot.threadId;

    // Looked at just before the stop, so that the thread has next to no time to fall asleep in
    // such a call in between.
    if (readSleepingThread (process, slot))
        return;

    if (const long seized = rawCall (SYS_ptrace, PTRACE_SEIZE, tid, 0, 0); seized != 0)
    {
        slot.outcome.store ((int) (seized == -ESRCH ? Outcome::gone : Outcome::denied), std::memory_order_release);
        return;
    }

    rawCall (SYS_ptrace, PTRACE_INTERRUPT, tid, 0, 0);

    const auto stopBy = std::min<std::uint64_t> (deadlineMs, monotonicMs() + (std::uint64_t) stopTimeoutMs);
    int status = 0;
    bool stopped = false;

    for (;;)
    {
        const long waited = rawCall (SYS_wait4, tid, (long) &status, __WALL | WNOHANG, 0);

        if (waited == tid && ! WIFSTOPPED (status))
        {
            slot.outcome.store ((int) Outcome::gone, std::memory_order_release);
            return;
        }

        if (waited == tid)
        {
            stopped = true;
            break;
        }

        if (waited < 0 || monotonicMs() >= stopBy)
            break;

        nap (200);
    }

    // A thread that does not stop (uninterruptible wait) stays attached until this helper ends;
    // the kernel then detaches it and drops the stop request.
    if (! stopped)
    {
        slot.outcome.store ((int) Outcome::didNotStop, std::memory_order_release);
        return;
    }

    // A signal that reached the thread while we held it is handed back to it on detaching.
    const int passOn = (status >> 16) == 0 ? WSTOPSIG (status) : 0;
    const bool gotRegisters = rawCall (SYS_ptrace, PTRACE_GETREGS, tid, 0, (long) &slot.regs) == 0;
    slot.hasFloatingPoint = rawCall (SYS_ptrace, PTRACE_GETFPREGS, tid, 0, (long) &slot.fpregs) == 0;

    if (gotRegisters)
    {
        // The red zone below the stack pointer belongs to the innermost function too.
        slot.stackStart = slot.regs.rsp >= 128 ? slot.regs.rsp - 128 : slot.regs.rsp;
        slot.stackSize = copyMemory (process, slot.stackStart, slot.stack, sizeof (slot.stack));
    }

    rawCall (SYS_ptrace, PTRACE_DETACH, tid, 0, passOn);
    slot.outcome.store ((int) (gotRegisters ? Outcome::captured : Outcome::gone), std::memory_order_release);
}

/** What the helper is given; it lives on the stack of the thread that waits for the helper. */
struct HelperTask
{
    pid_t process;
    SharedHeader* header;
    SharedThread* slots;
    std::size_t count;
    std::uint64_t deadlineMs;
    int stopTimeoutMs;
};

/** Gives the helper a descriptor table of its own, holding none of the host's descriptors. The
    helper opens files of its own in /proc; were the table shared, one that is killed between an
    open and its close (when it overruns its time) would leave that descriptor in the host. */
VELT_HELPER_CODE void leaveTheHostsDescriptors() noexcept
{
    // Closing every descriptor with the unshare flag copies none of them (Linux 5.9 and later).
    if (rawCall (SYS_close_range, 0, (long) ~0u, CLOSE_RANGE_UNSHARE) == 0)
        return;

    // Older kernels: a copy of the table, emptied at once.
    if (rawCall (SYS_unshare, CLONE_FILES) != 0)
        return;

    rlimit descriptors {};
    rawCall (SYS_prlimit64, 0, RLIMIT_NOFILE, 0, (long) &descriptors);
    const auto highest = (long) std::min<rlim_t> (descriptors.rlim_cur, 1 << 20);

    for (long fd = 0; fd < highest; ++fd)
        rawCall (SYS_close, fd);
}

VELT_HELPER_CODE int helperMain (void* argument) noexcept
{
    const auto& task = *static_cast<const HelperTask*> (argument);
    leaveTheHostsDescriptors();

    // Nothing of the host's may run here: no signal handler, no life beyond the host's, and no
    // core dump that would take the memory we share with it along.
    const std::uint64_t everySignal = ~0ull;
    rawCall (SYS_rt_sigprocmask, SIG_SETMASK, (long) &everySignal, 0, sizeof (everySignal));
    rawCall (SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    const rlimit noCore {};
    rawCall (SYS_prlimit64, 0, RLIMIT_CORE, (long) &noCore, 0);

    if (rawCall (SYS_getppid) == task.process)
    {
        while (! task.header->go.load (std::memory_order_acquire) && monotonicMs() < task.deadlineMs)
            nap (500);

        for (std::size_t i = 0; i < task.count && monotonicMs() < task.deadlineMs; ++i)
            readThread (task.process, task.slots[i], task.deadlineMs, task.stopTimeoutMs);
    }

    task.header->done.store (true, std::memory_order_release);
    rawCall (SYS_exit_group, 0);
    return 0;
}

//==============================================================================
// Our side.

/** Several plug-ins of the family in one host each carry their own copy of this code. A thread can
    have only one tracer, so their captures take turns, through a name that is unique to the
    process and released by the kernel when its holder closes it or ends. */
class ProcessWideTurn
{
public:
    explicit ProcessWideTurn (int waitMs) noexcept
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // An abstract name: a leading zero byte, nothing on disk.
        const int nameLength = std::snprintf (address.sun_path + 1, sizeof (address.sun_path) - 1,
                                              "velt-audio-stack-capture-%ld", (long) ::getpid());
        const auto addressLength = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + (std::size_t) nameLength);

        for (int waited = 0; waited <= waitMs; waited += 5)
        {
            fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

            if (fd < 0)
                return; // no sockets here: take the turn without one

            if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), addressLength) == 0)
                return;

            ::close (fd);
            fd = -1;

            if (errno != EADDRINUSE)
                return;

            nap (5000);
        }
    }

    ~ProcessWideTurn()
    {
        if (fd >= 0)
            ::close (fd);
    }

    ProcessWideTurn (const ProcessWideTurn&) = delete;
    ProcessWideTurn& operator= (const ProcessWideTurn&) = delete;

private:
    int fd = -1;
};

/** True where the Yama module only lets a process be traced by its ancestors or a named tracer. */
bool tracerMustBeNamed()
{
    std::FILE* file = std::fopen ("/proc/sys/kernel/yama/ptrace_scope", "r");

    if (file == nullptr)
        return false;

    int scope = 0;
    const bool read = std::fscanf (file, "%d", &scope) == 1;
    std::fclose (file);
    return read && scope == 1;
}

void copyOut (const SharedThread& slot, CapturedThread& out)
{
    const auto& r = slot.regs;
    out.r8 = r.r8, out.r9 = r.r9, out.r10 = r.r10, out.r11 = r.r11, out.r12 = r.r12, out.r13 = r.r13;
    out.r14 = r.r14, out.r15 = r.r15, out.rdi = r.rdi, out.rsi = r.rsi, out.rbp = r.rbp, out.rbx = r.rbx;
    out.rdx = r.rdx, out.rax = r.rax, out.rcx = r.rcx, out.rsp = r.rsp, out.rip = r.rip, out.eflags = r.eflags;
    out.cs = (std::uint16_t) r.cs, out.gs = (std::uint16_t) r.gs, out.fs = (std::uint16_t) r.fs;

    out.registersComplete = slot.registersComplete;
    out.hasFloatingPoint = slot.hasFloatingPoint;
    if (out.hasFloatingPoint)
    {
        static_assert (sizeof (slot.fpregs) == std::tuple_size_v<decltype (out.floatingPoint)>);
        std::memcpy (out.floatingPoint.data(), &slot.fpregs, sizeof (slot.fpregs));
        out.mxcsr = slot.fpregs.mxcsr;
    }

    out.stackStart = slot.stackStart;
    out.stack.assign (slot.stack, slot.stack + slot.stackSize);
}
} // namespace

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

std::vector<CapturedThread> StackCapture::capture (const std::vector<pid_t>& threads, int stopTimeoutMs)
{
    std::vector<CapturedThread> result (threads.size());
    const auto self = (pid_t) ::syscall (SYS_gettid);

    for (std::size_t i = 0; i < threads.size(); ++i)
    {
        result[i].threadId = threads[i];
        result[i].outcome = CapturedThread::Outcome::denied;
    }

    if (threads.empty())
        return result;

    // Another copy's capture ends within its ten seconds.
    const ProcessWideTurn turn (11000);

    // One block of memory: the flags, the helper's stack, then a slot per thread.
    constexpr std::size_t page = 4096, helperStackBytes = 64 * 1024;
    const auto bytes = page + helperStackBytes + threads.size() * sizeof (SharedThread);
    void* memory = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

    if (memory == MAP_FAILED)
        return result;

    static_assert (sizeof (SharedHeader) <= page && page % alignof (SharedThread) == 0);
    auto* header = new (memory) SharedHeader();
    auto* helperStackTop = static_cast<std::uint8_t*> (memory) + page + helperStackBytes;
    auto* slots = reinterpret_cast<SharedThread*> (helperStackTop);
    std::size_t count = 0;
    const pid_t process = ::getpid();

    for (const auto thread : threads)
        if (thread != self)
            (new (slots + count++) SharedThread)->threadId = thread;

    // Each thread may take its full time to stop, but the whole capture stays within ten seconds.
    const auto budgetMs = std::clamp<std::uint64_t> ((std::uint64_t) stopTimeoutMs * count + 1000, 1000, 10000);
    const auto deadlineMs = monotonicMs() + budgetMs;

    // A process that shares our memory, so that nothing of the host is copied (no page of the
    // audio thread turns copy-on-write), no fork handlers of the host run, no signal tells us when
    // it ends (exit signal 0), and a debugger that traces the host does not follow it. It starts
    // on our descriptor table, so that no descriptor is copied (no pipe of the host is held open),
    // and leaves it as its first step.
    HelperTask task { process, header, slots, count, deadlineMs, stopTimeoutMs };
    const long helper = ::clone (&helperMain, helperStackTop, CLONE_VM | CLONE_FILES | CLONE_UNTRACED, &task);

    bool stoppedBySystem = helper < 0;
    bool helperGone = true;

    if (helper > 0)
    {
        const bool named = tracerMustBeNamed() && ::prctl (PR_SET_PTRACER, (unsigned long) helper, 0, 0, 0) == 0;
        header->go.store (true, std::memory_order_release);

        // Wait for the helper to finish, or to end early (a sandbox may kill it for using ptrace).
        int status = 0;
        long ended = 0;

        while (! header->done.load (std::memory_order_acquire) && monotonicMs() < deadlineMs + 1000
               && (ended = rawCall (SYS_wait4, helper, (long) &status, __WALL | WNOHANG, 0)) == 0)
            nap (1000);

        // A helper that ended without finishing was not allowed to do its work.
        stoppedBySystem = ended == helper && ! header->done.load (std::memory_order_acquire);

        // Killing the helper detaches whatever it still holds.
        if (ended == 0 && ! header->done.load (std::memory_order_acquire))
            ::kill ((pid_t) helper, SIGKILL);

        for (int waited = 0; waited < 1000 && ended == 0; ++waited)
            if ((ended = rawCall (SYS_wait4, helper, (long) &status, __WALL | WNOHANG, 0)) == 0)
                nap (1000);

        // A helper that could not be reaped may still run on this memory: it is left to it.
        helperGone = ended != 0;

        if (named)
            ::prctl (PR_SET_PTRACER, 0, 0, 0, 0);
    }

    const CallStackWalker walker;
    std::size_t slot = 0;

    for (auto& thread : result)
    {
        if (thread.threadId == self)
            continue;

        const auto& shared = slots[slot++];
        const int outcome = shared.outcome.load (std::memory_order_acquire);

        // A thread the helper had no time left for did not stop in time either.
        if (outcome == notReached)
            thread.outcome = stoppedBySystem ? CapturedThread::Outcome::denied : CapturedThread::Outcome::didNotStop;
        else
            thread.outcome = (CapturedThread::Outcome) outcome;

        if (thread.outcome == CapturedThread::Outcome::captured)
        {
            copyOut (shared, thread);
            walker.walk (thread);
        }
    }

    for (std::size_t i = 0; i < count; ++i)
        slots[i].~SharedThread();

    header->~SharedHeader();

    if (helperGone)
        ::munmap (memory, bytes);

    return result;
}

} // namespace velt::core
