#include "gui/meters/ValueReadout.h"

#include "gui/style/Shadows.h"
#include "gui/style/Typography.h"

#include <cmath>
#include <limits>

namespace velt::gui
{

ValueReadout::ValueReadout (const Theme& th, juce::String c, juce::String u, float height)
    : theme (th), caption (std::move (c)), unit (std::move (u)), valueHeight (height),
      text (textOf (std::numeric_limits<float>::quiet_NaN())), colour (theme.textPrimary)
{
    setOpaque (false);
}

juce::String ValueReadout::textOf (float value)
{
    // Rounded first, so that -0.04 reads "0.0" and not "-0.0".
    if (! std::isfinite (value))
        return juce::String::fromUTF8 ("\xe2\x80\x93");

    const float rounded = std::round (value * 10.0f) / 10.0f;
    return juce::String (rounded == 0.0f ? 0.0f : rounded, 1);
}

void ValueReadout::setValue (float value, juce::Colour newColour)
{
    auto newText = textOf (value);
    if (newText == text && newColour == colour)
        return;

    text = std::move (newText);
    colour = newColour;
    repaint (valueArea().getSmallestIntegerContainer().expanded (2).getIntersection (getLocalBounds()));
}

void ValueReadout::setCaption (const juce::String& newCaption)
{
    if (newCaption == caption)
        return;

    caption = newCaption;
    back.invalidate();
    repaint();
}

juce::Rectangle<float> ValueReadout::valueArea() const noexcept
{
    const auto bounds = getLocalBounds().toFloat().reduced (padding, 0.0f);
    const float top = captionHeight + 4.0f;
    const float height = std::max (bounds.getHeight() - top - 4.0f, 0.0f);
    // The unit sits at the right: the value takes the rest of the width.
    return { bounds.getX(), top, std::max (bounds.getWidth() - (unit.isEmpty() ? 0.0f : 34.0f), 0.0f), height };
}

void ValueReadout::drawBack (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat();
    g.setColour (theme.surface);
    g.fillRoundedRectangle (card, theme.radiusM);
    g.setColour (theme.surfaceStroke);
    g.drawRoundedRectangle (card.reduced (0.5f), theme.radiusM, 1.0f);

    g.setColour (theme.textSecondary);
    g.setFont (displayFont (10.5f));
    g.drawText (caption, juce::Rectangle<float> (padding, 5.0f, card.getWidth() - 2.0f * padding, captionHeight),
                juce::Justification::centredLeft, true);

    if (unit.isNotEmpty())
    {
        const auto value = valueArea();
        g.setFont (displayFont (std::max (valueHeight * 0.3f, 10.0f)));
        // On the value's baseline, roughly: the unit's box ends where the value's digits end.
        const float unitHeight = std::max (valueHeight * 0.3f, 10.0f) + 2.0f;
        g.drawText (unit, juce::Rectangle<float> (value.getRight() + 4.0f, value.getCentreY() + valueHeight * 0.36f - unitHeight,
                                                  30.0f, unitHeight),
                    juce::Justification::bottomLeft, true);
    }
}

void ValueReadout::paint (juce::Graphics& g)
{
    back.draw (g, getLocalBounds(), pixelScaleOf (g), false, [this] (juce::Graphics& layer) { drawBack (layer); });

    g.setColour (colour);
    g.setFont (bodyFont (valueHeight));
    g.drawText (text, valueArea(), juce::Justification::centredRight, false);
}

} // namespace velt::gui
