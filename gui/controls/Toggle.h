#pragma once

#include "core/state/StateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velt::gui
{

/** A text switch for a boolean parameter, drawn as a pill by the look-and-feel: dark with white text
    when on, light with an outline when off. Each click is an undoable gesture of its own. */
class Toggle final : public juce::ToggleButton
{
public:
    Toggle (core::StateManager& state, const juce::String& parameterId, const juce::String& buttonText,
            const juce::String& tooltip);

private:
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};

} // namespace velt::gui
