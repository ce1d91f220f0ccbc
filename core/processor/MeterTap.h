#pragma once

#include "core/processor/AtomicExtreme.h"
#include "core/processor/BlockLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>

namespace velt::core
{

/** Per-channel level feed from the audio thread to a level meter: the largest peak and RMS since
    the meter last took them (with an exchange against 0), and a clip flag that stays set until the
    meter clears it. The audio thread only raises the values. */
struct MeterTap
{
    std::array<std::atomic<float>, 2> peak { 0.0f, 0.0f };
    std::array<std::atomic<float>, 2> rms { 0.0f, 0.0f };
    std::atomic<bool> clipped { false };

    /** Publishes the levels of the first two channels of a block. Audio thread. */
    void publish (const juce::AudioBuffer<float>& block) noexcept
    {
        const int n = block.getNumSamples();
        const int channels = juce::jmin (2, block.getNumChannels());

        for (int c = 0; c < channels; ++c)
        {
            float blockPeak = 0.0f;
            double sumOfSquares = 0.0;

            if (! block.hasBeenCleared() && n > 0)
                BlockLevels::peakAndSumOfSquares (block.getReadPointer (c), n, blockPeak, sumOfSquares);

            const auto blockRms = n > 0 ? static_cast<float> (std::sqrt (sumOfSquares / n)) : 0.0f;
            publishChannel (c, blockPeak, blockRms);
        }
    }

    /** Raises one channel's peak and RMS (linear) and sets the clip flag above 1.0. Audio thread. */
    void publishChannel (int channel, float blockPeak, float blockRms) noexcept
    {
        AtomicExtreme::raise (peak[static_cast<size_t> (channel)], blockPeak);
        AtomicExtreme::raise (rms[static_cast<size_t> (channel)], blockRms);

        if (blockPeak > 1.0f)
            clipped.store (true);
    }
};

} // namespace velt::core
