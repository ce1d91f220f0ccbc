#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velt::core
{

/** Loudness feed from the audio thread to a loudness display: the latest momentary, short-term and
    integrated loudness (LUFS), the loudness range (LU) and the largest true peak (dBTP) since the
    last reset. A value that has not been measured yet is `none` (-inf), which no measurement can
    give: a range of 0 LU is a measurement, of a programme without dynamics. The audio thread
    stores, any other thread loads; `resets` counts the resets the audio thread has carried out, so
    that a display clears its history when it changes. */
struct LoudnessTap
{
    static constexpr float none = -std::numeric_limits<float>::infinity();

    std::atomic<float> momentaryLufs { none };
    std::atomic<float> shortTermLufs { none };
    std::atomic<float> integratedLufs { none };
    std::atomic<float> rangeLu { none };
    std::atomic<float> truePeakMaxDb { none };
    std::atomic<std::uint32_t> resets { 0 };

    static bool isMeasured (float value) noexcept { return std::isfinite (value); }
};

} // namespace velt::core
