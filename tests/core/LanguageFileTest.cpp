// The language file: what its bytes read as, and that a code written reads back.
#include "ScopedLocale.h"
#include "core/state/LanguageFile.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using velt::core::LanguageFile;

TEST (LanguageFile, BytesReadAsACodeOnlyWhenTheyAreTwoToEightAsciiLetters)
{
    struct Case
    {
        std::string bytes;
        std::optional<juce::String> expected;
    };

    const Case cases[] = {
        { "de", "de" },
        { "en\n", "en" },
        { "  EN  ", "en" },
        { "Deutsch", "deutsch" }, // a code; the editor has no texts under it
        { "abcdefgh", "abcdefgh" },
        { "abcdefghi", std::nullopt },
        { "d", std::nullopt },
        { "", std::nullopt },
        { "de en", std::nullopt },
        { "de-DE", std::nullopt },
        { "1.25", std::nullopt },
        { "\xc3\xa4n", std::nullopt }, // a letter, but not an ASCII one
        { "\xc0\xa4" "de", std::nullopt }, // overlong UTF-8 never becomes a string
        { std::string ("de\0" "x", 4), "de" }, // the text ends at a NUL, as a scale file's does
    };

    for (const auto& c : cases)
    {
        const auto got = LanguageFile::parseBytes (c.bytes.data(), c.bytes.size());
        ASSERT_EQ (got.has_value(), c.expected.has_value()) << c.bytes;
        if (got.has_value())
        {
            EXPECT_EQ (*got, *c.expected) << c.bytes;
        }
    }
}

TEST (LanguageFile, WrittenCodesReadBackUnderACommaLocaleAndOnlyCodesAreWritten)
{
    const velt::test::CommaLocale german;
    // The home folder is this test program's own (see TestMain.cpp).
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("language-test/ui-language.txt");
    file.getParentDirectory().deleteRecursively();

    for (const char* code : { "en", "DE", "fr" })
    {
        ASSERT_TRUE (LanguageFile::write (file, code));
        EXPECT_EQ (LanguageFile::read (file), juce::String (code).toLowerCase());
    }
    EXPECT_EQ (file.loadFileAsString(), "fr");

    // Something that is no code leaves the file as it was.
    EXPECT_FALSE (LanguageFile::write (file, "../de"));
    EXPECT_EQ (file.loadFileAsString(), "fr");

    // A file far larger than any language file is not read at all.
    file.replaceWithText ("en" + juce::String::repeatedString (" ", 1000));
    EXPECT_FALSE (LanguageFile::read (file).has_value());
    file.getParentDirectory().deleteRecursively();
}
} // namespace
