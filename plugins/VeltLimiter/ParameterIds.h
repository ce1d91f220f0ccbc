#pragma once

namespace velt::plugins::veltlimiter::ids
{

inline constexpr const char* inGain = "inGain";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* release = "release";
inline constexpr const char* truePeak = "truePeak";

} // namespace velt::plugins::veltlimiter::ids
