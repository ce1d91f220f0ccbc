#include "core/state/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace velt::core
{

std::optional<std::pair<double, juce::String>> NumberText::parseLeadingFinite (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    const char* begin = trimmed.toRawUTF8();
    const char* const end = begin + std::strlen (begin);

    // from_chars takes a minus sign but no plus sign.
    if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-')
        ++begin;

    double value = 0.0;
    const auto [next, error] = std::from_chars (begin, end, value, std::chars_format::general);

    if (error != std::errc() || ! std::isfinite (value))
        return std::nullopt;

    return std::pair { value, juce::String::fromUTF8 (next, static_cast<int> (end - next)) };
}

std::optional<double> NumberText::parseFinite (const juce::String& text)
{
    const auto parsed = parseLeadingFinite (text);

    if (! parsed || parsed->second.trim().isNotEmpty())
        return std::nullopt;

    return parsed->first;
}

juce::String NumberText::format (double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value);

    if (error != std::errc())
        return "0.0";

    juce::String text (buffer, static_cast<size_t> (end - buffer));

    if (std::isfinite (value) && ! text.containsAnyOf (".e"))
        text << ".0";

    return text;
}

} // namespace velt::core
