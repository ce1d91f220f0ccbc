#include "core/state/PresetFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velt::core
{

namespace
{
/** A finite number written as the whole of a text (surrounding blanks allowed), or nothing. */
std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (begin, &end);

    if (end == begin || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
} // namespace

juce::File PresetFile::folderFor (const juce::String& pluginName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velt Audio")
        .getChildFile (pluginName)
        .getChildFile ("Presets");
}

juce::File PresetFile::fileFor (const juce::File& folder, const juce::String& name)
{
    const auto legalName = juce::File::createLegalFileName (name);

    // Names made only of characters a file name cannot hold would give a hidden ".veltpreset".
    if (legalName.isEmpty())
        return {};

    // Not getChildFile: it reads a name that starts with "~" as a path in a home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + legalName + extension);

    // The legal name has no separators, so this holds; it is checked because it must.
    if (file.getParentDirectory() != folder)
        return {};

    return file;
}

std::optional<PresetFile::Values> PresetFile::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    // Parsed from text, so that the document cannot pull in other files as external entities.
    const auto xml = juce::XmlDocument::parse (file.loadFileAsString());

    if (xml == nullptr)
        return std::nullopt;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return std::nullopt;

    Values values;

    for (const auto& child : tree)
    {
        const auto id = child.getProperty ("id").toString();

        if (id.isEmpty() || id == bypassId || ! child.hasProperty ("value"))
            continue;

        if (const auto value = parseFiniteNumber (child.getProperty ("value").toString()))
            values.emplace_back (id, static_cast<float> (*value));
    }

    return values;
}

juce::StringArray PresetFile::namesIn (const juce::File& folder)
{
    juce::StringArray names;

    if (! folder.isDirectory())
        return names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + extension))
        if (file.getFileName().endsWith (extension))
            names.add (file.getFileNameWithoutExtension());

    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    return names;
}

} // namespace velt::core
