#include "gui/style/LookAndFeel.h"

#include "gui/style/Typography.h"

namespace velt::gui
{

namespace
{
/** The component's bounds inset on every side, sizes clamped at zero. */
juce::Rectangle<float> insetArea (const juce::Component& c, float inset)
{
    const float w = juce::jmax ((float) c.getWidth() - 2.0f * inset, 0.0f);
    const float h = juce::jmax ((float) c.getHeight() - 2.0f * inset, 0.0f);
    return { inset, inset, w, h };
}

juce::PathStrokeType arcStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

LookAndFeel::LookAndFeel (const Theme& t) : theme (t)
{
    setColour (juce::Label::textColourId, theme.textSecondary);
    setColour (juce::TextButton::buttonColourId, theme.surface);
    setColour (juce::TextButton::buttonOnColourId, theme.accentSoft);
    setColour (juce::TextButton::textColourOffId, theme.textPrimary);
    setColour (juce::TextButton::textColourOnId, theme.textPrimary);
    setColour (juce::TextEditor::backgroundColourId, theme.surface);
    setColour (juce::TextEditor::textColourId, theme.textPrimary);
    setColour (juce::TextEditor::outlineColourId, theme.surfaceStroke);
    setColour (juce::TextEditor::focusedOutlineColourId, theme.accent);
    setColour (juce::TextEditor::highlightColourId, theme.accentSoft);
    setColour (juce::CaretComponent::caretColourId, theme.textPrimary);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::backgroundColourId, theme.surface);
    setColour (juce::PopupMenu::textColourId, theme.textPrimary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme.accentSoft);
    setColour (juce::PopupMenu::highlightedTextColourId, theme.textPrimary);
    setColour (juce::PopupMenu::headerTextColourId, theme.textPrimary);
    setColour (juce::ScrollBar::thumbColourId, theme.panelStroke);
    setColour (juce::Slider::textBoxTextColourId, theme.textPrimary);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto area = insetArea (button, 0.5f);
    const float corner = area.getHeight() * 0.5f;

    if (area.isEmpty())
        return;

    if (button.getToggleState())
    {
        g.setColour (theme.controlOn);
        g.fillRoundedRectangle (area, corner);
        return;
    }

    g.setColour (down ? theme.accentSoft : highlighted ? theme.surface.darker (0.04f) : theme.surface);
    g.fillRoundedRectangle (area, corner);
    g.setColour (theme.surfaceStroke);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return bodyFont (14.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return displayFont (juce::jmin (0.58f * (float) buttonHeight, 14.0f));
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.getToggleState() ? theme.onAccent
                 : button.isEnabled()    ? theme.textPrimary
                                         : theme.textDisabled);
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto area = insetArea (button, 1.0f);
    const float corner = area.getHeight() * 0.5f;
    const bool on = button.getToggleState();

    if (area.isEmpty())
        return;

    if (on)
    {
        g.setColour (theme.controlOn);
        g.fillRoundedRectangle (area, corner);
    }
    else
    {
        g.setColour (theme.surface);
        g.fillRoundedRectangle (area, corner);
        g.setColour (highlighted ? theme.textSecondary : theme.surfaceStroke);
        g.drawRoundedRectangle (insetArea (button, 1.5f), corner, 1.2f);
    }

    g.setColour (on ? theme.onAccent : theme.textPrimary);
    g.setFont (displayFont (juce::jmin (0.55f * area.getHeight(), 13.0f)));
    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Rounded like the buttons beside the field, with the small radius so that the text's indent
    // stays clear of the corners.
    const auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f);
    if (area.isEmpty())
        return;

    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (area, juce::jmin (theme.radiusS, area.getHeight() * 0.5f));
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;

    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    const float thickness = focused ? 2.0f : 1.0f;
    const auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (thickness * 0.5f);
    if (area.isEmpty())
        return;

    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (area, juce::jmin (theme.radiusS, area.getHeight() * 0.5f), thickness);
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    return bodyFont (label.getFont().getHeight());
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider&)
{
    const float w3 = (float) juce::jmax (width - 12, 0);
    const float h3 = (float) juce::jmax (height - 12, 0);
    const float cx = (float) x + 6.0f + w3 * 0.5f;
    const float cy = (float) y + 6.0f + h3 * 0.5f;
    const float radius = juce::jmax (juce::jmin (w3, h3) * 0.5f - 4.0f, 1.0f);
    const float angle = startAngle + position * (endAngle - startAngle);

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (theme.controlTrack);
    g.strokePath (track, arcStroke (theme.arcWidth));

    juce::Path value;
    value.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour (theme.accent);
    g.strokePath (value, arcStroke (theme.arcWidth));
}

} // namespace velt::gui
