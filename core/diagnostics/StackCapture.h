#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velt::core
{

/** The registers and call stack of one thread, taken while it was interrupted. */
struct CapturedThread
{
    pid_t threadId = 0;

    // General registers, as the kernel saved them when the signal arrived.
    std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    std::uint64_t rdi = 0, rsi = 0, rbp = 0, rbx = 0, rdx = 0, rax = 0, rcx = 0, rsp = 0, rip = 0;
    std::uint64_t eflags = 0;
    std::uint16_t cs = 0, gs = 0, fs = 0;
    std::uint32_t mxcsr = 0;
    std::array<std::uint8_t, 512> floatingPoint {}; ///< the FXSAVE area
    bool hasFloatingPoint = false;

    static constexpr int maxFrames = 40;
    std::array<std::uint64_t, maxFrames> frames {}; ///< the interrupted instruction, then return addresses
    int numFrames = 0;
};

/** Takes the registers and stack of other threads of this process, one at a time: a signal asks
    the thread to copy its own context and walk its own stack into memory prepared before the
    signal, and the caller waits for it with a timeout. While an object exists, its signal handler
    is installed; the handler that was there before is put back when it is destroyed. */
class StackCapture final
{
public:
    StackCapture();
    ~StackCapture();

    /** The ids of all threads of this process. */
    static std::vector<pid_t> listThreads();

    /** Interrupts the thread and fills `out`; false when it did not answer in time or cannot be
        signalled. Never blocks longer than the timeout. */
    bool capture (pid_t threadId, CapturedThread& out, int timeoutMs = 200);

    /** The signal used to interrupt threads. */
    static int signalNumber();

    StackCapture (const StackCapture&) = delete;
    StackCapture& operator= (const StackCapture&) = delete;

private:
    bool installed = false;
};

} // namespace velt::core
