// The editor's languages: every table has every text, the shell's and each plug-in's own, and each
// language can be stored in the language file.
#include "EditorTexts.h"
#include "LanguageTables.h"
#include "core/state/LanguageFile.h"
#include "gui/text/EditorLanguage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using velt::gui::EditorLanguage;
using velt::gui::editorLanguages;
using velt::test::keysOf;

TEST (EditorLanguages, EveryTableHasEveryKeyOfEveryOther)
{
    ASSERT_GE (editorLanguages().size(), 2u);

    for (const auto& a : editorLanguages())
        for (const auto& b : editorLanguages())
        {
            const auto keysOfA = keysOf (a), keysOfB = keysOf (b);
            for (const auto& key : keysOfA)
                EXPECT_TRUE (keysOfB.count (key) == 1) << key << " is in " << a.code << " but not in " << b.code;
        }
}

TEST (EditorLanguages, EachHasItsOwnCodeAndNameAndGermanComesFirst)
{
    std::set<juce::String> codes, names;
    for (const auto& language : editorLanguages())
    {
        // The language file must be able to hold the code as it is.
        EXPECT_EQ (velt::core::LanguageFile::parse (language.code), juce::String (language.code));
        EXPECT_TRUE (codes.insert (language.code).second) << language.code;
        EXPECT_TRUE (names.insert (language.name()).second) << language.code;
        EXPECT_EQ (&velt::gui::editorLanguage (language.code), &language);
    }

    EXPECT_EQ (juce::String (editorLanguages().front().code), "de");
    EXPECT_EQ (&velt::gui::editorLanguage ("xx"), &editorLanguages().front());
    EXPECT_EQ (editorLanguages().front().text ("menu.size", "150"), juce::String::fromUTF8 ("Größe 150 %"));
}
TEST (EditorLanguages, TheLimitersOwnTextsAreCompleteInEveryLanguage)
{
    velt::test::expectCompleteOwnTexts (velt::plugins::veltlimiter::editorTexts());
}

TEST (EditorLanguages, APluginsTableLiesOverTheShellsAndAMissingOneLeavesTheShellsAlone)
{
    constexpr EditorLanguage::Entry own[] = { { "caption.thing", "Ding" } };
    const EditorLanguage tables[] = { { "de", own } };

    auto german = velt::gui::languageTable (tables, "de");
    german.shared = &editorLanguages().front();
    EXPECT_EQ (german.text ("caption.thing"), "Ding");
    EXPECT_EQ (german.text ("presets.save"), "Sichern");
    EXPECT_EQ (german.text ("no.such"), "no.such");

    const auto english = velt::gui::languageTable (tables, "en");
    EXPECT_EQ (juce::String (english.code), "en");
    EXPECT_TRUE (english.entries.empty());
}
} // namespace
