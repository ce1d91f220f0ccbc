#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velt::core
{

/** Numbers in files, chunks and command lines, read the same way under every locale: hosts may run
    with a comma-decimal locale, while everything the family writes uses a point. */
class NumberText final
{
public:
    NumberText() = delete;

    /** A finite number written as the whole of the text (blanks around it allowed, an optional
        sign, a point as decimal separator, an optional exponent), or nothing. */
    static std::optional<double> parseFinite (const juce::String& text);

    /** The finite number the text starts with (after leading blanks) and the rest of the text
        after it, or nothing when the text does not start with one. */
    static std::optional<std::pair<double, juce::String>> parseLeadingFinite (const juce::String& text);

    /** The shortest text that reads back as exactly this number, with a point as decimal separator
        and at least one decimal ("250.0", "-3.5", "1e-07"). JUCE formats numbers through a stream
        that takes the process's global C++ locale, which may write a comma. */
    static juce::String format (double value);
};

} // namespace velt::core
