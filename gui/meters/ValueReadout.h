#pragma once

#include "gui/meters/LayerCache.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velt::gui
{

/** One measured figure on a small card: a caption at the top, the value in the value typeface at a
    given height, its unit after it. The value's colour is the owner's to choose (for example
    against a target). A value that is not finite has not been measured yet and reads "–". Paints
    again only when the text or the colour changes. */
class ValueReadout final : public juce::Component
{
public:
    ValueReadout (const Theme& theme, juce::String caption, juce::String unit, float valueHeight);

    void paint (juce::Graphics&) override;

    /** Shows `value` with one decimal in `colour`. */
    void setValue (float value, juce::Colour colour);
    void setCaption (const juce::String& caption);

    const juce::String& getText() const noexcept { return text; }
    juce::Colour getValueColour() const noexcept { return colour; }
    float getValueHeight() const noexcept { return valueHeight; }

    /** One decimal, or "–" when the value is not finite. */
    static juce::String textOf (float value);

    /** Where the value's text goes in a readout of the given size. */
    juce::Rectangle<float> valueArea() const noexcept;

    static constexpr float captionHeight = 14.0f, padding = 10.0f;

private:
    void drawBack (juce::Graphics&);

    const Theme theme;
    juce::String caption, unit;
    const float valueHeight;
    juce::String text;
    juce::Colour colour;
    LayerCache back;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueReadout)
};

} // namespace velt::gui
