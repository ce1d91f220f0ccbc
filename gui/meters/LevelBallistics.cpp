#include "gui/meters/LevelBallistics.h"

#include "gui/meters/MeterTiming.h"

#include <cmath>

namespace velt::gui
{

LevelBallistics::LevelBallistics (core::MeterTap& t, int channelCount, UiClock c)
    : tap (t), numChannels (juce::jlimit (1, 2, channelCount)), clock (std::move (c)), lastTickMs (clock())
{
    for (size_t i = 0; i < tap.peak.size(); ++i)
    {
        tap.peak[i].exchange (0.0f);
        tap.rms[i].exchange (0.0f);
    }

    tap.clipped.store (false);
}

float LevelBallistics::toDb (float level) noexcept
{
    return level > 0.0f ? std::max (20.0f * std::log10 (level), floorDb) : floorDb;
}

bool LevelBallistics::tick()
{
    const double now = clock();
    const auto dtSeconds = static_cast<float> (MeterTiming::clampedStepMs (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    const float peakFall = dtSeconds * peakFallDbPerSecond;
    const float rmsFall = dtSeconds * rmsFallDbPerSecond;
    bool moved = false;

    for (int i = 0; i < numChannels; ++i)
    {
        auto& state = channels[static_cast<size_t> (i)];
        const float newPeak = std::max (state.peakDb - peakFall, toDb (tap.peak[static_cast<size_t> (i)].exchange (0.0f)));
        const float newRms = std::max (state.rmsDb - rmsFall, toDb (tap.rms[static_cast<size_t> (i)].exchange (0.0f)));

        if (newPeak >= state.holdDb) // a peak that reaches the hold line holds it again
        {
            state.holdDb = newPeak;
            state.holdSinceMs = now;
        }
        else if (now - state.holdSinceMs > holdMs)
        {
            // The hold line falls to the current peak at most, so a steady level keeps it in place;
            // while it falls it moves on screen and keeps the meter repainting until it is gone.
            const float fallen = std::max ({ state.holdDb - peakFall, newPeak, floorDb });
            moved = moved || std::abs (fallen - state.holdDb) > visibleChangeDb;
            state.holdDb = fallen;
        }

        moved = moved || std::abs (newPeak - state.peakDb) > visibleChangeDb
                || std::abs (newRms - state.rmsDb) > visibleChangeDb;
        state.peakDb = newPeak;
        state.rmsDb = newRms;
    }

    return moved;
}

void LevelBallistics::clearHoldAndClip()
{
    tap.clipped.store (false);

    for (auto& state : channels)
        state.holdDb = floorDb;
}

} // namespace velt::gui
