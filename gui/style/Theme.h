#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velt::gui
{

/** One soft shadow: its colour (alpha included), blur radius and offset, in pixels. */
struct ShadowSpec
{
    juce::Colour colour {};
    int radius = 8;
    juce::Point<int> offset { 0, 2 };
};

/** The editor's palette and metrics. Built once by makeTheme() and copied by everything that draws;
    nothing changes a Theme after it is built. A default-constructed Theme draws everything
    transparent. */
struct Theme
{
    juce::Colour bg0, bg1, panel, panelStroke, card;
    juce::Colour curveFillLow, curveFillHigh, curveLine, grid;
    juce::Colour surface, surfaceStroke;
    juce::Colour textPrimary, textSecondary, textDisabled;
    juce::Colour knobTop, knobBottom, knobRim, arcValue, knobPointer;
    juce::Colour controlTrack, controlOn;
    juce::Colour accent, accentSoft, onAccent;
    juce::Colour meterLow, meterMid, meterHot, clip;
    juce::Colour shadow, scrim;

    float radiusS = 6.0f;
    float radiusM = 10.0f;
    float radiusL = 14.0f;
    float arcWidth = 4.0f;

    ShadowSpec shadowKnob, shadowKnobContact, shadowControl, shadowPanel, shadowPopup;
};

/** The family's light blue-grey theme around a plug-in's accent colour. Pure. */
Theme makeTheme (juce::Colour accent);

} // namespace velt::gui
