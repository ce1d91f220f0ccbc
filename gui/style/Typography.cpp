#include "gui/style/Typography.h"

#include "core/diagnostics/Diagnostics.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstring>

namespace velt::gui
{

namespace
{
constexpr std::size_t maxFontBytes = 32 * 1024 * 1024;
constexpr const char* boldDisplayFamily = "HankenGrotesk-Bold";

std::uint32_t readBigEndian32 (const unsigned char* p) noexcept
{
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | std::uint32_t (p[3]);
}

std::uint16_t readBigEndian16 (const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t> ((p[0] << 8) | p[1]);
}

/** The sfnt header and table directory: a known signature, at least one table, every table inside
    the data, and a character map among them. */
bool hasSoundTableDirectory (const unsigned char* bytes, std::size_t size) noexcept
{
    constexpr std::size_t headerSize = 12, recordSize = 16;

    if (size < headerSize)
        return false;

    const auto signature = readBigEndian32 (bytes);
    if (signature != 0x00010000u && signature != 0x4F54544Fu /* OTTO */ && signature != 0x74727565u /* true */)
        return false;

    const std::size_t numTables = readBigEndian16 (bytes + 4);
    if (numTables == 0 || headerSize + numTables * recordSize > size)
        return false;

    bool hasCharacterMap = false;

    for (std::size_t i = 0; i < numTables; ++i)
    {
        const auto* record = bytes + headerSize + i * recordSize;
        const std::uint64_t offset = readBigEndian32 (record + 8);
        const std::uint64_t length = readBigEndian32 (record + 12);

        if (offset + length > size)
            return false;

        hasCharacterMap = hasCharacterMap || std::memcmp (record, "cmap", 4) == 0;
    }

    return hasCharacterMap;
}

bool freeTypeOpensWithCharacterMap (const void* data, std::size_t size) noexcept
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    bool usable = false;

    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), static_cast<FT_Long> (size), 0, &face) == 0)
    {
        usable = face->num_charmaps > 0 && face->family_name != nullptr;
        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    return usable;
}

bool isFontResourceFor (const EmbeddedResource& resource, const juce::String& candidate)
{
    const juce::String fileName (resource.fileName);
    return fileName.containsIgnoreCase (candidate) && fileName.endsWithIgnoreCase (".ttf");
}

juce::Typeface::Ptr loadFirstUsable (const std::vector<EmbeddedResource>& table, const juce::String& candidate)
{
    for (const auto& resource : table)
    {
        if (resource.fileName == nullptr || ! isFontResourceFor (resource, candidate))
            continue;

        const auto size = static_cast<std::size_t> (juce::jmax (0, resource.size));
        if (isUsableFontData (resource.data, size))
            return juce::Typeface::createSystemTypefaceFor (resource.data, size);
    }

    return nullptr;
}

bool hasFontResourceFor (const std::vector<EmbeddedResource>& table, const juce::String& candidate)
{
    for (const auto& resource : table)
        if (resource.fileName != nullptr && isFontResourceFor (resource, candidate))
            return true;

    return false;
}
} // namespace

bool isUsableFontData (const void* data, std::size_t size)
{
    if (data == nullptr || size > maxFontBytes)
        return false;

    return hasSoundTableDirectory (static_cast<const unsigned char*> (data), size)
        && freeTypeOpensWithCharacterMap (data, size);
}

juce::Typeface::Ptr loadEmbeddedTypeface (const char* family, const std::vector<EmbeddedResource>& table)
{
    for (const auto& candidate : { juce::String (preferredFamily), juce::String (family) })
        if (auto face = loadFirstUsable (table, candidate))
            return face;

    return nullptr;
}

juce::Typeface::Ptr loadEmbeddedTypeface (const char* family)
{
    return loadEmbeddedTypeface (family, embeddedResources());
}

TypefaceCache::TypefaceCache()
{
    const auto table = embeddedResources();
    display = loadEmbeddedTypeface ("HankenGrotesk", table);
    body = loadEmbeddedTypeface ("Inter", table);

    // The bold cut belongs to the fallback display family only.
    if (! hasFontResourceFor (table, preferredFamily))
        displayBold = loadFirstUsable (table, boldDisplayFamily);

    core::Diagnostics::get().log ("typeface cache BUILD (must stay rare - see velt_Typography)");
}

juce::Font makeFont (const juce::Typeface::Ptr& face, float height)
{
    // JUCE 7 has no FontOptions: a font made from the typeface keeps it as long as no style flag
    // is changed; setHeight() is a pixel height here.
    juce::Font font = face != nullptr ? juce::Font (face) : juce::Font (height, juce::Font::plain);
    font.setHeight (height);
    font.setExtraKerningFactor (0.0f);
    font.setHorizontalScale (1.0f);
    return font;
}

juce::Font displayFont (float height)
{
    const juce::SharedResourcePointer<TypefaceCache> cache;
    return makeFont (cache->display, height);
}

juce::Font bodyFont (float height)
{
    const juce::SharedResourcePointer<TypefaceCache> cache;
    return makeFont (cache->body, height);
}

juce::Font boldDisplayFont (float height)
{
    const juce::SharedResourcePointer<TypefaceCache> cache;

    if (cache->displayBold != nullptr)
        return makeFont (cache->displayBold, height);

    return makeFont (cache->display, height).boldened();
}

} // namespace velt::gui
