#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "LastResult.h"

#include <array>
#include <utility>

namespace velt::plugins::veltlimiter
{

/** Estimates how far the waveform between samples rises above the sample peaks: a Catmull-Rom
    curve through the rectified detector values, evaluated at a quarter, a half and three quarters
    of each sample interval. The margin (0 to 3 dB) rises at once and falls with the release time. */
class TruePeakEstimator final
{
public:
    void prepare (double sampleRate) noexcept;
    /** Forgets the history and the margin. */
    void reset() noexcept;

    /** The margin in dB after this block; the history carries over to the next block. */
    float process (const juce::AudioBuffer<float>& block, double releaseMs) noexcept;

    float getMarginDb() const noexcept { return marginDb; }
    const std::array<float, 4>& getHistory() const noexcept { return history; }

    static constexpr float maxMarginDb = 3.0f;
    static constexpr float silenceFloor = 1.0e-9f;

private:
    static constexpr int chunkSize = 256;
    static constexpr int historyLength = 3; // the samples before the newest one that a curve needs

    double sampleRate = 44100.0;
    std::array<float, 4> history {}; // oldest first
    float marginDb = 0.0f;

    std::array<float, historyLength + chunkSize> detector {};

    // The margin's release factor for the last block length and release time.
    LastResult<std::pair<int, double>, float> releaseFactor;
};

} // namespace velt::plugins::veltlimiter
