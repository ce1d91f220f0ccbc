#pragma once

#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velt::gui
{

/** A section heading: a caption centred between two thin rules. Never takes the mouse. */
class SectionLabel final : public juce::Component
{
public:
    SectionLabel (const juce::String& text, const Theme& theme);

    void paint (juce::Graphics&) override;

private:
    juce::String text;
    Theme theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionLabel)
};

} // namespace velt::gui
