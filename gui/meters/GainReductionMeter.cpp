#include "gui/meters/GainReductionMeter.h"

#include "gui/meters/MeterTiming.h"
#include "gui/style/Typography.h"

namespace velt::gui
{

namespace
{
constexpr float gridDbs[] = { -3.0f, -6.0f, -12.0f };
constexpr float margin = 12.0f, topMargin = 10.0f;

float usableFloor (float requested) noexcept
{
    return requested < -0.5f ? requested : -24.0f;
}
} // namespace

GainReductionMeter::GainReductionMeter (core::GainReductionTap& t, const Theme& th, float floor, UiClock clock)
    : theme (th), floorDb (usableFloor (floor)), shadow (theme.shadowPanel), history (t, std::move (clock))
{
    startTimer (MeterTiming::tickIntervalMs);
}

GainReductionMeter::~GainReductionMeter()
{
    stopTimer();
}

GainReductionMeter::Layout GainReductionMeter::layoutFor (float w, float h) noexcept
{
    Layout l {};
    const float inner = std::max (w - 2.0f * margin, 0.0f);
    const float graphHeight = std::max (h - 2.0f * topMargin, 0.0f);
    l.graph = { margin, topMargin, inner - std::min (inner, 26.0f), graphHeight };

    const float columnWidth = std::min (inner, 16.0f);
    l.captionHeight = std::min (graphHeight, 13.0f);
    l.barHeight = graphHeight - l.captionHeight;
    l.column = { inner + margin - columnWidth, topMargin, columnWidth, graphHeight };
    l.readout = { l.graph.getRight() - 100.0f, l.graph.getBottom() - 24.0f, 96.0f, 20.0f };
    return l;
}

float GainReductionMeter::fractionOf (float db) const noexcept
{
    return juce::jlimit (0.0f, 1.0f, db / floorDb);
}

juce::String GainReductionMeter::readoutText (float db)
{
    return juce::String (db, 1) + " dB";
}

juce::Rectangle<int> GainReductionMeter::maxLabelBox (const Layout& l)
{
    return { juce::roundToInt (l.readout.getX() - 34.0f), juce::roundToInt (l.readout.getY()), 30, 20 };
}

juce::Rectangle<int> GainReductionMeter::readoutLegendArea (const Layout& l)
{
    return maxLabelBox (l).getUnion (l.readout.getSmallestIntegerContainer());
}

juce::Rectangle<float> GainReductionMeter::barCaptionArea (const Layout& l, float textWidth)
{
    const auto& c = l.column;
    const float width = std::max (c.getWidth(), std::ceil (textWidth) + 2.0f);
    return { c.getCentreX() - width / 2.0f, c.getBottom() - l.captionHeight, width, l.captionHeight };
}

void GainReductionMeter::setCaptions (const juce::String& bar, const juce::String& maximum)
{
    if (bar == barCaption && maximum == maximumCaption)
        return;

    barCaption = bar;
    maximumCaption = maximum;
    back.invalidate();
    movingBack.invalidate();
    front.invalidate();
    repaint();
}

juce::Rectangle<int> GainReductionMeter::getMovingArea() const
{
    const auto l = layoutFor (static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    return l.graph.getUnion (l.column).expanded (2.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void GainReductionMeter::requestRepaint()
{
    repaint (getMovingArea());
    ++repaints;
}

void GainReductionMeter::timerCallback()
{
    if (history.tick())
        requestRepaint();
}

void GainReductionMeter::mouseDown (const juce::MouseEvent&)
{
    history.resetMaximum();
    requestRepaint();
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    const auto l = layoutFor (static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    const float scale = pixelScaleOf (g);

    // A tick repaints only the moving area, which lies inside the card: its backdrop is opaque there.
    const auto moving = getMovingArea();
    auto drawBack = [&] (juce::Graphics& layer) { drawStaticBack (layer, l); };

    if (moving.contains (g.getClipBounds()))
        movingBack.draw (g, moving, scale, true, drawBack);
    else
        back.draw (g, getLocalBounds(), scale, false, drawBack);

    drawCurve (g, l);
    drawBar (g, l);
    drawGridLabels (g, l, scale);

    // The readout changes only with a new maximum or a reset; until then its text is part of the
    // cached front layer.
    if (const auto text = readoutText (history.getMaximumDb()); text != shownReadout)
    {
        shownReadout = text;
        front.invalidate();
    }

    front.draw (g, readoutLegendArea (l), scale, false, [&] (juce::Graphics& layer) { drawReadout (layer, l); });
}

void GainReductionMeter::drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const Theme& theme, DropShadow& shadow)
{
    juce::Path card;
    card.addRoundedRectangle (area, theme.radiusL);
    shadow.render (g, card);
    g.setColour (theme.card);
    g.fillPath (card);
    g.setColour (theme.panelStroke);
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1.0f, 0.0f),
                            std::max (area.getHeight() - 1.0f, 0.0f), theme.radiusL, 1.0f);
}

void GainReductionMeter::drawHistoryFill (juce::Graphics& g, const juce::Path& curve, juce::Rectangle<float> graph,
                                          const Theme& theme)
{
    if (curve.isEmpty())
        return;

    juce::Path area (curve);
    area.lineTo (graph.getTopRight());
    area.lineTo (graph.getTopLeft());
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (theme.curveFillHigh, graph.getCentreX(), graph.getY(),
                                             theme.curveFillLow, graph.getCentreX(), graph.getBottom(), false));
    g.fillPath (area);

    g.setColour (theme.curveLine);
    g.strokePath (curve, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void GainReductionMeter::drawStaticBack (juce::Graphics& g, const Layout& l)
{
    drawPanel (g, getLocalBounds().toFloat(), theme, shadow);

    for (const float db : gridDbs)
    {
        const float y = fractionOf (db) * l.graph.getHeight() + l.graph.getY();
        g.setColour (theme.grid);
        g.fillRect (l.graph.getX(), y, l.graph.getWidth(), 1.0f);
    }

    // A caption wider than the column is drawn whole, reaching a little past the column's edges.
    const auto& c = l.column;
    const auto captionFont = displayFont (10.0f);
    g.setColour (theme.textSecondary);
    g.setFont (captionFont);
    g.drawText (barCaption, barCaptionArea (l, captionFont.getStringWidthFloat (barCaption)), juce::Justification::centred, false);

    g.setColour (theme.panel);
    g.fillRoundedRectangle (c.getX(), c.getY(), c.getWidth(), l.barHeight, 3.0f);
    g.setColour (theme.panelStroke.withAlpha ((juce::uint8) 0xb2));
    g.drawRoundedRectangle (c.getX() + 0.5f, c.getY() + 0.5f, std::max (c.getWidth() - 1.0f, 0.0f),
                            std::max (l.barHeight - 1.0f, 0.0f), 3.0f, 1.0f);
}

void GainReductionMeter::drawReadout (juce::Graphics& g, const Layout& l) const
{
    const auto& r = l.readout;
    g.setColour (theme.textSecondary);
    g.setFont (displayFont (9.5f));
    g.drawText (maximumCaption, maxLabelBox (l),
                juce::Justification::centredRight, true);

    g.setColour (theme.surface);
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (theme.surfaceStroke);
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, 95.0f, 19.0f, 10.0f, 1.0f);

    g.setColour (theme.textPrimary);
    g.setFont (bodyFont (11.5f));
    g.drawText (shownReadout, r.toNearestInt(), juce::Justification::centred, true);
}

void GainReductionMeter::drawGridLabels (juce::Graphics& g, const Layout& l, float scale)
{
    // Drawn over the history, each on a backing of the card's colour, so that the fill hanging
    // from the top never hides them; each has a small cached image of its own.
    const auto font = bodyFont (9.5f);

    for (size_t i = 0; i < std::size (gridDbs); ++i)
    {
        const auto text = juce::String (juce::roundToInt (gridDbs[i]));
        const float y = fractionOf (gridDbs[i]) * l.graph.getHeight() + l.graph.getY();
        const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
        const juce::Rectangle<int> box (14, (int) y - 12, textWidth + 5, 11);

        gridLegends[i].draw (g, box, scale, false, [&] (juce::Graphics& layer) {
            layer.setColour (theme.card);
            layer.fillRoundedRectangle (box.toFloat(), 3.0f);
            layer.setColour (theme.textSecondary);
            layer.setFont (font);
            layer.drawText (text, box.withTrimmedLeft (2), juce::Justification::centredLeft, false);
        });
    }
}

void GainReductionMeter::drawCurve (juce::Graphics& g, const Layout& l) const
{
    const auto& graph = l.graph;
    juce::Path curve;
    curve.preallocateSpace (3 * GainReductionHistory::length);

    // Oldest sample at the left edge, newest at the right.
    for (int j = 0; j < GainReductionHistory::length; ++j)
    {
        const juce::Point<float> point (static_cast<float> (j) * graph.getWidth() / (GainReductionHistory::length - 1) + graph.getX(),
                                        graph.getHeight() * fractionOf (history.getSample (j)) + graph.getY());
        j == 0 ? curve.startNewSubPath (point) : curve.lineTo (point);
    }

    drawHistoryFill (g, curve, graph, theme);
}

void GainReductionMeter::drawBar (juce::Graphics& g, const Layout& l) const
{
    const auto& c = l.column;
    g.setColour (theme.controlOn.withAlpha ((juce::uint8) 0xd9));
    g.fillRoundedRectangle (c.getX() + 1.5f, c.getY() + 1.5f, c.getWidth() - 3.0f,
                            std::max (fractionOf (history.getDisplayDb()) * l.barHeight - 1.5f, 0.0f), 2.0f);

    g.setColour (theme.panelStroke);
    for (const float db : gridDbs)
        g.fillRect (c.getX() + 1.0f, fractionOf (db) * l.barHeight + c.getY(), c.getWidth() - 2.0f, 1.0f);
}

} // namespace velt::gui
