#pragma once

#include "core/diagnostics/StackCapture.h"

#include <cstdint>
#include <vector>

namespace velt::core
{

/** Finds the call stack of a captured thread from its registers and its copied stack, after the
    thread has run on: the unwind tables (.eh_frame) of the loaded shared objects say, for every
    instruction, where its caller's return address and saved registers lie. Where a frame has no
    usable table (generated code, a signal frame), the rest of the stack is searched for return
    addresses, as crash reporters do; such frames can include a stale return address.

    Reads nothing but the loaded objects' own code and tables and the copied stack. */
class CallStackWalker final
{
public:
    /** Takes the loaded shared objects as they are now. */
    CallStackWalker();

    /** Fills `frames` and `numFrames` of a captured thread. */
    void walk (CapturedThread& thread) const;

private:
    struct Module
    {
        std::uint64_t begin = 0, end = 0;           ///< the executable segment
        const std::uint8_t* frameIndex = nullptr;   ///< .eh_frame_hdr, or null
    };

    const Module* moduleOf (std::uint64_t address) const noexcept;
    bool isReturnAddress (std::uint64_t address) const noexcept;

    std::vector<Module> modules;
};

} // namespace velt::core
