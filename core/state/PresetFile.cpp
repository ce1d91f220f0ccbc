#include "core/state/PresetFile.h"

#include "core/state/NumberText.h"
#include "core/state/PresetXml.h"
#include "core/state/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velt::core
{

juce::File PresetFile::folderFor (const juce::String& pluginName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velt Audio")
        .getChildFile (pluginName)
        .getChildFile ("Presets");
}

juce::File PresetFile::fileFor (const juce::File& folder, const juce::String& name)
{
    // A file copied into the folder may carry characters that a legal name drops ("Drums, tight").
    if (name.isNotEmpty() && ! name.containsChar ('/'))
    {
        const juce::File listed (folder.getFullPathName() + juce::File::getSeparatorString() + name + extension);

        if (listed.getParentDirectory() == folder && listed.existsAsFile())
            return listed;
    }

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
    const auto bytes = readRegularFile (file, maxFileBytes);

    if (! bytes)
        return std::nullopt;

    // Not through juce::String::createStringFromData: it reads past the end of a file that holds
    // only a byte order mark, and takes bytes that are not UTF-8 for Windows-1252.
    return parse (static_cast<const char*> (bytes->getData()), bytes->getSize());
}

std::optional<PresetFile::Values> PresetFile::parse (const juce::String& text)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::optional<PresetFile::Values> PresetFile::parse (const char* data, size_t size)
{
    const auto document = PresetXml::parse ({ data, size });

    if (! document)
        return std::nullopt;

    Values values;

    for (const auto& child : document->children)
    {
        const auto id = child.attribute ("id");
        const auto valueText = child.attribute ("value");

        if (! id || id->isEmpty() || *id == bypassId || ! valueText)
            continue;

        // Values are plain floats; one beyond a float's range counts as not finite.
        if (const auto value = NumberText::parseFinite (*valueText);
            value && std::abs (*value) <= std::numeric_limits<float>::max())
            values.emplace_back (*id, static_cast<float> (*value));
    }

    return values;
}

namespace
{
/** Replaces every floating-point property of a tree and its children by its text. */
void writeNumbersAsText (juce::ValueTree tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (const auto& value = tree.getProperty (name); value.isDouble())
            tree.setProperty (name, NumberText::format (static_cast<double> (value)), nullptr);
    }

    for (auto child : tree)
        writeNumbersAsText (child);
}
} // namespace

bool PresetFile::write (const juce::ValueTree& tree, const juce::File& file)
{
    auto copy = tree.createCopy();
    writeNumbersAsText (copy);
    const auto xml = copy.createXml();
    return xml != nullptr && xml->writeTo (file);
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
