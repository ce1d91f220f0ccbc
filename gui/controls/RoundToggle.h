#pragma once

#include "core/state/StateManager.h"
#include "gui/style/Shadows.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velt::gui
{

/** A round icon button for a boolean parameter: a power or a delta icon on a light disc when off, on
    a filled disc when on. A release inside it asks the parameter for the opposite value; the disc
    follows when the parameter reports back. */
class RoundToggle final : public juce::Component
{
public:
    enum class Icon
    {
        Power,
        Delta
    };

    RoundToggle (core::StateManager& state, const juce::String& parameterId, Icon icon, const Theme& theme,
                 const juce::String& tooltip);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintIcon (juce::Graphics& g, juce::Rectangle<float> circle) const;

    Theme theme;
    Icon icon = Icon::Power;
    DropShadow shadow;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool isOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundToggle)
};

} // namespace velt::gui
