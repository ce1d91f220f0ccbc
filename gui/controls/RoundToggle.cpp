#include "gui/controls/RoundToggle.h"

#include "gui/text/EditorLanguage.h"

namespace velt::gui
{

RoundToggle::RoundToggle (core::StateManager& state, const juce::String& parameterId, Icon iconToDraw,
                          const Theme& t, const juce::String& tooltip)
    : theme (t), icon (iconToDraw), shadow (theme.shadowControl)
{
    if (state.getValueTreeState().getParameter (parameterId) != nullptr)
    {
        parameter = &state.getParameterOrPlaceholder (parameterId);
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter,
            [this] (float value) {
                isOn = value > 0.5f;
                repaint();
            },
            nullptr);
        attachment->sendInitialUpdate();
    }
    else
    {
        setEnabled (false);
    }

    if (tooltip.isNotEmpty())
        setTooltipText (*this, tooltip);

    setRepaintsOnMouseActivity (true);

    // The disc fills the toggle but for a pixel: its soft shadow falls beyond the bounds.
    setPaintingIsUnclipped (true);
}

void RoundToggle::mouseUp (const juce::MouseEvent& e)
{
    if (parameter != nullptr && getLocalBounds().contains (e.getPosition()))
        attachment->setValueAsCompleteGesture (isOn ? 0.0f : 1.0f);
}

void RoundToggle::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float d = juce::jmin (w, h) - 2.0f;
    const juce::Rectangle<float> circle ((w - d) * 0.5f, (h - d) * 0.5f, d, d);

    juce::Path disc;
    disc.addEllipse (circle);
    shadow.render (g, disc);

    if (isOn)
    {
        g.setColour (icon == Icon::Delta ? theme.accent : theme.textPrimary);
        g.fillPath (disc);
    }
    else
    {
        g.setColour (theme.surface);
        g.fillPath (disc);
        g.setColour (isMouseOver() ? theme.textSecondary : theme.surfaceStroke);
        const float outline = juce::jmax (d - 1.0f, 0.0f);
        g.drawEllipse (circle.withSizeKeepingCentre (outline, outline), 1.2f);
    }

    paintIcon (g, circle);
}

void RoundToggle::paintIcon (juce::Graphics& g, juce::Rectangle<float> circle) const
{
    const float d = circle.getWidth();
    const float inset = 0.3f * d;
    const float s = juce::jmax (0.4f * d, 0.0f);
    const juce::Rectangle<float> box (circle.getX() + inset, circle.getY() + inset, s, s);
    const float cx = box.getCentreX();
    const float cy = box.getCentreY();

    g.setColour (isOn ? theme.onAccent : theme.textSecondary);

    if (icon == Icon::Delta)
    {
        juce::Path triangle;
        triangle.addTriangle (cx, box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
        g.strokePath (triangle, { 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
        return;
    }

    const juce::PathStrokeType stroke { 1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    juce::Path ring;
    ring.addCentredArc (cx, cy, s * 0.5f, s * 0.5f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    g.strokePath (ring, stroke);

    juce::Path stem;
    stem.startNewSubPath (cx, box.getY() - 1.0f);
    stem.lineTo (cx, cy - 1.0f);
    g.strokePath (stem, stroke);
}

} // namespace velt::gui
