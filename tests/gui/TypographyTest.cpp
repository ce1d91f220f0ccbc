#include "GuiTestSupport.h"
#include "core/diagnostics/Diagnostics.h"
#include "gui/style/Typography.h"

#include <BinaryData.h>

namespace velt::gui
{
namespace
{

using test::GuiTest;

TEST (ResourceTable, HoldsTheFilesByNameInTableOrder)
{
    const std::pair<const char*, const char*> expected[] = {
        { "designtokens_json", "design-tokens.json" }, { "HankenGrotesk_ttf", "HankenGrotesk.ttf" },
        { "Inter_ttf", "Inter.ttf" },                 { "veltlogo_png", "veltlogo.png" },
        { "veltmoon1024_png", "velt-moon-1024.png" }, { "HankenGroteskBold_ttf", "HankenGrotesk-Bold.ttf" },
    };

    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (expected));

    const auto table = embeddedResources();
    ASSERT_EQ (table.size(), std::size (expected));

    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected[i].first);
        EXPECT_STREQ (BinaryData::originalFilenames[i], expected[i].second);
        EXPECT_STREQ (table[i].name, expected[i].first);
        EXPECT_STREQ (table[i].fileName, expected[i].second);
        EXPECT_NE (table[i].data, nullptr);
        EXPECT_GT (table[i].size, 0);
    }
}

TEST (ResourceTable, UnknownNamesGiveNothing)
{
    int size = 123;
    EXPECT_EQ (BinaryData::getNamedResource ("CoFoSans_ttf", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("CoFoSans_ttf"), nullptr);
}

TEST (ResourceTable, ImagesHaveTheirSizesAndTokensTheirKeys)
{
    const std::tuple<const char*, int, int> images[] = { { "veltlogo_png", 1609, 288 }, { "veltmoon1024_png", 1024, 1024 } };

    for (const auto& [name, width, height] : images)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        EXPECT_EQ (image.getWidth(), width) << name;
        EXPECT_EQ (image.getHeight(), height) << name;
    }

    const auto tokens = juce::JSON::parse (juce::String::fromUTF8 (BinaryData::designtokens_json, BinaryData::designtokens_jsonSize));
    for (const char* key : { "brand", "tagline", "colors", "accents", "spacing", "radius", "font" })
        EXPECT_TRUE (tokens.hasProperty (key)) << key;
    EXPECT_EQ (tokens["colors"].getDynamicObject()->getProperties().size(), 12);
    EXPECT_EQ (tokens["accents"].getDynamicObject()->getProperties().size(), 11);
    EXPECT_EQ (tokens["accents"]["VeltLimiter"].toString(), "#5EA8FF");
}

TEST_F (GuiTest, DisplayAndBodyFontsUseTheEmbeddedFaces)
{
    const juce::SharedResourcePointer<TypefaceCache> cache;
    ASSERT_NE (cache->display, nullptr);
    ASSERT_NE (cache->body, nullptr);

    const std::tuple<juce::Font, juce::Typeface*, const char*> cases[] = {
        { displayFont (13.0f), cache->display.get(), "Hanken Grotesk" },
        { bodyFont (13.0f), cache->body.get(), "Inter" },
        { boldDisplayFont (13.0f), cache->displayBold.get(), "Hanken Grotesk" },
    };

    for (const auto& [font, face, family] : cases)
    {
        EXPECT_EQ (font.getTypefacePtr().get(), face) << family;
        EXPECT_EQ (font.getTypefacePtr()->getName(), family);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
        EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
    }

    EXPECT_EQ (displayFont (13.0f).getTypefaceStyle(), "Regular");
    EXPECT_EQ (bodyFont (13.0f).getTypefaceStyle(), "Regular");
    EXPECT_EQ (boldDisplayFont (20.0f).getTypefacePtr()->getStyle(), "Bold");
}

/** A resource table made in the test, over copies of the embedded fonts and of broken bytes. */
struct FixtureTable
{
    std::vector<juce::MemoryBlock> blocks;
    std::vector<std::string> names;
    std::vector<EmbeddedResource> table;

    void add (const std::string& fileName, juce::MemoryBlock bytes)
    {
        blocks.push_back (std::move (bytes));
        names.push_back (fileName);
    }

