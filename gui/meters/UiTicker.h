#pragma once

#include "gui/meters/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace velt::gui
{

/** One clock for the periodic widgets of a window (the meters): instead of a timer each, they are
    called from the display refresh of the window their owner sits in. JUCE runs that refresh
    anyway to paint what is due, and paints right after it, so the widgets add no wake-up of their
    own and the repaints they ask for in one frame arrive in one paint.

    A widget's tick runs once its interval has passed, less half a frame: a 33 ms widget ticks every
    third frame of a 100 Hz refresh (30 ms) and every second frame at 60 Hz (33 ms). Widgets read
    the real time between their ticks, so their rates do not depend on the frame rate. */
class UiTicker final
{
public:
    /** Runs on the display refresh of `owner`'s window while it has one; the owner outlives this. */
    explicit UiTicker (juce::Component& owner, UiClock clock = systemUiClockMs);

    /** Takes over a widget that polls with its own timer: stops that timer and calls its
        timerCallback() on this clock instead, about every `intervalMs`, while the widget exists. */
    template <typename TimedComponent>
    void drive (TimedComponent& widget, int intervalMs)
    {
        widget.stopTimer();
        add (widget, widget, intervalMs);
    }

    /** One frame: ticks every widget whose interval has passed (the display refresh calls this). */
    void frame();

    int getNumWidgets() const noexcept { return static_cast<int> (widgets.size()); }

private:
    struct Widget
    {
        juce::Component::SafePointer<juce::Component> component;
        juce::Timer* timer;
        double intervalMs;
        double lastTickMs;
    };

    void add (juce::Component&, juce::Timer&, int intervalMs);

    UiClock clock;
    std::vector<Widget> widgets;
    double lastFrameMs;
    juce::VBlankAttachment refresh;

    JUCE_DECLARE_NON_COPYABLE (UiTicker)
};

} // namespace velt::gui
