#pragma once

#include "core/processor/FactoryPreset.h"

#include <vector>

namespace velt::plugins::veltmeter
{

/** The loudness meter's factory presets: common delivery targets, in the order the preset list
    shows them. */
std::vector<core::FactoryPreset> makeFactoryPresets();

} // namespace velt::plugins::veltmeter
