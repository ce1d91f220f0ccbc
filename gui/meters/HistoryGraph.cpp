#include "gui/meters/HistoryGraph.h"

#include "gui/meters/GainReductionMeter.h"
#include "gui/meters/MeterTiming.h"
#include "gui/style/Typography.h"

#include <cmath>
#include <limits>

namespace velt::gui
{

namespace
{
constexpr float labelHeight = 11.0f;

juce::String wholeNumber (float value)
{
    return juce::String (juce::roundToInt (value));
}
} // namespace

HistoryGraph::HistoryGraph (const Theme& th, Scale s, std::function<float()> src, int length, double stepMs, UiClock clock)
    : theme (th),
      scale (s.top > s.bottom && s.gridStep > 0.0f ? s : Scale { 0.0f, -60.0f, 6.0f }),
      grid (gridValuesOf (scale)),
      source (std::move (src)),
      shadow (theme.shadowPanel),
      history (length, stepMs, std::move (clock)),
      target (std::numeric_limits<float>::quiet_NaN()),
      gridLabels (grid.size())
{
    setOpaque (false);
    startTimer (MeterTiming::tickIntervalMs);
}

HistoryGraph::~HistoryGraph()
{
    stopTimer();
}

juce::Rectangle<float> HistoryGraph::graphAreaFor (float w, float h) noexcept
{
    return { margin, topMargin, std::max (w - 2.0f * margin, 0.0f), std::max (h - 2.0f * topMargin, 0.0f) };
}

float HistoryGraph::yOf (float value, juce::Rectangle<float> graph) const noexcept
{
    const float fraction = juce::jlimit (0.0f, 1.0f, (scale.top - value) / (scale.top - scale.bottom));
    return graph.getY() + fraction * graph.getHeight();
}

std::vector<float> HistoryGraph::gridValuesOf (Scale on)
{
    std::vector<float> values;
    // Strictly inside the scale: the card's edges need no line.
    for (float v = on.top - on.gridStep; v > on.bottom + 0.001f; v -= on.gridStep)
        values.push_back (v);
    return values;
}

juce::Rectangle<int> HistoryGraph::getMovingArea() const
{
    const auto graph = graphAreaFor (static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    return graph.expanded (2.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void HistoryGraph::requestRepaint()
{
    repaint (getMovingArea());
    ++repaints;
}

void HistoryGraph::timerCallback()
{
    if (history.tick (source != nullptr ? source() : std::numeric_limits<float>::quiet_NaN()))
        requestRepaint();
}

void HistoryGraph::setTarget (float value)
{
    const bool had = std::isfinite (target), has = std::isfinite (value);
    if (had == has && (! has || value == target))
        return;

    target = value;
    targetLabel.invalidate();
    requestRepaint();
}

void HistoryGraph::setUnit (const juce::String& text)
{
    if (text == unit)
        return;

    unit = text;
    back.invalidate();
    movingBack.invalidate();
    repaint();
}

void HistoryGraph::clear()
{
    history.clear();
    requestRepaint();
}

void HistoryGraph::paint (juce::Graphics& g)
{
    const auto graph = graphAreaFor (static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    const float pixelScale = pixelScaleOf (g);
    const auto moving = getMovingArea();
    auto drawBack = [&] (juce::Graphics& layer) { drawStaticBack (layer, graph); };

    // A tick repaints only the graph, which lies inside the card: its backdrop is opaque there.
    if (moving.contains (g.getClipBounds()))
        movingBack.draw (g, moving, pixelScale, true, drawBack);
    else
        back.draw (g, getLocalBounds(), pixelScale, false, drawBack);

    drawCurve (g, graph);
    drawTarget (g, graph, pixelScale);
    drawGridLabels (g, graph, pixelScale);
}

void HistoryGraph::drawStaticBack (juce::Graphics& g, juce::Rectangle<float> graph)
{
    GainReductionMeter::drawPanel (g, getLocalBounds().toFloat(), theme, shadow);

    g.setColour (theme.grid);
    for (const float v : grid)
        g.fillRect (graph.getX(), yOf (v, graph), graph.getWidth(), 1.0f);

    if (unit.isNotEmpty())
    {
        g.setColour (theme.textSecondary);
        g.setFont (displayFont (9.5f));
        g.drawText (unit, juce::Rectangle<float> (graph.getRight() - 60.0f, graph.getY() + 1.0f, 58.0f, labelHeight),
                    juce::Justification::centredRight, true);
    }
}

void HistoryGraph::drawCurve (juce::Graphics& g, juce::Rectangle<float> graph) const
{
    const int length = history.getLength();
    const float dx = graph.getWidth() / static_cast<float> (length - 1);
    juce::Path line, area;
    line.preallocateSpace (3 * length);
    area.preallocateSpace (3 * length + 12);

    // Each measured stretch is one piece of curve and one closed area down to the graph's bottom;
    // a gap ends the stretch.
    int runStart = -1;
    auto closeRun = [&] (int end) {
        if (runStart < 0)
            return;
        area.lineTo (static_cast<float> (end - 1) * dx + graph.getX(), graph.getBottom());
        area.lineTo (static_cast<float> (runStart) * dx + graph.getX(), graph.getBottom());
        area.closeSubPath();
        runStart = -1;
    };

    for (int j = 0; j < length; ++j)
    {
        const float v = history.getSample (j);
        if (! std::isfinite (v))
        {
            closeRun (j);
            continue;
        }

        const juce::Point<float> point (static_cast<float> (j) * dx + graph.getX(), yOf (v, graph));
        if (runStart < 0)
        {
            runStart = j;
            line.startNewSubPath (point);
            area.startNewSubPath (point);
        }
        else
        {
            line.lineTo (point);
            area.lineTo (point);
        }
    }
    closeRun (length);

    if (line.isEmpty())
        return;

    g.setGradientFill (juce::ColourGradient (theme.curveFillHigh, graph.getCentreX(), graph.getY(),
                                             theme.curveFillLow.withAlpha ((juce::uint8) 0x99), graph.getCentreX(), graph.getBottom(), false));
    g.fillPath (area);
    g.setColour (theme.curveLine);
    g.strokePath (line, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Rectangle<int> HistoryGraph::targetLabelBox (juce::Rectangle<float> graph) const
{
    const auto font = bodyFont (9.5f);
    const int width = (int) std::ceil (font.getStringWidthFloat (wholeNumber (target))) + 10;
    const float y = yOf (target, graph);
    // Below the line where there is room, else above it.
    const float top = y + labelHeight + 4.0f <= graph.getBottom() ? y + 3.0f : y - labelHeight - 3.0f;
    return { (int) (graph.getRight() - (float) width - 2.0f), (int) top, width, (int) labelHeight + 1 };
}

void HistoryGraph::drawTarget (juce::Graphics& g, juce::Rectangle<float> graph, float pixelScale)
{
    if (! std::isfinite (target))
        return;

    const float y = yOf (target, graph);
    g.setColour (theme.accent);
    g.fillRect (graph.getX(), y - 0.75f, graph.getWidth(), 1.5f);

    const auto box = targetLabelBox (graph);
    targetLabel.draw (g, box, pixelScale, false, [&] (juce::Graphics& layer) {
        layer.setColour (theme.accent);
        layer.fillRoundedRectangle (box.toFloat(), 3.0f);
        layer.setColour (theme.onAccent);
        layer.setFont (bodyFont (9.5f));
        layer.drawText (wholeNumber (target), box, juce::Justification::centred, false);
    });
}

void HistoryGraph::drawGridLabels (juce::Graphics& g, juce::Rectangle<float> graph, float pixelScale)
{
    const auto font = bodyFont (9.5f);

    for (size_t i = 0; i < grid.size(); ++i)
    {
        const auto text = wholeNumber (grid[i]);
        const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
        const juce::Rectangle<int> box ((int) graph.getX() + 2, (int) yOf (grid[i], graph) - (int) labelHeight - 1,
                                        textWidth + 5, (int) labelHeight);

        gridLabels[i].draw (g, box, pixelScale, false, [&] (juce::Graphics& layer) {
            layer.setColour (theme.card);
            layer.fillRoundedRectangle (box.toFloat(), 3.0f);
            layer.setColour (theme.textSecondary);
            layer.setFont (font);
            layer.drawText (text, box.withTrimmedLeft (2), juce::Justification::centredLeft, false);
        });
    }
}

} // namespace velt::gui
