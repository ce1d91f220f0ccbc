#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace velt::render
{

/** A file written next to its target without a name and given the target's name only once every
    byte of it is known to be on the disk.

    JUCE's file stream and audio writers drop the errors of their last writes (the final buffer,
    the header written again when a writer closes), so a full disk or a file-size limit would leave
    a truncated file that looks finished. The stream here remembers the first failed write, flushes
    and syncs when it closes, and `commit` refuses a file any of whose bytes did not arrive.

    Where the file system offers unnamed files (O_TMPFILE: ext4, XFS, Btrfs, tmpfs and others), the
    file has no name in the folder until it is complete, so even a process killed outright (SIGKILL,
    a crash) leaves nothing behind. Elsewhere it is a temporary file, `<name>_temp<hex><ext>`,
    created exclusively and removed by the destructor unless committed, so a failure, an exception
    or a stop by a signal leaves nothing behind. */
class StagedFile final
{
public:
    /** The two calls that give a finished file its name without replacing another file. Some file
        systems (FUSE mounts) have neither; a test stands for them with calls that fail. */
    struct NamingCalls
    {
        /** renameat2 with RENAME_NOREPLACE. */
        int (*renameNoReplace) (int fromFolder, const char* from, int toFolder, const char* to);
        /** linkat. */
        int (*link) (int fromFolder, const char* from, int toFolder, const char* to, int flags);

        /** The system's own. */
        static const NamingCalls& system();
    };

    /** Creates the file next to `target`; throws RenderError when the folder cannot be written or
        when the target is a folder or another thing that is not a regular file. */
    explicit StagedFile (const juce::File& target, const NamingCalls& calls = NamingCalls::system());
    ~StagedFile();

    /** The stream that writes the file, for a writer to own; to be taken once. */
    std::unique_ptr<juce::OutputStream> takeStream();

    /** Closes the stream if it is still here and throws RenderError if any byte of the file did
        not reach the disk. The stream, if taken, must have been deleted by then. */
    void finish();

    /** Finishes the file and moves it into place. Without `replace`, a file that has appeared at
        the target in the meantime is never overwritten; with it, the target is replaced in one
        step. Throws RenderError; the destructor then removes the file. */
    void commit (bool replace);

    /** Moves several finished files into place in the order given, after checking every target
        first: a target that has become a folder, or (without `replace`) a file that has appeared
        at one, stops it before anything moves. When a later move fails all the same, the message
        names the files already in place. */
    static void commitTogether (const std::vector<StagedFile*>& files, bool replace);

    /** Throws RenderError when `target` is a folder, a pipe, a device or anything else but a
        regular file (following links): a run never writes over such a thing. */
    static void refuseIrregularTarget (const juce::File& target);

    /** Why the first write that failed so far failed ("File too large", "No space left on device"),
        or a general reason when none has. */
    juce::String failureReason() const;

    const juce::File& targetFile() const { return target; }

    /** True while the file has no name in the folder: the file system offers unnamed files. */
    bool isUnnamed() const { return unnamed >= 0; }

private:
    /** A name for a temporary file beside `targetName`, at most `limit` bytes long whatever the
        target's length: `<name>_temp<8 hex digits><extension>`, the name shortened at the start
        of a character where it must be, and the extension left out when it is very long. */
    static std::string temporaryName (const std::string& targetName, size_t limit, juce::uint32 unique);

    class Stream;

    /** What the stream reports after it has closed: errno of the first failure, 0 for none. */
    struct Outcome
    {
        int error = 0;
        bool closed = false;
    };

    int placeUnnamed (bool replace);
    int placeNamed (bool replace);
    int linkUnnamed (const std::string& name);
    int nameByCopy();
    int createNamed();
    std::string freshTemporaryName();
    void checkTarget (bool replace) const;

    juce::File target;
    NamingCalls calls;
    std::string targetName, temporary;  ///< names in the folder; `temporary` empty while unnamed
    int folder = -1;                    ///< the target's folder, where every name is made
    int unnamed = -1;                   ///< the unnamed file, kept open to be linked to its name
    size_t nameLimit = 255;
    juce::Random random;
    std::shared_ptr<Outcome> outcome;
    std::unique_ptr<Stream> stream;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

} // namespace velt::render
