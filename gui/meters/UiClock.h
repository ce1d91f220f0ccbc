#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace velt::gui
{

/** Milliseconds on a monotonic high-resolution clock. Time-driven widgets read the time only
    through one of these, so that tests can step time instead of sleeping. */
using UiClock = std::function<double()>;

/** JUCE's high-resolution millisecond counter: the clock of every widget outside tests. */
inline double systemUiClockMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

} // namespace velt::gui
