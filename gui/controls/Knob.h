#pragma once

#include "core/state/StateManager.h"
#include "gui/controls/ValueChip.h"
#include "gui/style/Shadows.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velt::gui
{

/** The family's rotary control: a caption, a dark body with a pointer dot, a value arc around it and
    a value chip underneath. An invisible slider takes the mouse (170 px for the whole range, Shift for
    fine steps, double-click or Alt-click for the default); the knob draws everything itself. The body
    and its shadows are rendered once into an image at the display's pixel scale and reused. */
class Knob final : public juce::Component
{
public:
    /** A juce::Slider that draws nothing. */
    class SilentSlider final : public juce::Slider
    {
    public:
        SilentSlider() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox) {}
        void paint (juce::Graphics&) override {}
    };

    /** Caps of the body's diameter. */
    enum class Size
    {
        Large,
        Medium,
        Small
    };

    Knob (core::StateManager& state, const juce::String& parameterId, const juce::String& label, const Theme& theme,
          bool bipolar, const juce::String& tooltip, Size size);
    ~Knob() override;

    /** The tooltip over the whole knob: its dial, its caption and its value chip. */
    void setTooltipText (const juce::String& text);

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    static constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float endAngle = juce::MathConstants<float>::pi * 2.75f;
    static constexpr int captionHeight = 15;
    static constexpr int chipHeight = 20;
    static constexpr int chipMaxWidth = 64;
    static constexpr int chipGap = 5;
    static constexpr int bodyImageMargin = 20;
    static constexpr int dragPixelsForRange = 170;

private:
    juce::Rectangle<float> getBodyBounds() const;
    void renderBodyCache (float scale);
    void paintArcsAndPointer (juce::Graphics& g);

    SilentSlider slider;
    Theme theme;
    juce::String label;
    bool bipolar = false;
    bool hovered = false;
    bool dragging = false;
    Size size = Size::Large;
    DropShadow knobShadow;
    DropShadow contactShadow;
    InnerShadow innerShadow;
    core::StateManager* state = nullptr;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::unique_ptr<ValueChip> chip;
    juce::Rectangle<int> labelBounds;
    juce::Rectangle<int> dialBounds;
    juce::Image bodyCache;
    float bodyCacheScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace velt::gui
