#include "core/state/PresetXml.h"

#include "core/state/Utf8Check.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace velt::core
{

namespace
{
bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/** Names start with a letter, "_", ":" or any character beyond ASCII... */
bool isNameStart (char c) noexcept
{
    const auto byte = static_cast<unsigned char> (c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || c == '_' || c == ':' || byte >= 0x80;
}

/** ...and go on with those, digits, "-" and ".". */
bool isNameChar (char c) noexcept
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

/** Whether the text holds no control character other than tab, line feed and carriage return,
    the only ones XML allows. */
bool hasOnlyXmlCharacters (std::string_view text) noexcept
{
    return std::none_of (text.begin(), text.end(),
                         [] (char c) { return static_cast<unsigned char> (c) < 0x20 && ! isBlank (c); });
}

void appendUtf8 (std::string& text, std::uint32_t code)
{
    const auto add = [&text] (std::uint32_t byte) { text += static_cast<char> (byte); };

    if (code < 0x80)
        add (code);
    else if (code < 0x800)
    {
        add (0xc0 | (code >> 6));
        add (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        add (0xe0 | (code >> 12));
        add (0x80 | ((code >> 6) & 0x3f));
        add (0x80 | (code & 0x3f));
    }
    else
    {
        add (0xf0 | (code >> 18));
        add (0x80 | ((code >> 12) & 0x3f));
        add (0x80 | ((code >> 6) & 0x3f));
        add (0x80 | (code & 0x3f));
    }
}

juce::String fromUtf8 (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

/** One pass over the text: every step moves forward, nothing recurses, and each search for the end
    of a comment, section or instruction starts where the last step ended. */
class Reader
{
public:
    explicit Reader (std::string_view textToRead) : p (textToRead.data()), end (p + textToRead.size()) {}

    std::optional<PresetXml::Document> read()
    {
        if (startsWith ("\xef\xbb\xbf"))
            p += 3;

        skipBlanks();

        if (startsWith ("<?xml") && p + 5 < end && isBlank (p[5]) && ! skipPast ("?>"))
            return std::nullopt;

        if (! skipMisc() || ! startsWithStartTag() || ! readElements() || ! skipMisc() || p != end)
            return std::nullopt;

        return std::move (document);
    }

private:
    bool startsWith (std::string_view prefix) const noexcept
    {
        return static_cast<size_t> (end - p) >= prefix.size() && std::string_view (p, prefix.size()) == prefix;
    }

    bool startsWithStartTag() const noexcept { return end - p >= 2 && *p == '<' && isNameStart (p[1]); }

    /** Whether there were any blanks. */
    bool skipBlanks() noexcept
    {
        const auto* const start = p;

        while (p < end && isBlank (*p))
            ++p;

        return p != start;
    }

    bool skipPast (std::string_view terminator) noexcept
    {
        const auto found = std::string_view (p, static_cast<size_t> (end - p)).find (terminator);

        if (found == std::string_view::npos)
            return false;

        p += found + terminator.size();
        return true;
    }

    /** At the opening: a comment or a CDATA section, skipped. */
    bool skipSection (std::string_view opening, std::string_view closing) noexcept
    {
        p += opening.size();
        return skipPast (closing);
    }

    std::string_view readName() noexcept
    {
        const auto* const start = p;

        if (p < end && isNameStart (*p))
            while (p < end && isNameChar (*p))
                ++p;

        return { start, static_cast<size_t> (p - start) };
    }

    /** At "<?": a processing instruction, skipped. Its target must not be "xml" in any case: the
        declaration comes first or not at all. */
    bool skipProcessingInstruction() noexcept
    {
        p += 2;
        const auto target = readName();
        const auto isLetter = [] (char c, char lower) { return c == lower || c == lower - 'a' + 'A'; };

        const bool reserved = target.size() == 3 && isLetter (target[0], 'x') && isLetter (target[1], 'm')
                              && isLetter (target[2], 'l');

        if (target.empty() || reserved)
            return false;

        return (startsWith ("?>") || skipBlanks()) && skipPast ("?>");
    }

    /** Blanks, comments and processing instructions, as found around the document element. */
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipBlanks();

            if (startsWith ("<!--"))
            {
                if (! skipSection ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipProcessingInstruction())
                    return false;
            }
            else
                return true;
        }
    }

    /** At "&": a reference, its character appended to the text when there is one. */
    bool readReference (std::string* text)
    {
        ++p;

        if (p < end && *p == '#')
        {
            ++p;
            const bool hex = p < end && *p == 'x';
            p += hex ? 1 : 0;
            std::uint32_t code = 0;
            int digits = 0;

            for (; p < end && *p != ';'; ++p, ++digits)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (static_cast<unsigned char> (*p));

                if (digit < 0 || (! hex && digit > 9))
                    return false;

                // Held just past the largest character, so that long runs of digits cannot overflow.
                code = std::min<std::uint32_t> (code * (hex ? 16 : 10) + static_cast<std::uint32_t> (digit), 0x110000);
            }

            if (p == end || digits == 0 || code == 0 || code >= 0x110000 || (code >= 0xd800 && code <= 0xdfff))
                return false;

            ++p;

            // Any character but NUL: JUCE writes control characters in attributes as references.
            if (text != nullptr)
                appendUtf8 (*text, code);

            return true;
        }

        static constexpr std::pair<std::string_view, char> entities[] {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' },
        };

        for (const auto& [name, character] : entities)
        {
            if (startsWith (name))
            {
                p += name.size();

                if (text != nullptr)
                    *text += character;

                return true;
            }
        }

        return false;
    }

    /** At a quote: an attribute's value up to the matching quote, kept when value is not null. */
    bool readAttributeValue (std::string* value)
    {
        const char quote = *p++;

        while (p < end)
        {
            const char c = *p;

            if (c == quote)
            {
                ++p;
                return true;
            }

            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! readReference (value))
                    return false;

                continue;
            }

            ++p;

            // A line end (CR LF, CR or LF) or a tab written as such reads as one space.
            if (c == '\r' && p < end && *p == '\n')
                ++p;

            if (value != nullptr)
                *value += isBlank (c) ? ' ' : c;
        }

        return false;
    }

    /** At "<" and a name: a start tag. An element that is not empty is pushed onto the open ones. */
    bool readStartTag()
    {
        ++p;
        const auto name = readName();

        if (++elementCount > PresetXml::maxElements)
            return false;

        PresetXml::Element* kept = nullptr;

        if (open.empty())
            kept = &document.root;
        else if (open.size() == 1)
            kept = &document.children.emplace_back();

        if (kept != nullptr)
            kept->name = fromUtf8 (name);

        attributeNames.clear();

        for (;;)
        {
            const bool blanks = skipBlanks();

            if (p == end)
                return false;

            if (*p == '>')
            {
                ++p;

                if (open.size() == static_cast<size_t> (PresetXml::maxDepth))
                    return false;

                open.push_back (name);
                return true;
            }

            if (*p == '/')
            {
                p += 1;

                if (p == end || *p != '>')
                    return false;

                ++p;
                return true;
            }

            const auto attributeName = readName();

            if (! blanks || attributeName.empty()
                || attributeNames.size() == static_cast<size_t> (PresetXml::maxAttributes)
                || std::find (attributeNames.begin(), attributeNames.end(), attributeName) != attributeNames.end())
                return false;

            attributeNames.push_back (attributeName);
            skipBlanks();

            if (p == end || *p != '=')
                return false;

            ++p;
            skipBlanks();

            if (p == end || (*p != '"' && *p != '\''))
                return false;

            valueText.clear();

            if (! readAttributeValue (kept != nullptr ? &valueText : nullptr))
                return false;

            if (kept != nullptr)
                kept->attributes.emplace_back (fromUtf8 (attributeName), fromUtf8 (valueText));
        }
    }

    /** At "</": the end tag of the innermost open element. */
    bool readEndTag() noexcept
    {
        p += 2;

        if (readName() != open.back())
            return false;

        skipBlanks();

        if (p == end || *p != '>')
            return false;

        ++p;
        open.pop_back();
        return true;
    }

    /** At the document element's start tag: everything up to and with its end tag. */
    bool readElements()
    {
        if (! readStartTag())
            return false;

        while (! open.empty())
        {
            // Text is skipped, its references checked.
            p = std::find_if (p, end, [] (char c) { return c == '<' || c == '&'; });

            if (p == end)
                return false;

            bool read = false;

            if (*p == '&')
                read = readReference (nullptr);
            else if (startsWith ("</"))
                read = readEndTag();
            else if (startsWith ("<!--"))
                read = skipSection ("<!--", "-->");
            else if (startsWith ("<![CDATA["))
                read = skipSection ("<![CDATA[", "]]>");
            else if (startsWith ("<?"))
                read = skipProcessingInstruction();
            else if (startsWithStartTag())
                read = readStartTag();

            if (! read)
                return false;
        }

        return true;
    }

    const char* p;
    const char* const end;
    PresetXml::Document document;
    std::vector<std::string_view> open;
    std::vector<std::string_view> attributeNames;
    std::string valueText;
    int elementCount = 0;
};
} // namespace

std::optional<juce::String> PresetXml::Element::attribute (const juce::String& attributeName) const
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return value;

    return std::nullopt;
}

std::optional<PresetXml::Document> PresetXml::parse (std::string_view text)
{
    if (! isWellFormedUtf8 (text.data(), text.size()) || ! hasOnlyXmlCharacters (text))
        return std::nullopt;

    return Reader (text).read();
}

} // namespace velt::core
