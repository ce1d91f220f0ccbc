#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velt::core
{

/** The small text file that remembers an editor's window scale between instances: one number with
    four decimals and a point ("1.2500"), whatever the locale. */
class ScaleFile final
{
public:
    ScaleFile() = delete;

    /** The scale the text asks for: the number it starts with (after blanks) when that lies between
        0.74 and 2.01; text that does not start with a number reads as 0, which is out of range. */
    static std::optional<float> parse (const juce::String& text);

    /** The scale that a file's raw bytes ask for; nothing unless they are well-formed UTF-8 text
        that parse() accepts. */
    static std::optional<float> parseBytes (const void* data, std::size_t size);

    /** The file's text for a scale. */
    static juce::String format (float scale);

    /** The scale a file asks for; nothing when it is missing, not a regular file, larger than a
        scale file can be, or out of range. Never blocks on a pipe or a device. */
    static std::optional<float> read (const juce::File& file);

    /** Replaces the file's text (through a temporary file moved over it), creating its folder. */
    static bool write (const juce::File& file, float scale);

    static constexpr double lowest = 0.74, highest = 2.01;
    static constexpr juce::int64 maxFileBytes = 256;
};

} // namespace velt::core
