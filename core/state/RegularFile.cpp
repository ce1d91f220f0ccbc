#include "core/state/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::core
{

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 limit)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= limit)
    {
        juce::MemoryBlock bytes (static_cast<size_t> (limit) + 1);
        size_t total = 0;

        for (;;)
        {
            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            total += static_cast<size_t> (got);

            if (total == bytes.getSize())
                break;
        }

        // A file that grew past the limit while it was read counts as too large.
        if (total <= static_cast<size_t> (limit))
        {
            bytes.setSize (total);
            result = std::move (bytes);
        }
    }

    ::close (fd);
    return result;
}

} // namespace velt::core
