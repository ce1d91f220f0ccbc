#pragma once

#include "core/processor/PluginInfo.h"

namespace velt::plugins::veltlimiter::ids
{

inline constexpr const char* inGain = "inGain";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* release = "release";
inline constexpr const char* truePeak = "truePeak";
inline constexpr const char* truePeakMode = "truePeakMode";

} // namespace velt::plugins::veltlimiter::ids

namespace velt::plugins::veltlimiter
{

/** The parameters that releases after 1.0.0 added, and the plain value that what was saved without
    them stands for: the true-peak mode of 1.1.0, whose 0 is the estimate that 1.0.0 made. */
inline std::vector<core::PluginInfo::AddedParameter> addedParameters()
{
    return { { ids::truePeakMode, 0.0f } };
}

} // namespace velt::plugins::veltlimiter
