#include "StagedFile.h"

#include "Renderer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

/** Makes sure a rename, once done, survives a crash of the machine. */
int syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync (fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close (fd);
    return result;
}
} // namespace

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
            return writeAll (static_cast<const char*> (data), bytes);

        std::memcpy (buffer.data() + used, data, bytes);
        used += bytes;
        return true;
    }

private:
    bool drain()
    {
        const auto bytes = used;
        used = 0;
        return writeAll (buffer.data(), bytes);
    }

    bool writeAll (const char* data, size_t bytes)
    {
        if (outcome->error != 0)
            return false;

        while (bytes > 0)
        {
            const auto written = ::write (fd, data, bytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                fail (written == 0 ? ENOSPC : errno);
                return false;
            }
            data += written;
            bytes -= (size_t) written;
            bufferStart += written;
        }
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

StagedFile::StagedFile (const juce::File& targetFile) : target (targetFile), outcome (std::make_shared<Outcome>())
{
    const auto folder = target.getParentDirectory();
    juce::Random random;
    int error = EEXIST;

    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt)
    {
        temporary = folder.getChildFile (target.getFileNameWithoutExtension() + "_temp"
                                         + juce::String::toHexString (random.nextInt()) + target.getFileExtension());
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            stream = std::make_unique<Stream> (fd, outcome);
            return;
        }
        error = errno;
    }

    temporary = juce::File();
    throw RenderError ("cannot write into " + folder.getFullPathName() + ": " + describe (error));
}

StagedFile::~StagedFile()
{
    stream.reset();
    if (! committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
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

void StagedFile::commit (bool replace)
{
    finish();

    const auto from = temporary.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();
    int result = 0;

    if (replace)
        result = ::rename (from.c_str(), to.c_str());
    else
    {
        result = ::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);

        // File systems without the exclusive rename get the same guarantee from a hard link.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS))
        {
            result = ::link (from.c_str(), to.c_str());
            if (result == 0)
                ::unlink (from.c_str());
        }
    }

    if (result != 0)
    {
        const int error = errno;
        if (error == EEXIST)
            throw RenderError (target.getFullPathName() + " exists; add --force to replace it");
        throw RenderError ("cannot move the finished file to " + target.getFullPathName() + ": " + describe (error));
    }

    committed = true;

    if (const int error = syncFolder (target.getParentDirectory()); error != 0)
        throw RenderError ("wrote " + target.getFullPathName() + ", but its folder could not be synced: " + describe (error));
}

} // namespace velt::render
