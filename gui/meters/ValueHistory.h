#pragma once

#include "gui/meters/UiClock.h"

#include <vector>

namespace velt::gui
{

/** A fixed-length history of a slowly changing value (a loudness, a level), one sample per step
    of wall time: the widget that owns it hands in the latest value on every tick, and each whole
    step that has passed since the last tick records it. A value that is not finite is a gap (not
    measured). */
class ValueHistory final
{
public:
    /** `length` samples of `stepMs` each, all gaps at start. */
    ValueHistory (int length, double stepMs, UiClock clock);

    /** Records `latest` once for every whole step since the last tick; a late tick (a stalled
        message thread) records at most maxStepsPerTick. True when the history moved: a step was recorded while a
        measured sample was, or still is, in it. */
    bool tick (float latest);

    /** Forgets every sample: the history is all gaps again. */
    void clear();

    int getLength() const noexcept { return static_cast<int> (samples.size()); }
    double getStepMs() const noexcept { return stepMs; }

    /** The sample `age` steps after the oldest one: 0 is the oldest, getLength() - 1 the newest. */
    float getSample (int age) const noexcept { return samples[static_cast<size_t> ((writeIndex + age) % getLength())]; }

    /** True while any sample of the history is measured (a graph of only gaps need not repaint). */
    bool hasMeasuredSamples() const noexcept { return stepsSinceMeasured < getLength(); }

    /** The newest sample. */
    float getLatest() const noexcept { return getSample (getLength() - 1); }

    static constexpr int maxStepsPerTick = 5;

private:
    std::vector<float> samples;
    const double stepMs;
    UiClock clock;
    int writeIndex = 0;
    int stepsSinceMeasured;
    double stepAccumulatorMs = 0.0;
    double lastTickMs;
};

} // namespace velt::gui
