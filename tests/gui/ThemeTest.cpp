#include "gui/style/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace velt::gui
{
namespace
{

static_assert (std::is_trivially_copyable_v<Theme>);

const juce::Colour accent { 0xFF2E6FD0 };

TEST (Theme, MakeThemeGivesEveryColourOfThePalette)
{
    const auto t = makeTheme (accent);

    const std::pair<juce::Colour, juce::uint32> cases[] = {
        { t.bg0, 0xFF9AB4D6 },          { t.bg1, 0xFFA0B8D9 },          { t.panel, 0xFFA9BFDD },
        { t.panelStroke, 0xFF7E97BC },  { t.card, 0xFFC9D3E8 },         { t.curveFillLow, 0xFF7B8FC5 },
        { t.curveFillHigh, 0xFF8496CA }, { t.curveLine, 0xFFFFFFFF },   { t.grid, 0xFFB4C1DC },
        { t.surface, 0xFFF2F5FA },      { t.surfaceStroke, 0xFFC2CCE0 }, { t.textPrimary, 0xFF2F3542 },
        { t.textSecondary, 0xFF44506B }, { t.textDisabled, 0xFF6F7D9C }, { t.knobTop, 0xFF4A4A55 },
        { t.knobBottom, 0xFF3A3A43 },   { t.knobRim, 0xFF2A2A32 },      { t.arcValue, 0xFFE9EDF5 },
        { t.knobPointer, 0xFFFAFBFD },  { t.controlTrack, 0xFF8FA6C9 }, { t.controlOn, 0xFF3C3C46 },
        { t.accent, 0xFF2E6FD0 },       { t.accentSoft, 0x4C2E6FD0 },   { t.onAccent, 0xFFFFFFFF },
        { t.meterLow, 0xFF58A98A },     { t.meterMid, 0xFFD9B15C },     { t.meterHot, 0xFFD08150 },
        { t.clip, 0xFFD25C55 },         { t.shadow, 0xFF1C2334 },       { t.scrim, 0x8C9AB4D6 },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (cases[i].first.getARGB(), cases[i].second) << "colour #" << (i + 1);

    EXPECT_EQ (t.radiusS, 6.0f);
    EXPECT_EQ (t.radiusM, 10.0f);
    EXPECT_EQ (t.radiusL, 14.0f);
    EXPECT_EQ (t.arcWidth, 4.0f);
}

TEST (Theme, ShadowTokensTakeTheShadowColourAtTheirAlpha)
{
    const auto t = makeTheme (accent);

    struct Case
    {
        ShadowSpec token;
        juce::uint32 colour;
        int radius;
        juce::Point<int> offset;
    };
    const Case cases[] = {
        { t.shadowKnob, 0x521C2334, 14, { 0, 6 } },   { t.shadowKnobContact, 0x2E1C2334, 4, { 0, 2 } },
        { t.shadowControl, 0x291C2334, 6, { 0, 2 } }, { t.shadowPanel, 0x141C2334, 12, { 0, 4 } },
        { t.shadowPopup, 0x401C2334, 24, { 0, 10 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.token.colour.getARGB(), c.colour);
        EXPECT_EQ (c.token.radius, c.radius);
        EXPECT_EQ (c.token.offset, c.offset);
    }
}

TEST (Theme, TranslucentTokensCarryTheirAlphaRoundedHalfToEven)
{
    // Each token's alpha as a fraction, and the byte it must carry: the fraction times 255 rounded
    // to the nearest whole number, a half to the even one (0.30 is 76.5, so 76).
    const auto t = makeTheme (accent);
    const std::pair<juce::Colour, double> cases[] = {
        { t.accentSoft, 0.30 },        { t.scrim, 0.55 },         { t.shadowKnob.colour, 0.32 },
        { t.shadowKnobContact.colour, 0.18 }, { t.shadowControl.colour, 0.16 }, { t.shadowPanel.colour, 0.08 },
        { t.shadowPopup.colour, 0.25 },
    };

    for (const auto& [colour, alpha] : cases)
        EXPECT_EQ (colour.getAlpha(), (int) std::nearbyint (alpha * 255.0)) << alpha;
}

/** Every colour of a theme by name, the shadow tokens' colours included. */
std::vector<std::pair<std::string, juce::Colour>> coloursOf (const Theme& t)
{
    return { { "bg0", t.bg0 }, { "bg1", t.bg1 }, { "panel", t.panel }, { "panelStroke", t.panelStroke },
             { "card", t.card }, { "curveFillLow", t.curveFillLow }, { "curveFillHigh", t.curveFillHigh },
             { "curveLine", t.curveLine }, { "grid", t.grid }, { "surface", t.surface },
             { "surfaceStroke", t.surfaceStroke }, { "textPrimary", t.textPrimary },
             { "textSecondary", t.textSecondary }, { "textDisabled", t.textDisabled }, { "knobTop", t.knobTop },
             { "knobBottom", t.knobBottom }, { "knobRim", t.knobRim }, { "arcValue", t.arcValue },
             { "knobPointer", t.knobPointer }, { "controlTrack", t.controlTrack }, { "controlOn", t.controlOn },
             { "accent", t.accent }, { "accentSoft", t.accentSoft }, { "onAccent", t.onAccent },
             { "meterLow", t.meterLow }, { "meterMid", t.meterMid }, { "meterHot", t.meterHot }, { "clip", t.clip },
             { "shadow", t.shadow }, { "scrim", t.scrim }, { "shadowKnob", t.shadowKnob.colour },
             { "shadowKnobContact", t.shadowKnobContact.colour }, { "shadowControl", t.shadowControl.colour },
             { "shadowPanel", t.shadowPanel.colour }, { "shadowPopup", t.shadowPopup.colour } };
}

TEST (Theme, AnotherAccentChangesOnlyTheAccentColours)
{
    const auto blue = makeTheme (accent);
    const auto orange = makeTheme (juce::Colour (0x80E08030));
    const auto blueColours = coloursOf (blue);
    const auto orangeColours = coloursOf (orange);

    for (size_t i = 0; i < blueColours.size(); ++i)
    {
        const auto& name = blueColours[i].first;
        if (name == "accent" || name == "accentSoft")
            continue;
        EXPECT_EQ (orangeColours[i].second.getARGB(), blueColours[i].second.getARGB()) << name;
    }

    // The accent keeps its own alpha; the soft accent is the accent at 30 % whatever its alpha.
    EXPECT_EQ (orange.accent.getARGB(), 0x80E08030u);
    EXPECT_EQ (orange.accentSoft.getARGB(), 0x4CE08030u);
    EXPECT_EQ (blue.accentSoft.getARGB(), 0x4C2E6FD0u);
    EXPECT_EQ (orange.radiusM, blue.radiusM);
    EXPECT_EQ (orange.arcWidth, blue.arcWidth);
}

TEST (Theme, DefaultThemeIsTransparentWithTheMetrics)
{
    const Theme t;

    for (const auto& [name, colour] : coloursOf (t))
        EXPECT_EQ (colour.getARGB(), 0u) << name;

    EXPECT_EQ (t.radiusS, 6.0f);
    EXPECT_EQ (t.radiusM, 10.0f);
    EXPECT_EQ (t.radiusL, 14.0f);
    EXPECT_EQ (t.arcWidth, 4.0f);

    for (const auto& s : { t.shadowKnob, t.shadowKnobContact, t.shadowControl, t.shadowPanel, t.shadowPopup })
    {
        EXPECT_EQ (s.radius, 8);
        EXPECT_EQ (s.offset, juce::Point<int> (0, 2));
    }
}

} // namespace
} // namespace velt::gui
