#pragma once

namespace velt::plugins::veltmeter::ids
{

inline constexpr const char* targetLoudness = "targetLoudness";
inline constexpr const char* truePeakLimit = "truePeakLimit";

} // namespace velt::plugins::veltmeter::ids
