#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace velt::core
{

/** One preset compiled into a plug-in: plain parameter values in the parameters' own units. */
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

} // namespace velt::core