    const std::vector<EmbeddedResource>& build()
    {
        table.clear();
        for (size_t i = 0; i < blocks.size(); ++i)
            table.push_back ({ names[i].c_str(), names[i].c_str(), blocks[i].getData(), (int) blocks[i].getSize() });
        return table;
    }
};

juce::MemoryBlock resourceBytes (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return { data, (size_t) size };
}

juce::String familyOf (const juce::Typeface::Ptr& face)
{
    return face != nullptr ? face->getName() : juce::String ("<null>");
}

TEST (LoadEmbeddedTypeface, PrefersTheMainFamilyAndTakesOnlyTtfFiles)
{
    FixtureTable fixture;
    fixture.add ("Inter.json", resourceBytes ("Inter_ttf"));
    fixture.add ("Inter.png", resourceBytes ("Inter_ttf"));
    EXPECT_EQ (loadEmbeddedTypeface ("Inter", fixture.build()), nullptr);

    fixture.add ("Inter.TTF", resourceBytes ("Inter_ttf"));
    EXPECT_EQ (familyOf (loadEmbeddedTypeface ("Inter", fixture.build())), "Inter");

    // The preferred family wins for every role as soon as its file is there.
    fixture.add ("CoFoSans.ttf", resourceBytes ("HankenGrotesk_ttf"));
    EXPECT_EQ (familyOf (loadEmbeddedTypeface ("Inter", fixture.build())), "Hanken Grotesk");
}

TEST (LoadEmbeddedTypeface, BytesThatAreNotAFontCountAsNoMatch)
{
    const auto inter = resourceBytes ("Inter_ttf");
    juce::MemoryBlock zeros (4096, true);
    juce::MemoryBlock truncated (inter.getData(), inter.getSize() / 3);
    juce::MemoryBlock headerOnly (inter.getData(), 12);
    const juce::String text ("This is not a font but a placeholder text file.\n");
    juce::MemoryBlock placeholder (text.toRawUTF8(), text.getNumBytesAsUTF8());

    for (const auto& [label, bytes] : { std::pair { "zeros", zeros }, std::pair { "truncated", truncated },
                                        std::pair { "header only", headerOnly }, std::pair { "text", placeholder },
                                        std::pair { "empty", juce::MemoryBlock() } })
    {
        FixtureTable fixture;
        fixture.add ("Inter.ttf", bytes);
        const auto face = loadEmbeddedTypeface ("Inter", fixture.build());
        EXPECT_EQ (face, nullptr) << label;
        EXPECT_FALSE (isUsableFontData (bytes.getData(), bytes.getSize())) << label;

        const auto font = makeFont (face, 13.0f);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << label;
        EXPECT_EQ (font.getTypefaceStyle(), "Regular") << label;
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f) << label;

        // A broken file is skipped: a good one after it is still found.
        fixture.add ("Inter-copy.ttf", inter);
        EXPECT_EQ (familyOf (loadEmbeddedTypeface ("Inter", fixture.build())), "Inter") << label;
    }
}

int countCacheBuildLines()
{
    const auto lines = juce::StringArray::fromLines (juce::File (core::Diagnostics::get().getLogPath()).loadFileAsString());
    int count = 0;
    for (const auto& line : lines)
        count += line.contains ("typeface cache BUILD (must stay rare - see velt_Typography)") ? 1 : 0;
    return count;
}

TEST_F (GuiTest, TheCacheIsBuiltOnceWhileAHolderLives)
{
    ASSERT_TRUE (core::Diagnostics::get().isLogOpen());
    const int before = countCacheBuildLines();

    {
        const juce::SharedResourcePointer<TypefaceCache> holder;
        for (int i = 0; i < 20; ++i)
        {
            (void) displayFont (12.0f);
            (void) bodyFont (12.0f);
            (void) boldDisplayFont (12.0f);
        }
        EXPECT_EQ (countCacheBuildLines(), before + 1);
    }

    // Without a holder every request builds it again: the log shows it.
    (void) displayFont (12.0f);
    EXPECT_EQ (countCacheBuildLines(), before + 2);
}

} // namespace
} // namespace velt::gui
