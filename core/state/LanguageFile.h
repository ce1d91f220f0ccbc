#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velt::core
{

/** The small text file that remembers an editor's language between instances: a language code of
    two to eight ASCII letters ("de", "en"), written in lower case. Whether the editor has texts in
    that language is the editor's business; a code it has none for is ignored there. */
class LanguageFile final
{
public:
    LanguageFile() = delete;

    /** The code the text holds, in lower case: the text without blanks around it must be two to
        eight ASCII letters and nothing else. */
    static std::optional<juce::String> parse (const juce::String& text);

    /** The code that a file's raw bytes hold; nothing unless they are well-formed UTF-8 text that
        parse() accepts. */
    static std::optional<juce::String> parseBytes (const void* data, std::size_t size);

    /** The code a file holds; nothing when it is missing, not a regular file, larger than a
        language file can be, or holds no code. Never blocks on a pipe or a device. */
    static std::optional<juce::String> read (const juce::File& file);

    /** Replaces the file's text with the code (through a temporary file moved over it), creating
        its folder; a string that is no code is not written. */
    static bool write (const juce::File& file, const juce::String& code);

    static constexpr int shortestCode = 2, longestCode = 8;
    static constexpr juce::int64 maxFileBytes = 64;
};

} // namespace velt::core
