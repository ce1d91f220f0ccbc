// The value history and its graph: steps of wall time, gaps, resting while empty, and what the
// graph paints where (curve, target line, labels readable over any level).
#include "GuiTestSupport.h"
#include "ManualClock.h"
#include "gui/meters/HistoryGraph.h"
#include "gui/meters/ValueHistory.h"
#include "gui/style/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velt::test
{
namespace
{
using gui::HistoryGraph;
using gui::ValueHistory;

constexpr float none = -std::numeric_limits<float>::infinity();

bool near (juce::Colour a, juce::Colour b, int tolerance = 4)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST (ValueHistory, RecordsOneSamplePerWholeStepOfWallTimeNewestLast)
{
    ManualClock clock;
    ValueHistory history (10, 100.0, clock.source());

    clock.advance (99.0);
    EXPECT_FALSE (history.tick (-20.0f)); // not a whole step yet
    clock.advance (1.0);
    EXPECT_TRUE (history.tick (-20.0f));
    clock.advance (250.0);
    EXPECT_TRUE (history.tick (-10.0f)); // two steps, the remainder carries over
    clock.advance (50.0);
    EXPECT_TRUE (history.tick (-5.0f));

    EXPECT_EQ (history.getSample (9), -5.0f);
    EXPECT_EQ (history.getSample (8), -10.0f);
    EXPECT_EQ (history.getSample (7), -10.0f);
    EXPECT_EQ (history.getSample (6), -20.0f);
    EXPECT_FALSE (std::isfinite (history.getSample (5)));
}

TEST (ValueHistory, AStallRecordsOnlyAFewStepsAndGapsNeverMoveAnEmptyHistory)
{
    ManualClock clock;
    ValueHistory history (20, 100.0, clock.source());

    clock.advance (10000.0);
    EXPECT_FALSE (history.tick (none)); // only gaps: nothing moves
    EXPECT_FALSE (history.hasMeasuredSamples());

    clock.advance (10000.0);
    EXPECT_TRUE (history.tick (-23.0f));
    int recorded = 0;
    for (int age = 0; age < history.getLength(); ++age)
        recorded += std::isfinite (history.getSample (age)) ? 1 : 0;
    EXPECT_EQ (recorded, ValueHistory::maxStepsPerTick);

    // Gaps scroll the measured samples out, and the step that removes the last one still counts.
    int moving = 0;
    for (int i = 0; i < 40; ++i)
    {
        clock.advance (100.0);
        moving += history.tick (std::numeric_limits<float>::quiet_NaN()) ? 1 : 0;
    }
    EXPECT_EQ (moving, history.getLength());
    EXPECT_FALSE (history.hasMeasuredSamples());

    history.clear();
    clock.advance (100.0);
    EXPECT_FALSE (history.tick (none));
}

//==============================================================================
class HistoryGraphPaint : public ::testing::Test
{
protected:
    const gui::Theme theme = gui::makeTheme (juce::Colour (0xff1f9e7a));
    ManualClock clock;
    float value = none;
    HistoryGraph graph { theme, { 0.0f, -48.0f, 6.0f }, [this] { return value; }, 60, 200.0, clock.source() };

    HistoryGraphPaint() { graph.setSize (400, 200); }

    juce::Rectangle<float> area() const { return HistoryGraph::graphAreaFor (400.0f, 200.0f); }

    void run (double ms)
    {
        for (double t = 0.0; t < ms; t += 33.0)
        {
            clock.advance (33.0);
            graph.timerCallback();
        }
    }
};

TEST_F (HistoryGraphPaint, AGraphWithoutMeasurementsRestsAndDrawsNoCurve)
{
    run (5000.0);
    EXPECT_EQ (graph.getRepaintCount(), 0);

    const auto image = paintOver (graph, theme.bg0);
    const int x = juce::roundToInt (area().getCentreX());
    const int y = juce::roundToInt (graph.yOf (-45.0f, area())); // deep in the graph, between grid lines
    EXPECT_TRUE (near (image.getPixelAt (x, y), theme.card));
}

TEST_F (HistoryGraphPaint, TheCurveSitsAtTheValueWithTheAreaUnderItFilledAndValuesOutsideClampToTheEdge)
{
    value = -20.0f;
    run (13000.0); // longer than the history: the whole width is measured
    EXPECT_GT (graph.getRepaintCount(), 0);

    auto image = paintOver (graph, theme.bg0);
    const int x = juce::roundToInt (area().getCentreX());
    const int lineY = juce::roundToInt (graph.yOf (-20.0f, area()));
    EXPECT_TRUE (near (image.getPixelAt (x, lineY), theme.curveLine, 40));
    EXPECT_TRUE (near (image.getPixelAt (x, lineY - 12), theme.card)); // above the curve: the card
    EXPECT_FALSE (near (image.getPixelAt (x, lineY + 20), theme.card)); // below it: the fill

    value = 10.0f; // above the top of the scale
    run (13000.0);
    EXPECT_EQ (graph.yOf (10.0f, area()), area().getY());
    EXPECT_EQ (graph.yOf (-90.0f, area()), area().getBottom());
}

TEST_F (HistoryGraphPaint, TheTargetLineCrossesTheGraphInTheAccentOverTheCurve)
{
    value = -14.0f;
    run (13000.0);
    graph.setTarget (-14.0f);

    const auto image = paintOver (graph, theme.bg0);
    const int y = juce::roundToInt (graph.yOf (-14.0f, area()) - 0.5f);
    for (const float fraction : { 0.1f, 0.5f })
        EXPECT_TRUE (near (image.getPixelAt (juce::roundToInt (area().getX() + fraction * area().getWidth()), y), theme.accent, 12))
            << fraction;

    graph.setTarget (std::numeric_limits<float>::quiet_NaN());
    const auto without = paintOver (graph, theme.bg0);
    EXPECT_FALSE (near (without.getPixelAt (juce::roundToInt (area().getCentreX()), y), theme.accent, 12));
}

TEST_F (HistoryGraphPaint, TheScaleLabelsLookTheSameOverAFullGraphAsOverAnEmptyOne)
{
    const auto empty = paintOver (graph, theme.bg0);
    value = -1.0f;
    run (13000.0);
    const auto full = paintOver (graph, theme.bg0);

    const auto values = graph.gridValues();
    ASSERT_EQ (values.size(), 7u); // -6 to -42
    for (const float v : values)
    {
        const int labelY = juce::roundToInt (graph.yOf (v, area())) - 6;
        int same = 0, differing = 0;
        for (int x = (int) area().getX() + 4; x < (int) area().getX() + 11; ++x)
            (empty.getPixelAt (x, labelY) == full.getPixelAt (x, labelY) ? same : differing)++;
        EXPECT_EQ (differing, 0) << v;
        EXPECT_GT (same, 0);
    }
}

TEST_F (HistoryGraphPaint, ClearEmptiesTheHistory)
{
    value = -20.0f;
    run (2000.0);
    graph.clear();
    EXPECT_FALSE (graph.getHistory().hasMeasuredSamples());

    const auto image = paintOver (graph, theme.bg0);
    const int x = juce::roundToInt (area().getRight() - 3.0f);
    EXPECT_TRUE (near (image.getPixelAt (x, juce::roundToInt (graph.yOf (-45.0f, area()))), theme.card));
}

TEST (HistoryGraphScale, AnUnusableScaleFallsBackAndTheGridStaysInside)
{
    const auto theme = gui::makeTheme (juce::Colour (0xff1f9e7a));
    HistoryGraph flipped (theme, { -48.0f, 0.0f, 6.0f }, nullptr, 10, 100.0);
    EXPECT_GT (flipped.getScale().top, flipped.getScale().bottom);

    HistoryGraph graph (theme, { -6.0f, -30.0f, 8.0f }, nullptr, 10, 100.0);
    EXPECT_EQ (graph.gridValues(), (std::vector<float> { -14.0f, -22.0f }));
}
} // namespace
} // namespace velt::test
