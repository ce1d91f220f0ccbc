#pragma once

#include "core/diagnostics/StackCapture.h"

#include <string>
#include <vector>

namespace velt::core
{

/** Writes a minidump of this process, the format that Windows debuggers and, on Linux, lldb and
    the Breakpad tools read: system information, the captured threads with their registers and
    stack memory, the loaded shared objects with their address ranges and build ids, and the
    process's maps, status, command line and auxiliary vector. */
class MinidumpWriter final
{
public:
    MinidumpWriter() = delete;

    /** Takes the threads that were captured, with their registers and stack copies. The file is
        readable by its owner only. False when it could not be written; no partial file is left
        behind then. */
    static bool write (const std::string& path, const std::vector<CapturedThread>& threads);
};

} // namespace velt::core
