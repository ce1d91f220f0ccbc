#include "gui/meters/LevelMeter.h"

#include "gui/meters/MeterTiming.h"
#include "gui/style/Shadows.h"
#include "gui/style/Typography.h"

#include <cmath>

namespace velt::gui
{

namespace
{
constexpr float tickDbs[] = { -12.0f, -36.0f };

float fractionOf (float db) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (db - LevelBallistics::floorDb) / -LevelBallistics::floorDb);
}
} // namespace

LevelMeter::LevelMeter (core::MeterTap& t, const Theme& th, int channels, juce::String text, UiClock clock)
    : theme (th), levels (t, channels, std::move (clock)), label (std::move (text))
{
    startTimer (MeterTiming::tickIntervalMs);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

float LevelMeter::Layout::yOf (float db) const noexcept
{
    return bottom - fractionOf (db) * barsHeight;
}

LevelMeter::Layout LevelMeter::layoutFor (float w, float h, int numChannels, bool hasCaption) noexcept
{
    Layout l {};
    l.width = w;
    l.clipHeight = std::min (h, 6.0f);
    float rest = h - l.clipHeight;
    const float gap = std::min (rest, 2.0f);
    l.top = l.clipHeight + gap;
    rest -= gap;

    if (hasCaption)
    {
        const float captionHeight = std::min (rest, 13.0f);
        l.caption = { 0.0f, l.top + rest - captionHeight, w, captionHeight };
        rest -= captionHeight;
        rest -= std::min (rest, 1.0f);
    }

    l.barsHeight = rest;
    l.bottom = l.top + rest;
    l.barWidth = (w - static_cast<float> (numChannels - 1) * barGap) / static_cast<float> (numChannels);
    return l;
}

LevelMeter::Layout LevelMeter::layout() const noexcept
{
    return layoutFor (static_cast<float> (getWidth()), static_cast<float> (getHeight()), levels.getNumChannels(),
                      label.isNotEmpty());
}

juce::Rectangle<int> LevelMeter::getMovingArea() const
{
    const auto l = layout();
    return juce::Rectangle<float> (0.0f, 0.0f, l.width, l.bottom).getSmallestIntegerContainer();
}

void LevelMeter::requestRepaint()
{
    repaint (getMovingArea());
    ++repaints;
}

void LevelMeter::timerCallback()
{
    const bool moved = levels.tick();
    const bool clipped = levels.isClipped();

    // The lamp also lights when clipping goes on at a steady level after a click cleared it.
    if (moved || clipped != lampLit)
    {
        lampLit = clipped;
        requestRepaint();
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    levels.clearHoldAndClip();
    lampLit = false;
    requestRepaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto l = layout();
    const float scale = pixelScaleOf (g);

    drawClipLamp (g, l);
    tracks.draw (g, getLocalBounds(), scale, false, [&] (juce::Graphics& layer) { drawTracks (layer, l); });
    drawLevels (g, l);
    drawScaleAndCaption (g, l, scale);
}

void LevelMeter::drawClipLamp (juce::Graphics& g, const Layout& l) const
{
    g.setColour (levels.isClipped() ? theme.clip : theme.panelStroke.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (1.0f, 0.5f, std::max (l.width - 2.0f, 0.0f), std::max (l.clipHeight - 1.0f, 0.0f), 2.5f);
}

void LevelMeter::drawTracks (juce::Graphics& g, const Layout& l) const
{
    for (int i = 0; i < levels.getNumChannels(); ++i)
    {
        const float x = l.barX (i);
        g.setColour (theme.panel);
        g.fillRoundedRectangle (x, l.top, l.barWidth, l.barsHeight, 3.0f);
        g.setColour (theme.panelStroke.withAlpha ((juce::uint8) 0xb2));
        g.drawRoundedRectangle (x + 0.5f, l.top + 0.5f, std::max (l.barWidth - 1.0f, 0.0f),
                                std::max (l.barsHeight - 1.0f, 0.0f), 3.0f, 1.0f);
    }
}

void LevelMeter::drawLevels (juce::Graphics& g, const Layout& l) const
{
    const float y70 = l.bottom - 0.7f * l.barsHeight; // -18 dB
    const float y90 = l.bottom - 0.9f * l.barsHeight; // -6 dB

    for (int i = 0; i < levels.getNumChannels(); ++i)
    {
        const auto& state = levels.getChannel (i);
        const float x = l.barX (i);
        const float yLevel = l.yOf (state.rmsDb);

        auto segment = [&] (float from, float to, juce::Colour colour)
        {
            if (to > from)
            {
                g.setColour (colour);
                g.fillRect (x + 1.5f, from, l.barWidth - 3.0f, to - from);
            }
        };

        segment (std::max (y70, yLevel), l.bottom, theme.meterLow);
        segment (std::max (y90, yLevel), y70, theme.meterMid);
        segment (std::max (l.top, yLevel), y90, theme.meterHot);

        g.setColour (theme.panelStroke);
        for (const float db : tickDbs)
            g.fillRect (x + 1.0f, l.yOf (db), l.barWidth - 2.0f, 1.0f);

        g.setColour (theme.textPrimary.withAlpha ((juce::uint8) 0xd9));
        g.fillRect (x + 1.0f, l.yOf (state.peakDb), l.barWidth - 2.0f, 1.5f);

        if (state.holdDb > LevelBallistics::floorDb + 1.0f)
        {
            g.setColour (theme.textSecondary.withAlpha ((juce::uint8) 0xcc));
            g.fillRect (x + 1.0f, l.yOf (state.holdDb), l.barWidth - 2.0f, 1.0f);
        }
    }
}

void LevelMeter::drawScaleAndCaption (juce::Graphics& g, const Layout& l, float scale)
{
    // Each text has a small cached image of its own, so a tick blends a few text boxes, not a
    // transparent layer the size of the meter.
    if (! l.caption.isEmpty())
    {
        const auto box = l.caption.getSmallestIntegerContainer();
        legends[0].draw (g, box, scale, false, [&] (juce::Graphics& layer) {
            layer.setColour (theme.textSecondary);
            layer.setFont (displayFont (10.0f));
            layer.drawText (label, box, juce::Justification::centred, false);
        });
    }

    // The scale's labels lie over the bars, on a backing of the card's colour just wider than the
    // text, so that they stay readable over any level.
    const auto font = bodyFont (8.5f);
    const auto labels = scaleLabels (l);
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto& box = labels[i].box;
        const int width = juce::jmin (box.getWidth(), (int) std::ceil (font.getStringWidthFloat (labels[i].text)) + 4);
        const auto backing = box.withSizeKeepingCentre (width, box.getHeight());

        legends[i + 1].draw (g, backing, scale, false, [&] (juce::Graphics& layer) {
            layer.setColour (theme.card);
            layer.fillRoundedRectangle (backing.toFloat(), 2.5f);
            layer.setColour (theme.textSecondary);
            layer.setFont (font);
            layer.drawText (labels[i].text, backing, juce::Justification::centred, false);
        });
    }
}

std::vector<LevelMeter::ScaleLabel> LevelMeter::scaleLabels (const Layout& l)
{
    const int width = juce::roundToInt (l.width);
    std::vector<ScaleLabel> labels { { "0", { 0, juce::roundToInt (l.top + 1.0f), width, 10 } } };

    for (const float db : tickDbs)
    {
        const juce::Rectangle<int> box (0, juce::roundToInt (l.yOf (db) - 11.0f), width, 10);

        if (! box.intersects (labels.back().box.expanded (0, 1)))
            labels.push_back ({ juce::String (juce::roundToInt (db)), box });
    }

    return labels;
}

} // namespace velt::gui
