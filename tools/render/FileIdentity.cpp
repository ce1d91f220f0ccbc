/*
 * Answers whether writing a target would replace an input file, and whether a folder treats names
 * that differ only in case as one. Both compare device and inode numbers from stat(); replaces()
 * also weighs the folder and the entry name, because a move acts on a name and not on the data
 * behind it.
 */
#include "FileIdentity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::render
{

namespace
{
bool statOf (const juce::File& file, struct stat& info)
{
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

bool same (const struct stat& a, const struct stat& b)
{
    // An inode number is unique only within its device.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** The input's own entry, every link on its way resolved. */
juce::File resolved (const juce::File& file)
{
    char path[PATH_MAX] {};
    return ::realpath (file.getFullPathName().toRawUTF8(), path) != nullptr ? juce::File (juce::CharPointer_UTF8 (path)) : file;
}
} // namespace

bool FileIdentity::replaces (const juce::File& target, const juce::File& input)
{
    if (target == input)
        return true;

    struct stat inputInfo {}, targetInfo {}, inputFolder {}, targetFolder {};
    const auto entry = resolved (input);

    // An input that cannot be found, or a target folder that does not exist, counts as nothing
    // replaced.
    if (! statOf (input, inputInfo) || ! statOf (entry.getParentDirectory(), inputFolder)
        || ! statOf (target.getParentDirectory(), targetFolder))
        return false;

    const bool sameFolder = same (inputFolder, targetFolder);

    if (sameFolder && target.getFileName() == entry.getFileName())
        return true;

    // From here the folder or the name differs, so only a target that leads to the input's inode
    // still matters.
    if (! statOf (target, targetInfo) || ! same (targetInfo, inputInfo))
        return false;

    // The target reaches the input's data: through a link of its own, or as the same name spelt
    // in another case. A hard link elsewhere is left to be replaced.
    struct stat link {};
    if (::lstat (target.getFullPathName().toRawUTF8(), &link) == 0 && S_ISLNK (link.st_mode))
        return true;

    return sameFolder && target.getFileName().equalsIgnoreCase (entry.getFileName());
}

bool FileIdentity::ignoresCase (const juce::File& folder)
{
    juce::Random random;
    const auto name = "velt-case-probe-" + juce::String::toHexString (random.nextInt64()).toLowerCase();
    const auto lower = folder.getChildFile (name);
    // O_EXCL makes the call fail if the name exists, so the file removed below is the one created
    // here.
    const int fd = ::open (lower.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    ::close (fd);
    struct stat lowerInfo {}, upperInfo {};
    const bool ignores = statOf (lower, lowerInfo) && statOf (folder.getChildFile (name.toUpperCase()), upperInfo)
                         && same (lowerInfo, upperInfo);
    ::unlink (lower.getFullPathName().toRawUTF8());
    return ignores;
}

} // namespace velt::render
