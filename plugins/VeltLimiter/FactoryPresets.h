#pragma once

#include "core/processor/FactoryPreset.h"

#include <vector>

namespace velt::plugins::veltlimiter
{

/** The limiter's factory presets, in the order the preset list shows them. */
std::vector<core::FactoryPreset> makeFactoryPresets();

} // namespace velt::plugins::veltlimiter
