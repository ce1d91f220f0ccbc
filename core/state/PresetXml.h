#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velt::core
{

/** A strict reader for the small XML documents of preset files. Preset files come from outside
    (shared, hand-edited, damaged), and JUCE's XML reader can stall or recurse without bound on
    malformed text; this one reads in a single pass without recursion, in time linear in the text,
    and refuses rather than guesses.

    It reads well-formed XML 1.0 in UTF-8 without a document type declaration: an optional XML
    declaration, comments, processing instructions, CDATA sections and text (all skipped),
    attributes in either quote style and in any order, the five predefined entities and numeric
    character references. Beyond that it allows blanks or a byte order mark before the
    declaration and "--" inside comments. Everything else is refused: text that is not UTF-8 or
    holds a control character other than tab, line feed and carriage return, a document type
    declaration or any other entity, a tag or attribute that breaks the rules, a repeated attribute,
    an end tag that does not match, anything but comments, processing instructions and blanks after
    the document element, and documents beyond the limits below. */
class PresetXml final
{
public:
    PresetXml() = delete;

    struct Element
    {
        juce::String name;
        /** Names and values in document order, values with references replaced and blanks in
            them normalised as XML does (a line end or tab written as such reads as a space). */
        std::vector<std::pair<juce::String, juce::String>> attributes;

        /** The value of the attribute with this name, or nothing. */
        std::optional<juce::String> attribute (const juce::String& attributeName) const;
    };

    struct Document
    {
        Element root;
        /** The document element's child elements in document order. Deeper elements are checked
            but not kept: a preset has none. */
        std::vector<Element> children;
    };

    /** The document in UTF-8 text, or nothing when the text is not one this reader accepts. */
    static std::optional<Document> parse (std::string_view text);

    /** Elements open at once; a preset nests two levels. */
    static constexpr int maxDepth = 16;
    /** Elements in a document; a preset holds one per parameter. */
    static constexpr int maxElements = 4096;
    /** Attributes of one element; a preset entry has two. */
    static constexpr int maxAttributes = 64;
};

} // namespace velt::core
