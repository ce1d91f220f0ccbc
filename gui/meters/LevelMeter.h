#pragma once

#include "core/processor/MeterTap.h"
#include "gui/meters/LayerCache.h"
#include "gui/meters/LevelBallistics.h"
#include "gui/meters/UiClock.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace velt::gui
{

/** The level of one signal as one or two vertical bars: segmented RMS bar, peak line, a hold line
    that waits 1.5 s before it falls, a clip lamp on top, a fixed dB scale and a caption. Polls its
    MeterTap every 33 ms and repaints only what moved; a click clears the clip lamp and the holds. */
class LevelMeter final : public juce::Component,
                         public juce::Timer
{
public:
    LevelMeter (core::MeterTap& tap, const Theme& theme, int channels, juce::String label,
                UiClock clock = systemUiClockMs);
    ~LevelMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    const LevelBallistics& getLevels() const noexcept { return levels; }

    /** The part of the meter that a tick repaints: lamp and bars, not the caption. */
    juce::Rectangle<int> getMovingArea() const;

    /** How many repaints the meter asked for itself (tests and benchmarks read this). */
    int getRepaintCount() const noexcept { return repaints; }

    /** Where the parts of the meter go in a component of the given size. */
    struct Layout
    {
        float width, clipHeight, top, barsHeight, bottom, barWidth;
        juce::Rectangle<float> caption; // empty without a label

        float yOf (float db) const noexcept;
        float barX (int channel) const noexcept { return static_cast<float> (channel) * (barWidth + barGap); }
    };

    static constexpr float barGap = 3.0f;
    static Layout layoutFor (float width, float height, int numChannels, bool hasCaption) noexcept;

    struct ScaleLabel
    {
        juce::String text;
        juce::Rectangle<int> box;
    };

    /** The scale's labels from the top down; one that would touch the label drawn above it is left out. */
    static std::vector<ScaleLabel> scaleLabels (const Layout&);

private:
    Layout layout() const noexcept;
    void requestRepaint();
    void drawClipLamp (juce::Graphics&, const Layout&) const;
    void drawTracks (juce::Graphics&, const Layout&) const;
    void drawLevels (juce::Graphics&, const Layout&) const;
    void drawScaleAndCaption (juce::Graphics&, const Layout&, float pixelScale);

    const Theme theme;
    LevelBallistics levels;
    const juce::String label;
    LayerCache tracks;
    std::array<LayerCache, 4> legends; // the caption and up to three scale labels
    bool lampLit = false; // as of the last repaint the meter asked for
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace velt::gui
