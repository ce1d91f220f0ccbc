#pragma once

#include <algorithm>

namespace velt::gui
{

/** The timing the meters share: they poll their feeds every 33 ms, and a late tick (a stalled
    message thread) advances their fall by at most 100 ms worth, so a stall never empties a meter
    in one jump. */
struct MeterTiming
{
    static constexpr int tickIntervalMs = 33;
    static constexpr double minStepMs = 1.0;
    static constexpr double maxStepMs = 100.0;

    static double clampedStepMs (double elapsedMs) noexcept { return std::clamp (elapsedMs, minStepMs, maxStepMs); }
};

} // namespace velt::gui
