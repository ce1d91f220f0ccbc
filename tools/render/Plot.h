#pragma once

#include "Analysis.h"

#include <juce_graphics/juce_graphics.h>

namespace velt::render
{

/** A picture of one run: input and output peak envelopes with the ceiling line, and the gain
    reduction over time. */
class Plot final
{
public:
    Plot() = delete;

    static juce::Image draw (const Envelopes& envelopes, float ceilingDb, float inputGainDb, const juce::String& title);

    static constexpr int width = 1200;
    static constexpr int height = 720;
};

} // namespace velt::render
