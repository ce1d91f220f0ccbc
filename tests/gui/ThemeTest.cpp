#include "gui/style/Theme.h"

#include <gtest/gtest.h>

#include <type_traits>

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

TEST (Theme, AlphaBytesAreTheFloatAlphasRoundedHalfToEven)
{
    const std::pair<float, juce::uint8> cases[] = { { 0.30f, 0x4C }, { 0.55f, 140 }, { 0.32f, 82 }, { 0.18f, 46 },
                                                    { 0.16f, 41 },   { 0.08f, 20 },  { 0.25f, 64 } };

    for (const auto& [alpha, byte] : cases)
        EXPECT_EQ (juce::Colour (0xFF1C2334).withAlpha (alpha).getAlpha(), byte) << alpha;
}

TEST (Theme, AccentKeepsItsAlphaWhileTheSoftAccentIsAlwaysThirtyPercent)
{
    const auto t = makeTheme (juce::Colour (0x802E6FD0));
    EXPECT_EQ (t.accent.getARGB(), 0x802E6FD0u);
    EXPECT_EQ (t.accentSoft.getARGB(), 0x4C2E6FD0u);
    EXPECT_EQ (makeTheme (accent).accent.getARGB(), makeTheme (accent).accent.getARGB());
}

TEST (Theme, DefaultThemeIsTransparentWithTheMetrics)
{
    const Theme t;
    const juce::Colour colours[] = { t.bg0, t.bg1, t.panel, t.panelStroke, t.card, t.curveFillLow, t.curveFillHigh,
                                     t.curveLine, t.grid, t.surface, t.surfaceStroke, t.textPrimary,
                                     t.textSecondary, t.textDisabled, t.knobTop, t.knobBottom, t.knobRim,
                                     t.arcValue, t.knobPointer, t.controlTrack, t.controlOn, t.accent,
                                     t.accentSoft, t.onAccent, t.meterLow, t.meterMid, t.meterHot, t.clip,
                                     t.shadow, t.scrim };

    for (const auto c : colours)
        EXPECT_EQ (c.getARGB(), 0u);

    EXPECT_EQ (t.radiusS, 6.0f);
    EXPECT_EQ (t.radiusM, 10.0f);
    EXPECT_EQ (t.radiusL, 14.0f);
    EXPECT_EQ (t.arcWidth, 4.0f);

    for (const auto& s : { t.shadowKnob, t.shadowKnobContact, t.shadowControl, t.shadowPanel, t.shadowPopup })
    {
        EXPECT_EQ (s.colour.getARGB(), 0u);
        EXPECT_EQ (s.radius, 8);
        EXPECT_EQ (s.offset, juce::Point<int> (0, 2));
    }
}

} // namespace
} // namespace velt::gui
