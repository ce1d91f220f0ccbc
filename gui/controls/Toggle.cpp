#include "gui/controls/Toggle.h"

#include "gui/text/EditorLanguage.h"

namespace velt::gui
{

Toggle::Toggle (core::StateManager& state, const juce::String& parameterId, const juce::String& buttonText,
                const juce::String& tooltip)
    : juce::ToggleButton (buttonText)
{
    auto& tree = state.getValueTreeState();

    // Without its parameter the switch stays enabled and switches only itself.
    if (auto* parameter = tree.getParameter (parameterId))
        attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, *this, tree.undoManager);

    if (tooltip.isNotEmpty())
        setTooltipText (*this, tooltip);
}

} // namespace velt::gui
