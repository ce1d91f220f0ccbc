// The editor's languages: every table has every text, and each language can be stored in the
// language file.
#include "core/state/LanguageFile.h"
#include "core/state/Utf8Check.h"
#include "gui/text/EditorLanguage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
using velt::gui::EditorLanguage;
using velt::gui::editorLanguages;

std::set<std::string> keysOf (const EditorLanguage& language)
{
    std::set<std::string> keys;
    for (const auto& entry : language.entries)
    {
        EXPECT_TRUE (keys.insert (std::string (entry.key)).second) << language.code << ": " << entry.key << " twice";
        EXPECT_GT (std::strlen (entry.text), 0u) << language.code << ": " << entry.key;
        EXPECT_TRUE (velt::core::isWellFormedUtf8 (entry.text, std::strlen (entry.text))) << language.code << ": " << entry.key;
    }
    return keys;
}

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
} // namespace
