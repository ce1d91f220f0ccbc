// The window-scale file: what its bytes read as, and that a scale written reads back.
#include "ScopedLocale.h"
#include "core/state/ScaleFile.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using velt::core::ScaleFile;

TEST (ScaleFile, BytesReadAsAScaleOnlyWhenTheyAreANumberInRange)
{
    struct Case
    {
        std::string bytes;
        std::optional<float> expected;
    };

    const Case cases[] = {
        { "1.2500", 1.25f },          { "  2.01", 2.01f },        { "0.74\n", 0.74f },   { "2.02", std::nullopt },
        { "0.73", std::nullopt },     { "1.5 and more", 1.5f },   { "", std::nullopt },  { "scale", std::nullopt },
        { "nan", std::nullopt },      { "inf", std::nullopt },    { "1,25", 1.0f }, // the number it starts with
        { "\xc0\x89\xc0\x89" "1.0", std::nullopt }, // overlong UTF-8 never becomes a string
        { std::string ("1.0\0" "5", 5), 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto got = ScaleFile::parseBytes (c.bytes.data(), c.bytes.size());
        ASSERT_EQ (got.has_value(), c.expected.has_value()) << c.bytes;
        if (got.has_value())
        {
            EXPECT_FLOAT_EQ (*got, *c.expected) << c.bytes;
        }
    }
}

TEST (ScaleFile, WrittenScalesReadBackWithAPointUnderACommaLocale)
{
    const velt::test::CommaLocale german;
    // The home folder is this test program's own (see TestMain.cpp).
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scale-test/ui-scale.txt");
    file.getParentDirectory().deleteRecursively();

    for (const float scale : { 0.75f, 1.0f, 1.125f, 1.25f, 2.0f })
    {
        ASSERT_TRUE (ScaleFile::write (file, scale));
        EXPECT_FALSE (file.loadFileAsString().containsChar (','));
        ASSERT_TRUE (ScaleFile::read (file).has_value());
        EXPECT_FLOAT_EQ (*ScaleFile::read (file), scale);
    }
    EXPECT_EQ (file.loadFileAsString(), "2.0000");

    // A file far larger than any scale file is not read at all.
    file.replaceWithText ("1.5" + juce::String::repeatedString (" ", 1000));
    EXPECT_FALSE (ScaleFile::read (file).has_value());
    file.getParentDirectory().deleteRecursively();
}
} // namespace
