#include "gui/meters/GainReductionHistory.h"

#include "gui/meters/MeterTiming.h"

#include <cmath>

namespace velt::gui
{

GainReductionHistory::GainReductionHistory (core::GainReductionTap& t, UiClock c)
    : tap (t), clock (std::move (c)), lastTickMs (clock())
{
    tap.gainReductionDb.exchange (0.0f);
    tap.gainReductionMaxDb.store (0.0f);
}

bool GainReductionHistory::tick()
{
    const double now = clock();
    const double dtMs = MeterTiming::clampedStepMs (now - lastTickMs);
    lastTickMs = now;

    const float deepest = tap.gainReductionDb.exchange (0.0f);
    stepAccumulatorMs += dtMs;
    displayDb = std::min (displayDb + recoveryDbPerSecond * static_cast<float> (dtMs / 1000.0), deepest);

    int steps = 0;

    for (; stepAccumulatorMs >= stepMs; ++steps)
    {
        stepAccumulatorMs -= stepMs;
        history[static_cast<size_t> (writeIndex)] = displayDb;
        writeIndex = (writeIndex + 1) % length;
    }

    // Counted in history steps, so the curve scrolls for exactly one history length (4 s) after
    // the reduction ended, whatever the tick rate.
    if (displayDb < idleThresholdDb)
        idleSteps = 0;
    else
        idleSteps = std::min (idleSteps + steps, restingSteps);

    const bool stepped = steps > 0;

    // The curve keeps scrolling until the last reduction has left it, then the meter rests.
    if (std::abs (displayDb - lastPaintedDb) > visibleChangeDb || (stepped && idleSteps <= length))
    {
        lastPaintedDb = displayDb;
        return true;
    }

    return false;
}

} // namespace velt::gui
