#include "core/state/PresetFile.h"

#include "core/state/NumberText.h"
#include "core/state/RegularFile.h"
#include "core/state/Utf8Check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace velt::core
{

namespace
{
/** Whether every start tag of the XML text is well formed and no element nests deeper than the
    limit. Comments, CDATA sections, processing instructions and declarations are skipped. Errs on
    the side of refusing. */
bool nestsAtMost (const juce::String& text, int limit)
{
    const char* p = text.toRawUTF8();
    int depth = 0;
    bool seenElement = false;

    const auto skipPast = [&p] (const char* terminator)
    {
        const char* found = std::strstr (p, terminator);
        p = found != nullptr ? found + std::strlen (terminator) : p + std::strlen (p);
    };

    while (*p != '\0')
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (std::strncmp (p, "<!--", 4) == 0)
            skipPast ("-->");
        else if (std::strncmp (p, "<![CDATA[", 9) == 0)
            skipPast ("]]>");
        else if (std::strncmp (p, "<?", 2) == 0)
        {
            // Only before the document element: JUCE's reader loops on one inside it.
            if (seenElement)
                return false;

            skipPast ("?>");
        }
        else if (std::strncmp (p, "</", 2) == 0)
        {
            depth = std::max (0, depth - 1);
            skipPast (">");
        }
        else if (*(p + 1) == '!')
        {
            // A declaration: read to its end outside quotes.
            char quote = 0;

            for (++p; *p != '\0' && (quote != 0 || *p != '>'); ++p)
                if (quote != 0 ? *p == quote : (*p == '"' || *p == '\''))
                    quote = quote != 0 ? 0 : *p;

            if (*p == '>')
                ++p;
        }
        else
        {
            // A start tag, read strictly: a name, then name="value" pairs, then ">" or "/>".
            // JUCE's reader can loop for ever on tags that break these rules.
            const auto isNameChar = [] (char c)
            {
                return std::isalnum (static_cast<unsigned char> (c)) != 0 || c == '_' || c == '-' || c == '.'
                       || c == ':' || (static_cast<unsigned char> (c) & 0x80) != 0;
            };
            const auto skipBlanks = [&p]
            {
                while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
                    ++p;
            };

            ++p;

            if (! isNameChar (*p))
                return false;

            while (isNameChar (*p))
                ++p;

            for (;;)
            {
                const char* beforeBlanks = p;
                skipBlanks();

                if (*p == '>' || (*p == '/' && *(p + 1) == '>'))
                    break;

                if (p == beforeBlanks || ! isNameChar (*p))
                    return false;

                while (isNameChar (*p))
                    ++p;

                skipBlanks();

                if (*p++ != '=')
                    return false;

                skipBlanks();
                const char quote = *p++;

                if (quote != '"' && quote != '\'')
                    return false;

                while (*p != '\0' && *p != quote && *p != '<')
                    ++p;

                if (*p++ != quote)
                    return false;
            }

            seenElement = true;
            const bool empty = *p == '/';
            p += empty ? 2 : 1;

            if (! empty && ++depth > limit)
                return false;
        }
    }

    return true;
}

/** Whether the text holds no control character other than tab, line feed and carriage return:
    XML allows no others, and JUCE's XML reader can loop for ever on some of them. */
bool hasOnlyXmlCharacters (const juce::String& text)
{
    for (const char* p = text.toRawUTF8(); *p != '\0'; ++p)
        if (static_cast<unsigned char> (*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
            return false;

    return true;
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

    return parse (juce::String::createStringFromData (bytes->getData(), static_cast<int> (bytes->getSize())));
}

std::optional<PresetFile::Values> PresetFile::parse (const juce::String& text)
{
    if (! isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()) || ! hasOnlyXmlCharacters (text)
        || ! nestsAtMost (text, maxDepth))
        return std::nullopt;

    // Parsed from text, so that the document cannot pull in other files as external entities.
    const auto xml = juce::XmlDocument::parse (text);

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

        // Values are plain floats; one beyond a float's range counts as not finite.
        if (const auto value = NumberText::parseFinite (child.getProperty ("value").toString());
            value && std::abs (*value) <= std::numeric_limits<float>::max())
            values.emplace_back (id, static_cast<float> (*value));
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
