#pragma once

#include <juce_core/juce_core.h>

namespace velt::render
{

/** Tells files apart by what they are on the disk rather than by how their paths are spelt: a
    folder link, a bind mount, "./" or another case on a volume that ignores case all name the same
    file through different text. */
class FileIdentity final
{
public:
    FileIdentity() = delete;

    /** True when writing `target` (a new file moved over its name) would replace the file that
        `input` names: the same folder entry, reached through any path, or a link to the input.
        A hard link of the input under another name is a separate entry: replacing it leaves the
        input as it was. */
    static bool replaces (const juce::File& target, const juce::File& input);

    /** True when names in `folder` that differ only in case name the same file. Tried with a small
        file of its own, created and removed again; false when the folder cannot be written. */
    static bool ignoresCase (const juce::File& folder);
};

} // namespace velt::render
