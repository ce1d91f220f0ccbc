#include "core/state/LanguageFile.h"

#include "core/state/SettingFile.h"

namespace velt::core
{

std::optional<juce::String> LanguageFile::parse (const juce::String& text)
{
    const auto trimmed = text.trim();
    const int length = trimmed.length();

    if (length < shortestCode || length > longestCode)
        return std::nullopt;

    // Letters are compared and lowered as ASCII, so no locale (a Turkish one lowers 'I' to a
    // dotless i) changes what a code reads as.
    juce::String code;
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= 'A' && c <= 'Z')
            code += (juce::juce_wchar) (c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            code += c;
        else
            return std::nullopt;
    }

    return code;
}

std::optional<juce::String> LanguageFile::parseBytes (const void* data, std::size_t size)
{
    if (const auto text = SettingFile::textOfBytes (data, size))
        return parse (*text);

    return std::nullopt;
}

std::optional<juce::String> LanguageFile::read (const juce::File& file)
{
    if (const auto text = SettingFile::read (file, maxFileBytes))
        return parse (*text);

    return std::nullopt;
}

bool LanguageFile::write (const juce::File& file, const juce::String& code)
{
    const auto checked = parse (code);
    return checked.has_value() && SettingFile::write (file, *checked);
}

} // namespace velt::core
