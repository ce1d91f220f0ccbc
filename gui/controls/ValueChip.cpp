#include "gui/controls/ValueChip.h"

#include "core/state/NumberText.h"
#include "gui/controls/TextField.h"
#include "gui/style/Typography.h"
#include "gui/text/EditorLanguage.h"

#include <cmath>

namespace velt::gui
{

ValueChip::ValueChip (core::StateManager& s, const juce::String& parameterId, const Theme& t,
                      const juce::String& tooltip)
    : theme (t), shadow (theme.shadowControl), state (&s)
{
    if (s.getValueTreeState().getParameter (parameterId) != nullptr)
    {
        parameter = &s.getParameterOrPlaceholder (parameterId);
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { repaint(); }, nullptr);
        attachment->sendInitialUpdate();
    }
    else
    {
        setEnabled (false);
    }

    if (tooltip.isNotEmpty())
        setTooltipText (*this, tooltip);

    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    // The pill fills the chip but for a pixel: its soft shadow must be free to fall beyond the
    // bounds, or it shows as a shaded rectangle around the pill.
    setPaintingIsUnclipped (true);
}

ValueChip::~ValueChip()
{
    if (editor != nullptr)
        editor->removeListener (this);
}

void ValueChip::paint (juce::Graphics& g)
{
    const float w1 = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const float h1 = juce::jmax ((float) getHeight() - 2.0f, 0.0f);
    const float corner = h1 * 0.5f;

    juce::Path pill;
    pill.addRoundedRectangle (1.0f, 1.0f, w1, h1, corner);
    shadow.render (g, pill);
    g.setColour (theme.surface);
    g.fillPath (pill);

    g.setColour (active ? theme.accent : theme.surfaceStroke);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (w1 - 1.0f, 0.0f), juce::jmax (h1 - 1.0f, 0.0f), corner,
                            active ? 1.4f : 1.0f);

    if (editor == nullptr && parameter != nullptr)
    {
        g.setColour (theme.textPrimary);
        g.setFont (bodyFont (juce::jmin (0.68f * h1, 13.5f)));
        g.drawText (parameter->getCurrentValueAsText(), juce::Rectangle<float> (1.0f, 1.0f, w1, h1),
                    juce::Justification::centred, true);
    }
}

juce::Rectangle<int> ValueChip::editorBounds() const
{
    return { 2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (getHeight() - 4, 0) };
}

void ValueChip::resized()
{
    if (editor != nullptr)
        editor->setBounds (editorBounds());
}

void ValueChip::mouseDown (const juce::MouseEvent&)
{
    if (parameter == nullptr)
        return;

    dragStartValue = parameter->getValue();
    dragging = false;
}

void ValueChip::mouseDrag (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    if (! dragging && e.getDistanceFromDragStart() > dragThreshold)
    {
        dragging = active = true;
        state->beginUndoTransaction();
        attachment->beginGesture();
        repaint();
    }

    if (! dragging)
        return;

    const float pixelsForRange = e.mods.isShiftDown() ? fineDragPixelsForRange : dragPixelsForRange;
    const float dy = (float) e.getDistanceFromDragStartY();
    const float value = juce::jlimit (0.0f, 1.0f, dragStartValue - dy / pixelsForRange);
    attachment->setValueAsPartOfGesture (parameter->convertFrom0to1 (value));
}

void ValueChip::mouseUp (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    if (dragging)
    {
        attachment->endGesture();
        active = false;
        repaint();
        return;
    }

    if (getLocalBounds().contains (e.getPosition()))
        showEditor();
}

void ValueChip::mouseDoubleClick (const juce::MouseEvent&)
{
    if (parameter == nullptr)
        return;

    attachment->setValueAsCompleteGesture (
        parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue())));
}

void ValueChip::textEditorReturnKeyPressed (juce::TextEditor&) { commitEditor (true); }
void ValueChip::textEditorEscapeKeyPressed (juce::TextEditor&) { commitEditor (false); }
void ValueChip::textEditorFocusLost (juce::TextEditor&) { commitEditor (true); }

void ValueChip::showEditor()
{
    if (editor != nullptr)
        commitEditor (false);

    editor = std::make_unique<TextField>();

    // A TextEditor of this JUCE fixes the colour of text when it is inserted: join the chip (and
    // its look-and-feel) before the text goes in.
    addAndMakeVisible (*editor);
    editor->setBounds (editorBounds());
    editor->setJustification (juce::Justification::centred);
    editor->setFont (bodyFont (12.0f));
    editor->setText (parameter->getCurrentValueAsText(), juce::dontSendNotification);
    editor->applyFontToAllText (bodyFont (12.0f));
    editor->setSelectAllWhenFocused (true);
    editor->addListener (this);
    editor->grabKeyboardFocus();
    repaint();
}

std::optional<float> ValueChip::parseTypedValue (const juce::RangedAudioParameter& p, const juce::String& text)
{
    // Only text that starts with a finite number; the unit after it is optional.
    if (! core::NumberText::parseLeadingFinite (text))
        return std::nullopt;

    const float value = p.getValueForText (text);
    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}

void ValueChip::commitEditor (bool apply)
{
    if (editor == nullptr)
        return;

    const auto text = editor->getText();
    editor->removeListener (this);
    removeChildComponent (editor.get());

    // This runs inside the editor's own key and focus callbacks: delete it once they have returned.
    juce::MessageManager::callAsync ([closed = editor.release()] { delete closed; });

    if (apply && parameter != nullptr)
        if (const auto normalised = parseTypedValue (*parameter, text))
            attachment->setValueAsCompleteGesture (parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, *normalised)));

    repaint();
}

} // namespace velt::gui
