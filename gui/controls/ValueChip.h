#pragma once

#include "core/state/StateManager.h"
#include "gui/style/Shadows.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace velt::gui
{

/** The pill that shows a parameter's value as text. Dragging it up or down changes the value
    (220 px for the whole range, 900 px with Shift); a click opens an inline editor for typing a
    value; a double-click returns to the default. */
class ValueChip final : public juce::Component, public juce::TextEditor::Listener
{
public:
    ValueChip (core::StateManager& state, const juce::String& parameterId, const Theme& theme,
               const juce::String& tooltip);
    ~ValueChip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    static constexpr int dragThreshold = 3;
    static constexpr float dragPixelsForRange = 220.0f;
    static constexpr float fineDragPixelsForRange = 900.0f;

    /** The normalised value typed text stands for, or nothing when the text does not start with a
        finite number (the unit after it is optional). */
    static std::optional<float> parseTypedValue (const juce::RangedAudioParameter& parameter, const juce::String& text);

private:
    void commitEditor (bool apply);
    void showEditor();
    juce::Rectangle<int> editorBounds() const;

    Theme theme;
    DropShadow shadow;
    core::StateManager* state = nullptr;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::unique_ptr<juce::TextEditor> editor;
    float dragStartValue = 0.0f;
    bool dragging = false;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueChip)
};

} // namespace velt::gui
