#pragma once

#include "core/processor/GainReductionTap.h"
#include "gui/meters/UiClock.h"

#include <array>

namespace velt::gui
{

/** What a gain-reduction meter shows of a GainReductionTap: the current reduction (deeper values at
    once, recovery at 40 dB/s), a 4-second history of it in 200 steps of 20 ms, and the deepest
    reduction since the last reset. All in dB, at most 0. */
class GainReductionHistory final
{
public:
    static constexpr int length = 200;
    static constexpr double stepMs = 20.0;
    static constexpr float recoveryDbPerSecond = 40.0f;
    /** Reduction shallower than this counts as none. */
    static constexpr float idleThresholdDb = -0.05f;
    /** The smallest movement of the current value worth a repaint. */
    static constexpr float visibleChangeDb = 0.05f;

    /** Takes and discards what the tap holds (reduction from before this meter existed). */
    GainReductionHistory (core::GainReductionTap& tap, UiClock clock);

    /** Takes the tap's reduction, moves the display and scrolls the history; true when the picture
        changed enough to repaint. */
    bool tick();

    /** The deepest reduction since the last reset; a click on the meter resets it. */
    float getMaximumDb() const noexcept { return tap.gainReductionMaxDb.load(); }
    void resetMaximum() noexcept { tap.gainReductionMaxDb.store (0.0f); }

    float getDisplayDb() const noexcept { return displayDb; }

    /** The history sample `age` steps after the oldest one: 0 is the oldest, length - 1 the newest. */
    float getSample (int age) const noexcept { return history[static_cast<size_t> ((writeIndex + age) % length)]; }

private:
    core::GainReductionTap& tap;
    UiClock clock;
    static constexpr int restingSteps = 1000000;
    int idleSteps = restingSteps; // a fresh meter stays still until something happens
    std::array<float, length> history {};
    int writeIndex = 0;
    float displayDb = 0.0f;
    float lastPaintedDb = 0.0f;
    double stepAccumulatorMs = 0.0;
    double lastTickMs;
};

} // namespace velt::gui
