#include "core/state/SettingFile.h"

#include "core/state/RegularFile.h"
#include "core/state/Utf8Check.h"

namespace velt::core
{

std::optional<juce::String> SettingFile::textOfBytes (const void* data, std::size_t size)
{
    // JUCE measures malformed UTF-8 inconsistently and can write past a string's end; such bytes
    // never become a juce::String.
    if (data == nullptr || ! isWellFormedUtf8 (static_cast<const char*> (data), size))
        return std::nullopt;

    return juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
}

std::optional<juce::String> SettingFile::read (const juce::File& file, juce::int64 maxBytes)
{
    if (const auto bytes = readRegularFile (file, maxBytes))
        return textOfBytes (bytes->getData(), bytes->getSize());

    return std::nullopt;
}

bool SettingFile::write (const juce::File& file, const juce::String& text)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
}

} // namespace velt::core
