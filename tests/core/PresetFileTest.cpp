// Preset documents and the numbers in them, read the same under every locale and bounded against
// hostile files.
#include "ScopedLocale.h"
#include "core/state/NumberText.h"
#include "core/state/PresetFile.h"
#include "core/state/PresetXml.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using velt::core::NumberText;
using velt::core::PresetFile;
using velt::test::ScopedLocale;

namespace
{
class ScratchFolder
{
public:
    ScratchFolder() : folder (juce::File::createTempFile ("presets"))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    // Not getChildFile, which reads a name starting with "~" as a path in the home folder.
    juce::File file (const juce::String& name) const
    {
        return juce::File (folder.getFullPathName() + "/" + name);
    }

    const juce::File folder;
};

juce::String nestedDocument (int depth)
{
    juce::String text;
    text.preallocateBytes (static_cast<size_t> (depth) * 8);

    for (int i = 0; i < depth; ++i)
        text << "<a>";

    text << "<PARAM id=\"inGain\" value=\"3\"/>";

    for (int i = 0; i < depth; ++i)
        text << "</a>";

    return text;
}

const juce::String simplePreset { R"(<?xml version="1.0" encoding="UTF-8"?>
<PARAMS>
  <PARAM id="inGain" value="4.5"/>
  <PARAM id="ceiling" value="-1.0"/>
  <PARAM id="release" value=".5e2"/>
</PARAMS>
)" };
} // namespace

TEST (NumberText, ReadsNumbersWithAPointUnderEveryLocale)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };

    const Case cases[] = {
        { "-1.0", -1.0 },    { " .5 ", 0.5 },      { "+3", 3.0 },         { "1e3", 1000.0 },
        { "-0.25e-1", -0.025 }, { "0", 0.0 },       { "1,5", std::nullopt }, { "nan", std::nullopt },
        { "inf", std::nullopt }, { "-inf", std::nullopt }, { "1e999", std::nullopt }, { "", std::nullopt },
        { "   ", std::nullopt }, { "abc", std::nullopt }, { "3 dB", std::nullopt }, { "0x10", std::nullopt },
        { "+-3", std::nullopt }, { "--3", std::nullopt }, { "-", std::nullopt }, { ".", std::nullopt },
    };

    for (const char* locale : { "C", velt::test::commaLocale })
    {
        const ScopedLocale scoped (locale);
        ASSERT_TRUE (scoped.isActive()) << locale << " is not installed";

        for (const auto& c : cases)
            EXPECT_EQ (NumberText::parseFinite (c.text), c.expected) << locale << ": \"" << c.text << "\"";
    }
}

TEST (NumberText, ReadsTheNumberATextStartsWithAndKeepsTheRest)
{
    const velt::test::CommaLocale german;

    const auto withUnit = NumberText::parseLeadingFinite (" -3.5 dB");
    ASSERT_TRUE (withUnit.has_value());
    EXPECT_EQ (withUnit->first, -3.5);
    EXPECT_EQ (withUnit->second, " dB");

    for (const char* text : { "abc", "", "dB -3", "nan dB", "inf" })
        EXPECT_FALSE (NumberText::parseLeadingFinite (text).has_value()) << text;
}

