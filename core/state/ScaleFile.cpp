#include "core/state/ScaleFile.h"

#include "core/state/NumberText.h"
#include "core/state/SettingFile.h"

#include <cmath>

namespace velt::core
{

std::optional<float> ScaleFile::parse (const juce::String& text)
{
    const auto leading = NumberText::parseLeadingFinite (text);
    const double value = leading.has_value() ? leading->first : 0.0;

    if (value >= lowest && value <= highest)
        return (float) value;

    return std::nullopt;
}

std::optional<float> ScaleFile::parseBytes (const void* data, std::size_t size)
{
    if (const auto text = SettingFile::textOfBytes (data, size))
        return parse (*text);

    return std::nullopt;
}

juce::String ScaleFile::format (float scale)
{
    // An integer count of ten-thousandths, so no locale can put a comma in.
    const auto units = (long long) std::llround ((double) scale * 10000.0);
    return juce::String (units / 10000) + "." + juce::String (units % 10000).paddedLeft ('0', 4);
}

std::optional<float> ScaleFile::read (const juce::File& file)
{
    if (const auto text = SettingFile::read (file, maxFileBytes))
        return parse (*text);

    return std::nullopt;
}

bool ScaleFile::write (const juce::File& file, float scale)
{
    return SettingFile::write (file, format (scale));
}

} // namespace velt::core
