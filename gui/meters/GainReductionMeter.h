#pragma once

#include "core/processor/GainReductionTap.h"
#include "gui/meters/GainReductionHistory.h"
#include "gui/meters/LayerCache.h"
#include "gui/meters/UiClock.h"
#include "gui/style/Shadows.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace velt::gui
{

/** How hard a gain-reducing processor works: a scrolling 4-second history of the gain reduction
    hanging from the top of a card, a bar with the current value, grid lines at -3, -6 and -12 dB
    and a readout of the deepest reduction, held until the meter is clicked. Polls its GainReductionTap every 33 ms
    and rests (no repaints) once the history has been flat for its whole length. */
class GainReductionMeter final : public juce::Component,
                                 public juce::Timer
{
public:
    /** A floor not below -0.5 dB would flatten the scale; it becomes -24. */
    GainReductionMeter (core::GainReductionTap& tap, const Theme& theme, float floorDb,
                        UiClock clock = systemUiClockMs);
    ~GainReductionMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The card: a rounded rectangle with the panel shadow, filled and outlined. */
    static void drawPanel (juce::Graphics&, juce::Rectangle<float> area, const Theme&, DropShadow& shadow);

    /** The area between the curve and the graph's top edge, filled with the curve gradient, and the
        curve itself stroked on top. */
    static void drawHistoryFill (juce::Graphics&, const juce::Path& curve, juce::Rectangle<float> graph, const Theme&);

    /** The caption under the bar ("gr") and the readout's label ("max"). */
    void setCaptions (const juce::String& bar, const juce::String& maximum);

    float getFloorDb() const noexcept { return floorDb; }
    const GainReductionHistory& getHistory() const noexcept { return history; }

    /** The part of the meter that a tick repaints: graph, bar and readout, inside the card's edge. */
    juce::Rectangle<int> getMovingArea() const;

    /** How many repaints the meter asked for itself (tests and benchmarks read this). */
    int getRepaintCount() const noexcept { return repaints; }

    /** Where the parts of the meter go in a component of the given size. */
    struct Layout
    {
        juce::Rectangle<float> graph, column, readout;
        float barHeight, captionHeight;
    };

    static Layout layoutFor (float width, float height) noexcept;

    /** The readout's text: one decimal and " dB". */
    static juce::String readoutText (float db);

private:
    static juce::Rectangle<int> maxLabelBox (const Layout&);
    static juce::Rectangle<int> readoutLegendArea (const Layout&);
    /** Where a caption of `textWidth` pixels goes under the bar: centred on the bar's column, as wide
        as the column or, when the text is wider, as the text. */
    static juce::Rectangle<float> barCaptionArea (const Layout&, float textWidth);
    float fractionOf (float db) const noexcept;
    void requestRepaint();
    void drawStaticBack (juce::Graphics&, const Layout&);
    void drawReadout (juce::Graphics&, const Layout&) const;
    void drawCurve (juce::Graphics&, const Layout&) const;
    void drawBar (juce::Graphics&, const Layout&) const;
    void drawGridLabels (juce::Graphics&, const Layout&, float scale);

    const Theme theme;
    const float floorDb;
    DropShadow shadow;
    GainReductionHistory history;
    LayerCache back, movingBack, front;
    std::array<LayerCache, 3> gridLegends; // one per grid line's label
    juce::String shownReadout;
    juce::String barCaption { "gr" }, maximumCaption { "max" };
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};

} // namespace velt::gui
