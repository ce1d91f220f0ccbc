#pragma once

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::core
{

/** How a private file is opened: appended to, or emptied first. */
enum class PrivateFileMode
{
    append,
    replace
};

/** Opens a file for writing that only its owner can read (mode 0600), whatever the umask. Logs and
    dumps hold paths, stack memory and register contents: nothing for other users of the machine.
    A file of that name left readable by an earlier version is made private too. Null on failure. */
inline std::FILE* openPrivateFile (const std::string& path, PrivateFileMode mode) noexcept
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == PrivateFileMode::append ? O_APPEND : O_TRUNC);
    const int fd = ::open (path.c_str(), flags, 0600);

    if (fd < 0)
        return nullptr;

    ::fchmod (fd, 0600);
    std::FILE* file = ::fdopen (fd, mode == PrivateFileMode::append ? "a" : "w");

    if (file == nullptr)
        ::close (fd);

    return file;
}

} // namespace velt::core
