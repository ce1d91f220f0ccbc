#include "gui/style/Theme.h"

namespace velt::gui
{

namespace
{
juce::Colour argb (juce::uint32 value) noexcept
{
    return juce::Colour (value);
}

ShadowSpec shadowOf (juce::Colour base, juce::uint8 alpha, int radius, juce::Point<int> offset) noexcept
{
    return { base.withAlpha (alpha), radius, offset };
}
} // namespace

Theme makeTheme (juce::Colour accent)
{
    Theme t;
    t.bg0 = argb (0xFF9AB4D6);
    t.bg1 = argb (0xFFA0B8D9);
    t.panel = argb (0xFFA9BFDD);
    t.panelStroke = argb (0xFF7E97BC);
    t.card = argb (0xFFC9D3E8);
    t.curveFillLow = argb (0xFF7B8FC5);
    t.curveFillHigh = argb (0xFF8496CA);
    t.curveLine = argb (0xFFFFFFFF);
    t.grid = argb (0xFFB4C1DC);
    t.surface = argb (0xFFF2F5FA);
    t.surfaceStroke = argb (0xFFC2CCE0);
    t.textPrimary = argb (0xFF2F3542);
    t.textSecondary = argb (0xFF44506B);
    t.textDisabled = argb (0xFF6F7D9C);
    t.knobTop = argb (0xFF4A4A55);
    t.knobBottom = argb (0xFF3A3A43);
    t.knobRim = argb (0xFF2A2A32);
    t.arcValue = argb (0xFFE9EDF5);
    t.knobPointer = argb (0xFFFAFBFD);
    t.controlTrack = argb (0xFF8FA6C9);
    t.controlOn = argb (0xFF3C3C46);

    t.accent = accent;
    t.accentSoft = accent.withAlpha (static_cast<juce::uint8> (0x4C));
    t.onAccent = juce::Colours::white;

    t.meterLow = argb (0xFF58A98A);
    t.meterMid = argb (0xFFD9B15C);
    t.meterHot = argb (0xFFD08150);
    t.clip = argb (0xFFD25C55);
    t.shadow = argb (0xFF1C2334);
    t.scrim = argb (0x8C9AB4D6);

    t.shadowKnob = shadowOf (t.shadow, 0x52, 14, { 0, 6 });
    t.shadowKnobContact = shadowOf (t.shadow, 0x2E, 4, { 0, 2 });
    t.shadowControl = shadowOf (t.shadow, 0x29, 6, { 0, 2 });
    t.shadowPanel = shadowOf (t.shadow, 0x14, 12, { 0, 4 });
    t.shadowPopup = shadowOf (t.shadow, 0x40, 24, { 0, 10 });
    return t;
}

} // namespace velt::gui
