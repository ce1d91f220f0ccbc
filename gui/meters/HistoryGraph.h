#pragma once

#include "gui/meters/LayerCache.h"
#include "gui/meters/UiClock.h"
#include "gui/meters/ValueHistory.h"
#include "gui/style/Shadows.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace velt::gui
{

/** A scrolling history of one value on a card: the curve with the area under it, grid lines every
    few units with their labels drawn over the curve on a backing of their own (so that they stay
    readable at any level), and an optional horizontal target line with its value. Polls its
    source every 33 ms, records a sample every step of wall time, and rests (no repaints) while
    the history holds only gaps. Values outside the scale draw at its edge; a value that is not
    finite is a gap in the curve. */
class HistoryGraph final : public juce::Component,
                           public juce::Timer
{
public:
    /** The vertical scale: `top` and `bottom` values (top > bottom) and the distance of the grid
        lines, counted down from the top. */
    struct Scale
    {
        float top, bottom, gridStep;
    };

    HistoryGraph (const Theme& theme, Scale scale, std::function<float()> source, int length, double stepMs,
                  UiClock clock = systemUiClockMs);
    ~HistoryGraph() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The value of the target line; not finite: no line. */
    void setTarget (float value);
    float getTarget() const noexcept { return target; }

    /** The unit written in the card's top-right corner ("LUFS"); empty: none. */
    void setUnit (const juce::String& unit);

    /** Empties the history (after a reset of the measurement). */
    void clear();

    const ValueHistory& getHistory() const noexcept { return history; }
    const Scale& getScale() const noexcept { return scale; }

    /** The graph's area in a component of the given size. */
    static juce::Rectangle<float> graphAreaFor (float width, float height) noexcept;

    /** Where a value lies on the graph: its y coordinate, clamped to the graph's edges. */
    float yOf (float value, juce::Rectangle<float> graph) const noexcept;

    /** The grid lines' values, top down. */
    const std::vector<float>& gridValues() const noexcept { return grid; }

    /** The part of the card that a tick repaints. */
    juce::Rectangle<int> getMovingArea() const;

    /** How many repaints the graph asked for itself (tests and benchmarks read this). */
    int getRepaintCount() const noexcept { return repaints; }

    static constexpr float margin = 12.0f, topMargin = 10.0f;

private:
    void requestRepaint();
    void drawStaticBack (juce::Graphics&, juce::Rectangle<float> graph);
    void drawCurve (juce::Graphics&, juce::Rectangle<float> graph) const;
    void drawGridLabels (juce::Graphics&, juce::Rectangle<float> graph, float pixelScale);
    void drawTarget (juce::Graphics&, juce::Rectangle<float> graph, float pixelScale);
    juce::Rectangle<int> targetLabelBox (juce::Rectangle<float> graph) const;
    static std::vector<float> gridValuesOf (Scale);

    const Theme theme;
    const Scale scale;
    const std::vector<float> grid;
    std::function<float()> source;
    DropShadow shadow;
    ValueHistory history;
    float target;
    juce::String unit;
    LayerCache back, movingBack, targetLabel;
    std::vector<LayerCache> gridLabels;
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};

} // namespace velt::gui
