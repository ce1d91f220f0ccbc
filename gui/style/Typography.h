#pragma once

#include "gui/style/EmbeddedResources.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <vector>

namespace velt::gui
{

/** The editor's embedded typefaces, loaded once and shared by every widget of every editor of the
    process through juce::SharedResourcePointer<TypefaceCache>. Loading a typeface from memory is
    costly: the constructor logs a line so that any rebuild shows in the diagnostic log. A face is
    null when no usable font resource exists; every consumer copes with that (see makeFont). */
struct TypefaceCache
{
    TypefaceCache();

    juce::Typeface::Ptr display; ///< captions, labels, button and toggle texts
    juce::Typeface::Ptr body;    ///< value readouts, editors, tooltips, lists
    /** The bold cut of the display family, for the header's title; null when the display face is
        not that family (then boldDisplayFont makes the display face bold). */
    juce::Typeface::Ptr displayBold;

    JUCE_DECLARE_NON_COPYABLE (TypefaceCache)
};

/** The family name preferred for both faces whenever its file is embedded. */
inline constexpr const char* preferredFamily = "CoFoSans";

/** True when the bytes are a TrueType or OpenType font that FreeType opens with a character map.
    Anything else must never reach juce::Typeface::createSystemTypefaceFor, which dereferences a null
    face on Linux when the bytes are not a font. */
bool isUsableFontData (const void* data, std::size_t size);

/** Loads the first usable ".ttf" resource whose file name contains the preferred family, else the
    first one containing `family` (case-insensitive), from the plug-in's resource table or from the
    given one. Null when nothing matches. */
juce::Typeface::Ptr loadEmbeddedTypeface (const char* family);
juce::Typeface::Ptr loadEmbeddedTypeface (const char* family, const std::vector<EmbeddedResource>& table);

/** A regular font of `face` at a pixel height, no extra kerning, horizontal scale 1. With a null face,
    JUCE's default sans-serif at that height. The one place that knows how this JUCE builds fonts. */
juce::Font makeFont (const juce::Typeface::Ptr& face, float height);

juce::Font displayFont (float height);
juce::Font bodyFont (float height);
/** The display face in bold. Making a memory-loaded font bold with setBold() would drop its typeface
    and look the family up among the installed fonts, so the bold cut is a face of its own. */
juce::Font boldDisplayFont (float height);

} // namespace velt::gui
