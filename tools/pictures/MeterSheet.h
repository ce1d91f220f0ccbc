#pragma once

#include <juce_graphics/juce_graphics.h>

/** The limiter's three meters (gain reduction, in, out) at their editor sizes, in four typical
    states, one row each: idle, limiting, clipped, hold falling; then two tooltips. Painted at a
    display scale. */
juce::Image paintMeterSheet (float scale);
