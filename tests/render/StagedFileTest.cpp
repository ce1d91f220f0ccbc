// StagedFile where the file system lacks the calls that name a file without replacing another:
// some FUSE mounts have neither an exclusive rename nor hard links. Calls that fail as theirs do
// stand in for them here.
#include "RenderFixture.h"
#include "Renderer.h"
#include "StagedFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace
{
using velt::render::RenderError;
using velt::render::StagedFile;

int renameError = 0, linkError = 0;
int renameCalls = 0, linkCalls = 0;

int refusedRename (int, const char*, int, const char*)
{
    ++renameCalls;
    errno = renameError;
    return -1;
}

int refusedLink (int, const char*, int, const char*, int)
{
    ++linkCalls;
    errno = linkError;
    return -1;
}

const StagedFile::NamingCalls neitherCall { refusedRename, refusedLink };

void stage (StagedFile& file, const juce::String& text)
{
    auto stream = file.takeStream();
    ASSERT_NE (stream, nullptr);
    stream->writeText (text, false, false, nullptr);
}

/** Written in place: JUCE's replaceWithText adds to the name for a temporary file of its own,
    which a name of 255 bytes leaves no room for. */
bool save (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream stream (file);
    return stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk() && stream.writeText (text, false, false, nullptr);
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

class StagedFileSafety : public velt::test::InFreshFolder
{
};
} // namespace

TEST_F (StagedFileSafety, WithoutExclusiveRenameOrLinksANewFileIsWrittenAFileThatAppearedIsKeptAndReplacedOnlyWhenAsked)
{
    struct Refusal
    {
        const char* label;
        int rename, link;
    };
    const Refusal refusals[] = { { "rename EINVAL, link EPERM", EINVAL, EPERM },
                                 { "rename ENOSYS, link EOPNOTSUPP", ENOSYS, EOPNOTSUPP },
                                 { "rename EOPNOTSUPP, link ENOSYS", EOPNOTSUPP, ENOSYS },
                                 { "rename EPERM, link EINVAL", EPERM, EINVAL } };

    // The longest name a folder takes leaves no room for a temporary name built onto it.
    const juce::String names[] = { "out.wav", juce::String::repeatedString ("n", 251) + ".wav" };
    ASSERT_EQ (names[1].getNumBytesAsUTF8(), (size_t) 255);

    for (const auto& refusal : refusals)
        for (const auto& name : names)
        {
            const auto label = juce::String (refusal.label) + ", a " + juce::String ((int) name.getNumBytesAsUTF8()) + "-byte name";
            renameError = refusal.rename;
            linkError = refusal.link;
            renameCalls = linkCalls = 0;
            const auto target = folder.getChildFile (name);

            // Into an empty place.
            try
            {
                StagedFile staged (target, neitherCall);
                stage (staged, "the new master");
                staged.commit (false);
            }
            catch (const RenderError& e)
            {
                ADD_FAILURE() << label << ": " << e.what();
            }
            EXPECT_EQ (target.loadFileAsString(), "the new master") << label;
            EXPECT_EQ (namesIn (folder), juce::StringArray (name)) << label;
            EXPECT_GT (renameCalls, 0) << label << ": the exclusive rename was not tried";
            EXPECT_GT (linkCalls, 0) << label << ": the link was not tried";

            // A file that appears at the target while the new one is written is kept.
            ASSERT_TRUE (target.deleteFile());
            try
            {
                StagedFile staged (target, neitherCall);
                stage (staged, "the new master");
                ASSERT_TRUE (save (target, "saved by someone else meanwhile"));
                staged.commit (false);
                ADD_FAILURE() << label << ": the file that appeared was replaced";
            }
            catch (const RenderError& e)
            {
                EXPECT_TRUE (juce::String (e.what()).contains ("exists")) << label << ": " << e.what();
            }
            EXPECT_EQ (target.loadFileAsString(), "saved by someone else meanwhile") << label;
            EXPECT_EQ (namesIn (folder), juce::StringArray (name)) << label;

            // Replacing, when asked to.
            try
            {
                StagedFile staged (target, neitherCall);
                stage (staged, "the newer master");
                staged.commit (true);
            }
            catch (const RenderError& e)
            {
                ADD_FAILURE() << label << ": " << e.what();
            }
            EXPECT_EQ (target.loadFileAsString(), "the newer master") << label;
            EXPECT_EQ (namesIn (folder), juce::StringArray (name)) << label;

            ASSERT_TRUE (target.deleteFile());
        }
}

namespace
{
int procLinks = 0;

/** linkat as for a user without CAP_DAC_READ_SEARCH: an empty path is refused. */
int linkWithoutCapability (int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    if ((flags & AT_EMPTY_PATH) != 0)
    {
        errno = ENOENT;
        return -1;
    }
    const int result = ::linkat (fromFolder, from, toFolder, to, flags);
    procLinks += result == 0 && juce::String (from).startsWith ("/proc/self/fd/") ? 1 : 0;
    return result;
}

int renameNotExpected (int fromFolder, const char* from, int toFolder, const char* to)
{
    ADD_FAILURE() << "the unnamed file was copied to a named one";
    return ::renameat2 (fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

const StagedFile::NamingCalls unprivileged { renameNotExpected, linkWithoutCapability };
} // namespace

TEST_F (StagedFileSafety, AnUnprivilegedUsersFileHasNoNameUntilItIsCommitted)
{
    // Not about a missing call this time: the file system has them all, the user lacks the
    // capability that links a file by its descriptor alone.
    const auto target = folder.getChildFile ("out.wav");
    procLinks = 0;

    {
        StagedFile staged (target, unprivileged);
        if (! staged.isUnnamed())
            GTEST_SKIP() << "the file system of " << folder.getFullPathName() << " has no unnamed files";
        stage (staged, "the new master");
        EXPECT_EQ (namesIn (folder), juce::StringArray()) << "a name while the file is written";
        staged.commit (false);
    }
    EXPECT_EQ (target.loadFileAsString(), "the new master");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("out.wav"));
    EXPECT_EQ (procLinks, 1);

    try
    {
        StagedFile staged (target, unprivileged);
        stage (staged, "another master");
        staged.commit (false);
        ADD_FAILURE() << "the existing file was replaced";
    }
    catch (const RenderError& e)
    {
        EXPECT_TRUE (juce::String (e.what()).contains ("exists")) << e.what();
    }
    EXPECT_EQ (target.loadFileAsString(), "the new master");

    {
        StagedFile staged (target, unprivileged);
        stage (staged, "the newer master");
        staged.commit (true);
    }
    EXPECT_EQ (target.loadFileAsString(), "the newer master");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("out.wav"));
}
