#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace velt::render
{

/** A file written next to its target under a temporary name and moved into place only once every
    byte of it is known to be on the disk.

    JUCE's file stream and audio writers drop the errors of their last writes (the final buffer,
    the header written again when a writer closes), so a full disk or a file-size limit would leave
    a truncated file that looks finished. The stream here remembers the first failed write, flushes
    and syncs when it closes, and `commit` refuses a file any of whose bytes did not arrive.

    The temporary file is created exclusively and removed by the destructor unless committed, so a
    failure, an exception or an interrupted run leaves nothing behind. */
class StagedFile final
{
public:
    /** Creates the temporary file next to `target`; throws RenderError when the folder cannot be
        written. */
    explicit StagedFile (const juce::File& target);
    ~StagedFile();

    /** The stream that writes the temporary file, for a writer to own; to be taken once. */
    std::unique_ptr<juce::OutputStream> takeStream();

    /** Closes the stream if it is still here and throws RenderError if any byte of the file did
        not reach the disk. The stream, if taken, must have been deleted by then. */
    void finish();

    /** Finishes the file and moves it into place. Without `replace`, a file that has appeared at
        the target in the meantime is never overwritten. Throws RenderError; the destructor then
        removes the temporary file. */
    void commit (bool replace);

    /** Why the first write that failed so far failed ("File too large", "No space left on device"),
        or a general reason when none has. */
    juce::String failureReason() const;

    const juce::File& temporaryFile() const { return temporary; }
    const juce::File& targetFile() const { return target; }

private:
    class Stream;

    /** What the stream reports after it has closed: errno of the first failure, 0 for none. */
    struct Outcome
    {
        int error = 0;
        bool closed = false;
    };

    juce::File target, temporary;
    std::shared_ptr<Outcome> outcome;
    std::unique_ptr<Stream> stream;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

} // namespace velt::render
