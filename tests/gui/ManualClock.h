#pragma once

#include "gui/meters/UiClock.h"

namespace velt::test
{

/** A clock that moves only when the test says so. */
struct ManualClock
{
    double nowMs = 1000.0;

    gui::UiClock source()
    {
        return [this] { return nowMs; };
    }

    void advance (double ms) { nowMs += ms; }
};

} // namespace velt::test
