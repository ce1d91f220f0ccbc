#pragma once

#include "dsp/Kernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>

namespace velt::plugins::veltlimiter
{

/** Lowers or raises an atomic value, never moving it the other way. Lock-free. */
struct AtomicExtreme
{
    static void raise (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();
        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }

    static void lower (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();
        while (value < current && ! target.compare_exchange_weak (current, value))
        {
        }
    }
};

/** Per-channel level feed from the audio thread to a level meter: the largest peak and RMS since
    the meter last read (and reset) them, and a clip flag that stays set until the meter clears it. */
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
                Kernels::peakAndSumOfSquares (block.getReadPointer (c), n, blockPeak, sumOfSquares);

            const auto blockRms = n > 0 ? static_cast<float> (std::sqrt (sumOfSquares / n)) : 0.0f;
            AtomicExtreme::raise (peak[static_cast<size_t> (c)], blockPeak);
            AtomicExtreme::raise (rms[static_cast<size_t> (c)], blockRms);

            if (blockPeak > 1.0f)
                clipped.store (true);
        }
    }
};

/** Gain-reduction feed: the deepest reduction since the meter last read it, and the deepest since
    the user last reset the readout. Both in dB, at most 0. */
struct GainReductionTap
{
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> gainReductionMaxDb { 0.0f };

    void publish (float blockMinGainDb) noexcept
    {
        AtomicExtreme::lower (gainReductionDb, blockMinGainDb);
        AtomicExtreme::lower (gainReductionMaxDb, blockMinGainDb);
    }
};

} // namespace velt::plugins::veltlimiter
