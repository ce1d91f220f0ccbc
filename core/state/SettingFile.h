#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velt::core
{

/** The small text files in which an editor remembers a choice for every instance (its window scale,
    its language): read bounded and without blocking, accepted only as well-formed UTF-8, written
    through a temporary file that is moved over the old one. */
class SettingFile final
{
public:
    SettingFile() = delete;

    /** The text that raw bytes hold; nothing unless they are well-formed UTF-8. */
    static std::optional<juce::String> textOfBytes (const void* data, std::size_t size);

    /** The text of a regular file of at most `maxBytes` bytes; nothing when it is missing, not a
        regular file, larger, or not well-formed UTF-8. Never blocks on a pipe or a device. */
    static std::optional<juce::String> read (const juce::File& file, juce::int64 maxBytes);

    /** Replaces the file's text (through a temporary file moved over it), creating its folder. */
    static bool write (const juce::File& file, const juce::String& text);
};

} // namespace velt::core
