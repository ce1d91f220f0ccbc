// The strict reader behind preset files: what a saved or hand-edited preset holds reads, everything
// else is refused, within fixed limits.
#include "core/state/PresetXml.h"

#include <gtest/gtest.h>

using velt::core::PresetXml;

namespace
{
std::string describe (const PresetXml::Element& element)
{
    juce::StringArray attributes;

    for (const auto& [name, value] : element.attributes)
        attributes.add (name + "=" + value);

    return (element.name + "(" + attributes.joinIntoString (",") + ")").toStdString();
}

/** The root and its children as "ROOT(a=1) CHILD(id=x,value=2) ...", or "refused". */
std::string describe (std::string_view text)
{
    const auto document = PresetXml::parse (text);

    if (! document)
        return "refused";

    auto description = describe (document->root);

    for (const auto& child : document->children)
        description.append (" ").append (describe (child));

    return description;
}

std::string repeated (std::string_view part, int times)
{
    std::string text;

    for (int i = 0; i < times; ++i)
        text += part;

    return text;
}
} // namespace

TEST (PresetXml, ReadsWhatSavedAndHandEditedPresetsHold)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };

    const Case cases[] = {
        // As JUCE writes it: declaration, CR LF, indentation, attributes wrapped onto a new line.
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS stateVersion=\"2\"\r\n        editorScale=\"1.25\">\r\n"
          "  <PARAM id=\"inGain\" value=\"4.5\"/>\r\n</PARAMS>\r\n",
          "PARAMS(stateVersion=2,editorScale=1.25) PARAM(id=inGain,value=4.5)" },
        { "\xef\xbb\xbf  \n<?xml version='1.0'?><P/>", "P()" },
        { "<P><Q value = '-1' id=\"a\" /><Q\tid='b'\nvalue=\"2\"></Q></P>", "P() Q(value=-1,id=a) Q(id=b,value=2)" },
        { "<P><Q id=\"&lt;&gt;&amp;&quot;&apos;\" value='&#65;&#x42;&#xe9;&#233;&#x1F600;&#10;'/></P>",
          "P() Q(id=<>&\"',value=ABéé\xf0\x9f\x98\x80\n)" },
        // Line ends and tabs written as such read as spaces, as XML says.
        { "<P><Q id=\"a\r\nb\rc\td\ne\"/></P>", "P() Q(id=a b c d e)" },
        { "<!-- a -- b --><?app data?>\n<P><!-- <Q id='x'/> --><?app <Q id='y'/> ?><![CDATA[<Q id='z'/> & ]]>"
          "text &amp; more > <Q id='a'/></P ><!-- after --><?app?>\n",
          "P() Q(id=a)" },
        // Deeper elements are skipped.
        { "<P><Q id='a' value='1'><R id='b'/></Q><G><Q id='c'/></G></P>", "P() Q(id=a,value=1) G()" },
        { "<Préset wert=\"ä\" xml:lang='de' _a-b.c='' /><!-- ende -->", "Préset(wert=ä,xml:lang=de,_a-b.c=)" },
        { "<?xml-stylesheet href='a'?><P></P>", "P()" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (c.text), c.expected) << c.text;
}

TEST (PresetXml, RefusesEverythingElse)
{
    const char* const cases[] = {
        "", "  \r\n", "not a preset", "<?xml version=\"1.0\"?>", "<!-- only a comment -->",
        // Structure.
        "<P><Q id='a'/>", "<P></Q>", "<P><Q></P></Q>", "<P/><P/>", "<P/>text", "<P/><![CDATA[x]]>", "text<P/>",
        "<P></P></P>", "<![CDATA[x]]><P/>",
        // Document types, their entities and other declarations.
        "<!DOCTYPE P><P/>", "<!DOCTYPE P [<!ENTITY e \"x\">]><P a=\"&e;\"/>", "<P><!ELEMENT P ANY></P>",
        // References.
        "<P a=\"&e;\"/>", "<P a=\"x & y\"/>", "<P a=\"&amp\"/>", "<P>&nbsp;</P>", "<P a=\"&AMP;\"/>", "<P a='&#0;'/>",
        "<P a='&#xD800;'/>", "<P a='&#x110000;'/>", "<P a='&#;'/>", "<P a='&#x;'/>", "<P a='&#12a;'/>",
        "<P a='&#X41;'/>", "<P a='&#99999999999999999999999;'/>", "<P>&#0;</P>",
        // Tags and attributes.
        "<P a=\"<\"/>", "<P a=1/>", "<P a/>", "<P a=\"1\"b=\"2\"/>", "<P a=\"1\" a=\"2\"/>", "<1P/>", "< P/>",
        "<P -a=\"1\"/>", "<P a=\"1/>", "<P a='1\"/>", "<P / >", "<P></ P>", "<P></P", "<P",
        // Unterminated comments, sections and instructions; declarations out of place.
        "<P><!-- x</P>", "<P><![CDATA[x</P>", "<P><?app x</P>", "<!-- x", "<P><?" "?></P>", "<?xml version='1.0'",
        "<P/><?xml version=\"1.0\"?>", "<P><?xml version=\"1.0\"?></P>", "<?XML version='1.0'?><P/>",
        "<?xml version='1.0'?><?xml version='1.0'?><P/>",
        // Bytes that are not UTF-8 text, and control characters XML does not allow.
        "<P a=\"\xff\"/>", "<P a=\"\xc0\xaf\"/>", "<P a=\"\xed\xa0\x80\"/>", "<P>\x01</P>", "<P/>\x1b",
    };

    for (const char* text : cases)
        EXPECT_EQ (describe (text), "refused") << text;

    // A NUL ends no document early: it is refused like every other control character.
    EXPECT_EQ (describe (std::string_view ("<P/>\0", 5)), "refused");
}

TEST (PresetXml, RefusesDocumentsBeyondItsLimits)
{
    const auto nested = [] (int depth) { return repeated ("<a>", depth) + "<b/>" + repeated ("</a>", depth); };
    EXPECT_NE (describe (nested (PresetXml::maxDepth)), "refused");
    EXPECT_EQ (describe (nested (PresetXml::maxDepth + 1)), "refused");
    EXPECT_EQ (describe (nested (100000)), "refused");

    const auto withChildren = [] (int count) { return "<P>" + repeated ("<Q/>", count) + "</P>"; };
    EXPECT_NE (describe (withChildren (PresetXml::maxElements - 1)), "refused");
    EXPECT_EQ (describe (withChildren (PresetXml::maxElements)), "refused");

    const auto withAttributes = [] (int count)
    {
        std::string text = "<P";

        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "='1'";

        return text + "/>";
    };
    EXPECT_NE (describe (withAttributes (PresetXml::maxAttributes)), "refused");
    EXPECT_EQ (describe (withAttributes (PresetXml::maxAttributes + 1)), "refused");
}
