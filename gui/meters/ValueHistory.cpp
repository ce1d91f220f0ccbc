#include "gui/meters/ValueHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velt::gui
{

namespace
{
constexpr float gap = -std::numeric_limits<float>::infinity();
}

ValueHistory::ValueHistory (int length, double step, UiClock c)
    : samples (static_cast<size_t> (std::max (length, 2)), gap),
      stepMs (std::max (step, 1.0)),
      clock (std::move (c)),
      stepsSinceMeasured (getLength() + 1),
      lastTickMs (clock())
{
}

bool ValueHistory::tick (float latest)
{
    const double now = clock();
    // Never more than a few steps at once: after a stall the history resumes where it was rather
    // than filling a stretch with one value nobody saw.
    stepAccumulatorMs = std::min (stepAccumulatorMs + std::max (now - lastTickMs, 0.0), stepMs * maxStepsPerTick + stepMs * 0.5);
    lastTickMs = now;

    const float value = std::isfinite (latest) ? latest : gap;
    int steps = 0;

    for (; stepAccumulatorMs >= stepMs; ++steps)
    {
        stepAccumulatorMs -= stepMs;
        samples[static_cast<size_t> (writeIndex)] = value;
        writeIndex = (writeIndex + 1) % getLength();
        stepsSinceMeasured = std::isfinite (value) ? 0 : std::min (stepsSinceMeasured + 1, getLength() + 1);
    }

    // The step that pushes the last measured sample out still moves the picture.
    return steps > 0 && stepsSinceMeasured <= getLength();
}

void ValueHistory::clear()
{
    std::fill (samples.begin(), samples.end(), gap);
    stepsSinceMeasured = getLength() + 1;
}

} // namespace velt::gui