TEST (NumberText, WritesNumbersWithAPointThatReadBackExactly)
{
    const velt::test::CommaLocale german;

    const std::pair<double, const char*> cases[] = { { -3.5, "-3.5" }, { 250.0, "250.0" }, { 0.0, "0.0" },
                                                     { 1.0e-7, "1e-07" }, { -24.0, "-24.0" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (NumberText::format (value), text);

    juce::Random random (7);
    for (int i = 0; i < 1000; ++i)
    {
        const double value = (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt ({ -30, 30 }));
        EXPECT_EQ (NumberText::parseFinite (NumberText::format (value)), value);
        EXPECT_EQ (NumberText::parseFinite (NumberText::format ((float) value)), (double) (float) value);
    }
}

TEST (PresetFile, ReadsValuesUnderACommaLocale)
{
    const velt::test::CommaLocale german;

    const auto values = PresetFile::parse (simplePreset);
    ASSERT_TRUE (values.has_value());
    const PresetFile::Values expected { { "inGain", 4.5f }, { "ceiling", -1.0f }, { "release", 50.0f } };
    EXPECT_EQ (*values, expected);

    // A number beyond a float's range is no value a parameter can take.
    const auto huge = PresetFile::parse (R"(<P><PARAM id="inGain" value="1e300"/><PARAM id="ceiling" value="-3.4e38"/></P>)");
    ASSERT_TRUE (huge.has_value());
    EXPECT_EQ (*huge, (PresetFile::Values { { "ceiling", -3.4e38f } }));
}

TEST (PresetFile, RefusesDocumentsNestedDeeperThanAPresetCould)
{
    // About 100 KB of nested tags: enough to overflow the stack of a recursive reader.
    EXPECT_FALSE (PresetFile::parse (nestedDocument (30000)).has_value());
    EXPECT_FALSE (PresetFile::parse (nestedDocument (PresetFile::maxDepth + 1)).has_value());
    EXPECT_TRUE (PresetFile::parse (nestedDocument (PresetFile::maxDepth)).has_value());

    // Tags inside comments, CDATA and processing instructions are not elements.
    juce::String quoted;
    for (int i = 0; i < 200; ++i)
        quoted << "<a>";

    const auto document = "<?xml version=\"1.0\"?><!-- " + quoted + " --><PARAMS note=\"a &gt; b\">"
                          + "<![CDATA[" + quoted + "]]><PARAM id=\"ceiling\" value=\"-2\"/></PARAMS>";
    const auto values = PresetFile::parse (document);
    ASSERT_TRUE (values.has_value());
    EXPECT_EQ (*values, (PresetFile::Values { { "ceiling", -2.0f } }));
}

TEST (PresetFile, RefusesControlCharactersAndBytesThatAreNotText)
{
    // JUCE's XML reader loops for ever on this one (found by fuzzing).
    EXPECT_FALSE (PresetFile::parse ("<PARAMS><P\x07\x07\x07\x07<?io8\"?>\n*").has_value());
    EXPECT_FALSE (PresetFile::parse ("<PARAMS><PARAM id=\"inGain\" value=\"3\"/>\x1b</PARAMS>").has_value());

    // Nor on bytes that are not UTF-8.
    const char broken[] = "<PARAMS><PARAM \x93\x9b\xc2\xdd" "release\" value=\x8b\x8b<?xml\xc7\x8b?>";
    EXPECT_FALSE (PresetFile::parse (juce::String::createStringFromData (broken, (int) sizeof (broken) - 1)).has_value());

    // Nor on tags that break the rules: JUCE's reader loops on this one too.
    EXPECT_FALSE (PresetFile::parse (R"(<PARAMS><PARAM id="bypass" value=1"<?xml vers"/><PARAM id="release" value=".5"/></PARAMS>)").has_value());
    EXPECT_FALSE (PresetFile::parse (R"(<PARAMS><?xml version="1.0" encoding=<PARAM id="ce"UTF-8iling" valu"?>e)").has_value());

    const auto values = PresetFile::parse ("<PARAMS>\r\n\t<PARAM id=\"inGain\" value=\"3\"/>\n</PARAMS>");
    ASSERT_TRUE (values.has_value());
    EXPECT_EQ (*values, (PresetFile::Values { { "inGain", 3.0f } }));
}

TEST (PresetFile, RefusesDocumentTypesAndTheirEntities)
{
    // JUCE's XML reader stalled for longer than the fuzzer's ten seconds on this one, expanding an
    // entity of a damaged document type declaration (found by fuzzing).
    const char stall[] = "<?xml? version=\"1.0\"?><!DOCTYPE p [<!ENTITY e \"x\""
                         "\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6"
                         "\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6"
                         "\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6"
                         "\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6\xf6"
                         "e;&amp;\" +3 \"/OCTYPE p [\xff\xff\xff\xff\xff\xff\xff\xff\">]><p a=\"&e;&amp;\" +3 \"/></p>";
    EXPECT_FALSE (PresetFile::parse (juce::String::createStringFromData (stall, (int) sizeof (stall) - 1)).has_value());

    // Nor does a document type of good form get its entities expanded.
    EXPECT_FALSE (PresetFile::parse (R"(<!DOCTYPE p [<!ENTITY e "3">]><p><q id="inGain" value="&e;"/></p>)").has_value());
}

TEST (PresetFile, ReadsFilesAsUtf8Only)
{
    ScratchFolder scratch;

    const auto readBytes = [&scratch] (const std::string& bytes)
    {
        const auto file = scratch.file ("bytes.veltpreset");
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return PresetFile::read (file);
    };

    const std::string byteOrderMark = "\xef\xbb\xbf";
    const auto withMark = readBytes (byteOrderMark + simplePreset.toStdString());
    ASSERT_TRUE (withMark.has_value());
    EXPECT_EQ (withMark->size(), 3u);

    // A file of nothing but the mark was read past its end on the way to the XML reader (found by
    // fuzzing under AddressSanitizer).
    EXPECT_FALSE (readBytes (byteOrderMark).has_value());

    // Bytes that are not UTF-8 were taken for Windows-1252; UTF-16 is no text a preset is written in.
    EXPECT_FALSE (readBytes ("<PARAMS note=\"caf\xe9\"><PARAM id=\"inGain\" value=\"3\"/></PARAMS>").has_value());
    EXPECT_FALSE (readBytes (std::string ("\xff\xfe<\0P\0/\0>\0", 10)).has_value());
}

TEST (PresetFile, WrittenFilesReadBackExactly)
{
    const velt::test::CommaLocale german;
    ScratchFolder scratch;

    // An id with every character the writer escapes, and enough attributes on the root for the
    // writer to wrap its line.
    const juce::String oddId = juce::CharPointer_UTF8 ("a\"b<c>d&e'f\tg\r\nh \xc3\xa9\xf0\x9f\x98\x80");
    juce::ValueTree tree ("PARAMS");
    tree.setProperty ("note", "a long note that pushes the tag past the wrapping column", nullptr);
    tree.setProperty ("stateVersion", 2, nullptr).setProperty ("editorScale", 1.25, nullptr);

    const std::pair<juce::String, double> entries[] = { { "inGain", 4.5 },    { "ceiling", -0.3 }, { "release", 250.0 },
                                                        { "tiny", 1.0e-7 },   { oddId, -3.25 },    { "truePeak", 1.0 } };
    for (const auto& [id, value] : entries)
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);

    const auto file = scratch.file ("saved.veltpreset");
    ASSERT_TRUE (PresetFile::write (tree, file));

    const auto values = PresetFile::read (file);
    ASSERT_TRUE (values.has_value());
    ASSERT_EQ (values->size(), std::size (entries));

    for (size_t i = 0; i < values->size(); ++i)
    {
        EXPECT_EQ ((*values)[i].first, entries[i].first);
        EXPECT_EQ ((*values)[i].second, (float) entries[i].second) << entries[i].first;
    }

    const auto text = file.loadFileAsString();
    const auto document = velt::core::PresetXml::parse ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    ASSERT_TRUE (document.has_value());
    EXPECT_EQ (document->root.attribute ("editorScale"), "1.25");
    EXPECT_EQ (document->root.attribute ("note"), tree["note"].toString());
}

TEST (PresetFile, ReadsOnlyRegularFilesOfAPresetsSize)
{
    ScratchFolder scratch;

    const auto regular = scratch.file ("plain.veltpreset");
    ASSERT_TRUE (regular.replaceWithText (simplePreset));
    EXPECT_TRUE (PresetFile::read (regular).has_value());

    // A preset padded to exactly the limit still reads; one byte more does not.
    const auto atLimit = scratch.file ("limit.veltpreset");
    auto padded = simplePreset + juce::String::repeatedString (" ", (int) PresetFile::maxFileBytes - simplePreset.getNumBytesAsUTF8());
    ASSERT_TRUE (atLimit.replaceWithText (padded, false, false, nullptr));
    ASSERT_EQ (atLimit.getSize(), PresetFile::maxFileBytes);
    EXPECT_TRUE (PresetFile::read (atLimit).has_value());

    const auto overLimit = scratch.file ("large.veltpreset");
    ASSERT_TRUE (overLimit.replaceWithText (padded + " ", false, false, nullptr));
    EXPECT_FALSE (PresetFile::read (overLimit).has_value());

    // A pipe nobody writes to, an endless device and a folder: refused at once, nothing blocks.
    const auto pipe = scratch.file ("pipe.veltpreset");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (PresetFile::read (pipe).has_value());

    const auto zero = scratch.file ("zero.veltpreset");
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (PresetFile::read (zero).has_value());

    const auto folder = scratch.file ("folder.veltpreset");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (PresetFile::read (folder).has_value());

    EXPECT_FALSE (PresetFile::read (scratch.file ("missing.veltpreset")).has_value());
}

TEST (PresetFile, AListedFileIsReachedByItsListedName)
{
    ScratchFolder scratch;

    for (const char* name : { "Drums, tight", "a?b", "x:y \"z\"", "~home", ".." })
    {
        const auto file = scratch.file (juce::String (name) + PresetFile::extension);
        ASSERT_TRUE (file.replaceWithText (simplePreset)) << name;
        ASSERT_TRUE (PresetFile::namesIn (scratch.folder).contains (name)) << name;
        EXPECT_EQ (PresetFile::fileFor (scratch.folder, name), file) << name;
    }

    // A name that is not listed gets its legal file name, never a path outside the folder.
    EXPECT_EQ (PresetFile::fileFor (scratch.folder, "new, one").getFileName(), "new one.veltpreset");
    EXPECT_EQ (PresetFile::fileFor (scratch.folder, "../outside").getParentDirectory(), scratch.folder);
    EXPECT_EQ (PresetFile::fileFor (scratch.folder, "///"), juce::File());
}
