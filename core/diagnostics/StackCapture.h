#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velt::core
{

/** The registers and call stack of one thread, taken while it was stopped. */
struct CapturedThread
{
    /** What became of the attempt to read the thread. */
    enum class Outcome
    {
        captured,   ///< registers and stack were read
        denied,     ///< the system does not let us look (ptrace forbidden, the host is being debugged)
        didNotStop, ///< the thread did not stop in time (uninterruptible wait) or the time was up
        gone        ///< the thread ended before it could be read
    };

    pid_t threadId = 0;
    Outcome outcome = Outcome::gone;

    // General registers, as the kernel holds them for the stopped thread.
    std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    std::uint64_t rdi = 0, rsi = 0, rbp = 0, rbx = 0, rdx = 0, rax = 0, rcx = 0, rsp = 0, rip = 0;
    std::uint64_t eflags = 0;
    std::uint16_t cs = 0, gs = 0, fs = 0;
    /** False for a thread read while it slept in a system call that a stop would have cut short:
        only its stack and instruction pointers are known then. */
    bool registersComplete = true;
    std::uint32_t mxcsr = 0;
    std::array<std::uint8_t, 512> floatingPoint {}; ///< the FXSAVE area
    bool hasFloatingPoint = false;

    /** The stack from just below the stack pointer upwards, copied while the thread was stopped. */
    std::uint64_t stackStart = 0;
    std::vector<std::uint8_t> stack;

    static constexpr int maxFrames = 40;
    std::array<std::uint64_t, maxFrames> frames {}; ///< the stopped instruction, then return addresses
    int numFrames = 0;
};

/** Reads the registers and stacks of other threads of this process without sending them a signal.

    A short-lived helper process, cloned from the calling thread, attaches to one thread at a time
    with ptrace, stops it, copies its registers and stack into memory shared with us, and lets it
    go at once. Nothing is delivered to the threads, no signal disposition of the host changes, and
    a thread that cannot be stopped in time is simply left out: when the helper ends, the kernel
    drops whatever it still had pending. Every wait is bounded; the helper is killed if it overruns.

    A stop ends a few sleeping system calls (epoll_wait, semop, sigtimedwait, socket calls with a
    timeout) with EINTR. Threads asleep in those are not stopped: the helper copies their stack
    while they sleep, from the stack and instruction pointers that the kernel shows in /proc.

    The helper runs in a copy of a multithreaded process, so it makes raw system calls only. */
class StackCapture final
{
public:
    StackCapture() = delete;

    /** The ids of all threads of this process. */
    static std::vector<pid_t> listThreads();

    /** Reads each listed thread (never the calling one) and returns one entry per thread, in order.
        A thread gets at most `stopTimeoutMs` to stop; the whole capture is bounded too. */
    static std::vector<CapturedThread> capture (const std::vector<pid_t>& threads, int stopTimeoutMs = 200);

    /** Bytes of stack copied per thread, from just below the stack pointer. */
    static constexpr std::size_t stackBytes = 64 * 1024;
};

} // namespace velt::core
