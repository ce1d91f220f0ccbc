#pragma once

#include "core/processor/MeterTap.h"
#include "gui/meters/UiClock.h"

#include <array>

namespace velt::gui
{

/** What a level meter shows of a MeterTap: per channel the peak, the RMS and the held peak, in dBFS
    between -60 and 0. Each tick takes the largest levels since the previous tick from the tap;
    levels rise at once and fall at a fixed rate, the hold waits before it falls. */
class LevelBallistics final
{
public:
    static constexpr float floorDb = -60.0f;
    static constexpr float peakFallDbPerSecond = 30.0f;
    static constexpr float rmsFallDbPerSecond = 24.0f;
    static constexpr double holdMs = 1500.0;
    /** The smallest movement worth a repaint. */
    static constexpr float visibleChangeDb = 0.05f;

    struct ChannelState
    {
        float peakDb = floorDb;
        float rmsDb = floorDb;
        float holdDb = floorDb;
        double holdSinceMs = 0.0;
    };

    /** Takes and discards what the tap holds (levels and clip flag from before this meter existed).
        Channel counts below 1 become 1, above 2 become 2. */
    LevelBallistics (core::MeterTap& tap, int numChannels, UiClock clock);

    /** Takes the tap's levels and moves the display; true when something visible moved. */
    bool tick();

    /** Drops both hold lines to the floor and clears the tap's clip flag (a click on the meter). */
    void clearHoldAndClip();

    int getNumChannels() const noexcept { return numChannels; }
    const ChannelState& getChannel (int index) const noexcept { return channels[static_cast<size_t> (index)]; }
    bool isClipped() const noexcept { return tap.clipped.load(); }

    /** dBFS of a linear level, floored at the scale's bottom. */
    static float toDb (float level) noexcept;

private:
    core::MeterTap& tap;
    const int numChannels;
    UiClock clock;
    std::array<ChannelState, 2> channels {};
    double lastTickMs;
};

} // namespace velt::gui
