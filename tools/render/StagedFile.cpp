#include "StagedFile.h"

#include "Renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::render
{

namespace
{
juce::String describe (int error)
{
    char text[256] {};
    return juce::String (::strerror_r (error, text, sizeof (text)));
}

int systemRenameNoReplace (int fromFolder, const char* from, int toFolder, const char* to)
{
    return ::renameat2 (fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

/** How file systems without an exclusive rename, or without hard links, refuse them. */
bool isUnsupported (int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

/** The reasons an unnamed file may fail to get a name where a named file would still move: the
    file system has no links, /proc is not mounted, the target is on another mount. */
bool cannotLink (int error)
{
    return isUnsupported (error) || error == ENOENT || error == EXDEV || error == EMLINK;
}

/** Refuses what a run must not write over: anything at the target that is not a regular file. */
void refuseIrregular (const struct stat& info, const juce::File& target)
{
    if (S_ISDIR (info.st_mode))
        throw RenderError ("cannot write " + target.getFullPathName() + ": " + describe (EISDIR));
    if (! S_ISREG (info.st_mode))
        throw RenderError ("cannot write " + target.getFullPathName() + ": not a regular file");
}

/** Makes sure a new name, once made, survives a crash of the machine. */
int syncFolder (int folder)
{
    const int fd = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync (fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close (fd);
    return result;
}

/** Writes all of `bytes`; 0 or errno. */
int writeAll (int fd, const char* data, size_t bytes)
{
    while (bytes > 0)
    {
        const auto written = ::write (fd, data, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written == 0 ? ENOSPC : errno;
        data += written;
        bytes -= (size_t) written;
    }
    return 0;
}
} // namespace

const StagedFile::NamingCalls& StagedFile::NamingCalls::system()
{
    static const NamingCalls calls { systemRenameNoReplace, ::linkat };
    return calls;
}

/** A buffered stream on a file descriptor that sees the result of every write. */
class StagedFile::Stream final : public juce::OutputStream
{
public:
    Stream (int descriptor, std::shared_ptr<Outcome> result) : fd (descriptor), outcome (std::move (result)) {}

    ~Stream() override
    {
        drain();
        if (::fsync (fd) != 0)
            fail (errno);
        if (::close (fd) != 0)
            fail (errno);
        outcome->closed = true;
    }

    void flush() override { drain(); }

    bool setPosition (juce::int64 position) override
    {
        if (! drain())
            return false;
        if (::lseek (fd, (off_t) position, SEEK_SET) < 0)
        {
            fail (errno);
            return false;
        }
        bufferStart = position;
        return true;
    }

    juce::int64 getPosition() override { return bufferStart + (juce::int64) used; }

    bool write (const void* data, size_t bytes) override
    {
        if (outcome->error != 0)
            return false;

        if (bytes > buffer.size() - used && ! drain())
            return false;

        if (bytes >= buffer.size())
            return writeThrough (static_cast<const char*> (data), bytes);

        std::memcpy (buffer.data() + used, data, bytes);
        used += bytes;
        return true;
    }

private:
    bool drain()
    {
        const auto bytes = used;
        used = 0;
        return writeThrough (buffer.data(), bytes);
    }

    bool writeThrough (const char* data, size_t bytes)
    {
        if (outcome->error != 0)
            return false;

        if (const int error = writeAll (fd, data, bytes); error != 0)
        {
            fail (error);
            return false;
        }
        bufferStart += (juce::int64) bytes;
        return true;
    }

    void fail (int error)
    {
        if (outcome->error == 0)
            outcome->error = error;
    }

    int fd;
    std::shared_ptr<Outcome> outcome;
    std::vector<char> buffer = std::vector<char> (1 << 18);
    size_t used = 0;
    juce::int64 bufferStart = 0;    ///< where the buffer's first byte goes in the file
};

std::string StagedFile::temporaryName (const std::string& name, size_t limit, juce::uint32 unique)
{
    char tag[16] {};
    std::snprintf (tag, sizeof (tag), "_temp%08x", (unsigned) unique);
    const size_t tagBytes = std::strlen (tag);

    std::string stem = name, extension;
    if (const auto dot = name.rfind ('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
    {
        stem = name.substr (0, dot);
        extension = name.substr (dot);
    }

    if (tagBytes + extension.size() > limit)
        extension.clear();

    const size_t room = limit > tagBytes + extension.size() ? limit - tagBytes - extension.size() : 0;

    if (stem.size() > room)
    {
        // Cut before a character, never inside one: the name stays valid UTF-8.
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char> (stem[cut]) & 0xc0) == 0x80)
            --cut;
        stem.resize (cut);
    }

    return stem + tag + extension;
}

StagedFile::StagedFile (const juce::File& targetFile, const NamingCalls& namingCalls)
    : target (targetFile), calls (namingCalls), targetName (targetFile.getFileName().toStdString()),
      outcome (std::make_shared<Outcome>())
{
    const auto folderPath = target.getParentDirectory().getFullPathName();
    folder = ::open (folderPath.toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw RenderError ("cannot write into " + folderPath + ": " + describe (errno));

    try
    {
        checkTarget (true);

        if (const long limit = ::fpathconf (folder, _PC_NAME_MAX); limit > 0)
            nameLimit = std::min ((size_t) limit, nameLimit);

        // An unnamed file needs no cleaning up, whatever ends the process.
        unnamed = ::openat (folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);

        if (unnamed >= 0)
        {
            const int writing = ::fcntl (unnamed, F_DUPFD_CLOEXEC, 0);
            if (writing < 0)
                throw RenderError ("cannot write into " + folderPath + ": " + describe (errno));
            stream = std::make_unique<Stream> (writing, outcome);
            return;
        }

        // Where the file system or the kernel has no unnamed files, a named temporary file.
        if (const int error = errno; error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
            throw RenderError ("cannot write into " + folderPath + ": " + describe (error));

        const int fd = createNamed();
        if (fd < 0)
            throw RenderError ("cannot write into " + folderPath + ": " + describe (-fd));
        stream = std::make_unique<Stream> (fd, outcome);
    }
    catch (...)
    {
        stream.reset();
        if (! temporary.empty())
            ::unlinkat (folder, temporary.c_str(), 0);
        if (unnamed >= 0)
            ::close (unnamed);
        ::close (folder);
        throw;
    }
}

StagedFile::~StagedFile()
{
    stream.reset();
    if (! committed && ! temporary.empty())
        ::unlinkat (folder, temporary.c_str(), 0);
    if (unnamed >= 0)
        ::close (unnamed);
    ::close (folder);
}

std::unique_ptr<juce::OutputStream> StagedFile::takeStream()
{
    return std::move (stream);
}

juce::String StagedFile::failureReason() const
{
    return describe (outcome->error != 0 ? outcome->error : EIO);
}

void StagedFile::finish()
{
    stream.reset();
    jassert (outcome->closed);

    if (outcome->error != 0 || ! outcome->closed)
        throw RenderError ("cannot write " + target.getFullPathName() + ": "
                           + describe (outcome->error != 0 ? outcome->error : EIO));
}

std::string StagedFile::freshTemporaryName()
{
    return temporaryName (targetName, nameLimit, (juce::uint32) random.nextInt());
}

int StagedFile::createNamed()
{
    int error = EEXIST;

    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt)
    {
        const auto name = freshTemporaryName();
        const int fd = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            temporary = name;
            return fd;
        }
        error = errno;
    }

    return -error;
}

int StagedFile::linkUnnamed (const std::string& name)
{
    if (calls.link (unnamed, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;

    // The empty path needs CAP_DAC_READ_SEARCH (ENOENT without it); /proc names the file for anyone.
    const auto path = "/proc/self/fd/" + std::to_string (unnamed);
    return calls.link (AT_FDCWD, path.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int StagedFile::placeUnnamed (bool replace)
{
    // A link fails when the name is taken: the exclusive move comes with it.
    if (! replace)
        return linkUnnamed (targetName);

    // A link cannot replace a file: the file gets a temporary name, which then replaces the target
    // in one step.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = freshTemporaryName();
        if (const int error = linkUnnamed (name); error == EEXIST)
            continue;
        else if (error != 0)
            return error;

        if (::renameat (folder, name.c_str(), folder, targetName.c_str()) != 0)
        {
            const int error = errno;
            ::unlinkat (folder, name.c_str(), 0);
            return error;
        }
        return 0;
    }

    return EEXIST;
}

int StagedFile::nameByCopy()
{
    const int fd = createNamed();
    if (fd < 0)
        return -fd;

    int error = 0;
    std::vector<char> buffer (1 << 20);

    for (off_t offset = 0; error == 0;)
    {
        const auto got = ::pread (unnamed, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            error = got < 0 ? errno : 0;
            break;
        }
        error = writeAll (fd, buffer.data(), (size_t) got);
        offset += got;
    }

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
    {
        ::unlinkat (folder, temporary.c_str(), 0);
        temporary.clear();
        return error;
    }

    ::close (unnamed);
    unnamed = -1;
    return 0;
}

int StagedFile::placeNamed (bool replace)
{
    const auto* from = temporary.c_str();
    const auto* to = targetName.c_str();

    if (replace)
        return ::renameat (folder, from, folder, to) == 0 ? 0 : errno;

    if (calls.renameNoReplace (folder, from, folder, to) == 0)
        return 0;
    if (! isUnsupported (errno))
        return errno;

    // File systems without the exclusive rename get the same guarantee from a hard link.
    if (calls.link (folder, from, folder, to, 0) == 0)
    {
        ::unlinkat (folder, from, 0);
        return 0;
    }
    if (! isUnsupported (errno))
        return errno;

    // Nor hard links (some FUSE mounts): the target is checked to be absent, then the file moves.
    // A file created at the target between the two would be replaced.
    struct stat info {};
    if (::fstatat (folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::renameat (folder, from, folder, to) == 0 ? 0 : errno;
}

void StagedFile::checkTarget (bool replace) const
{
    struct stat info {};
    if (::fstatat (folder, targetName.c_str(), &info, 0) == 0)
        refuseIrregular (info, target);

    if (! replace && ::fstatat (folder, targetName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        throw RenderError (target.getFullPathName() + " exists; add --force to replace it");
}

void StagedFile::refuseIrregularTarget (const juce::File& target)
{
    struct stat info {};
    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
        refuseIrregular (info, target);
}

void StagedFile::commit (bool replace)
{
    finish();

    int error = 0;

    if (unnamed >= 0)
    {
        error = placeUnnamed (replace);

        // A file system that makes unnamed files but cannot link them, or no /proc: the file is
        // copied into a named temporary file, which moves into place as on any other.
        if (cannotLink (error) && (error = nameByCopy()) == 0)
            error = placeNamed (replace);
    }
    else
    {
        error = placeNamed (replace);
    }

    if (error == EEXIST && ! replace)
        throw RenderError (target.getFullPathName() + " exists; add --force to replace it");
    if (error != 0)
        throw RenderError ("cannot move the finished file to " + target.getFullPathName() + ": " + describe (error));

    committed = true;
    temporary.clear();
    if (unnamed >= 0)
    {
        ::close (unnamed);
        unnamed = -1;
    }

    if (const int syncError = syncFolder (folder); syncError != 0)
        throw RenderError ("wrote " + target.getFullPathName() + ", but its folder could not be synced: " + describe (syncError));
}

void StagedFile::commitTogether (const std::vector<StagedFile*>& files, bool replace)
{
    for (auto* file : files)
    {
        file->finish();
        file->checkTarget (replace);
    }

    juce::StringArray placed;

    for (auto* file : files)
    {
        try
        {
            file->commit (replace);
        }
        catch (const RenderError& e)
        {
            if (placed.isEmpty())
                throw;
            throw RenderError (juce::String (e.what()) + "; " + placed.joinIntoString (" and ")
                               + (placed.size() == 1 ? " was" : " were") + " written");
        }
        placed.add (file->target.getFullPathName());
    }
}

} // namespace velt::render
