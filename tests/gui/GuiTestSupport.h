#pragma once

#include "Processor.h"
#include "gui/style/LookAndFeel.h"
#include "gui/style/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// JUCE's own message dispatch step (juce_events); the project builds without modal loops, so
// runDispatchLoopUntil() is not there.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace velt::test
{

inline const juce::Colour limiterAccent { 0xFF2E6FD0 };

/** Runs every message that is waiting (async calls, button clicks, text-editor commands). */
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Paints a component and its children into an image at a display scale. */
inline juce::Image paintToImage (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

/** Paints a component over an opaque background, as a window does, at a display scale. */
inline juce::Image paintOver (juce::Component& component, juce::Colour background, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

/** A mouse event on `component`: at `position`, pressed at `downPosition`. */
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::Point<float> downPosition, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, now, downPosition, now, clicks, position != downPosition };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys leftButtonShift { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

/** Counts the begin-gesture and value-change notifications of one parameter. */
struct ParameterWatch final : juce::AudioProcessorParameter::Listener
{
    explicit ParameterWatch (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWatch() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0;
    int gestures = 0;
};

/** The limiter's processor, its state, the limiter's theme and the family look-and-feel. */
class GuiTest : public ::testing::Test
{
protected:
    plugins::veltlimiter::Processor processor;
    core::StateManager& state = processor.getStateManager();
    const gui::Theme theme = gui::makeTheme (limiterAccent);
    gui::LookAndFeel lookAndFeel { theme };

    juce::RangedAudioParameter& parameter (const char* id) { return state.getParameterOrPlaceholder (id); }
    float plain (const char* id) { auto& p = parameter (id); return p.convertFrom0to1 (p.getValue()); }
    void setPlain (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};

/** Largest difference of the colour channels (alpha included). */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
}

/** The pixel of `area` that differs most from `background` (the darkest or brightest glyph pixel). */
inline juce::Colour mostDistinctPixel (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Colour best = background;
    int bestDistance = -1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); colourDistance (c, background) > bestDistance)
            {
                best = c;
                bestDistance = colourDistance (c, background);
            }

    return best;
}

} // namespace velt::test
