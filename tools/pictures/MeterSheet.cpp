#include "MeterSheet.h"

#include "gui/meters/GainReductionMeter.h"
#include "gui/meters/LevelMeter.h"
#include "gui/shell/TooltipLayer.h"
#include "gui/style/Theme.h"
#include "gui/style/Typography.h"

#include <cmath>
#include <functional>

namespace
{
using namespace velt;

constexpr int rowHeight = 250, captionHeight = 24, margin = 16, tooltipRowHeight = 120;

/** One row: the three meters on their own feeds and clock, driven through a scripted signal. */
struct MeterRow
{
    explicit MeterRow (const gui::Theme& theme)
        : reduction (reductionTap, theme, -24.0f, clock()), input (inputTap, theme, 2, "in", clock()),
          output (outputTap, theme, 2, "out", clock())
    {
        reduction.setBounds (0, 0, 412, 200);
        input.setBounds (424, 0, 44, 215);
        output.setBounds (480, 0, 44, 215);
    }

    gui::UiClock clock()
    {
        return [this] { return nowMs; };
    }

    /** Runs `ticks` 33 ms ticks; before each, `feed (tick)` publishes what the audio thread would. */
    void run (int ticks, const std::function<void (int)>& feed)
    {
        for (int t = 0; t < ticks; ++t)
        {
            feed (t);
            nowMs += 33.0;
            reduction.timerCallback();
            input.timerCallback();
            output.timerCallback();
        }
    }

    double nowMs = 0.0;
    core::GainReductionTap reductionTap;
    core::MeterTap inputTap, outputTap;
    gui::GainReductionMeter reduction;
    gui::LevelMeter input, output;
};

/** A stereo block of a sine at a peak level (RMS 3 dB lower). */
juce::AudioBuffer<float> sineBlock (float peak)
{
    juce::AudioBuffer<float> block (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            block.setSample (c, i, peak * std::sin (0.07f * (float) i + (float) c));
    return block;
}

float gain (float db)
{
    return juce::Decibels::decibelsToGain (db);
}

void limiting (MeterRow& row, int t)
{
    // A drum-like pattern: a hit every 8 ticks, the limiter working 3 to 9 dB between them.
    const float depth = (t % 8 == 0 ? -9.0f : -3.0f) - 1.5f * std::sin (0.35f * (float) t);
    row.reductionTap.publish (depth);
    row.inputTap.publish (sineBlock (gain (-1.5f + 0.5f * std::sin (0.2f * (float) t))));
    row.outputTap.publish (sineBlock (gain (-1.0f)));
}

void clipped (MeterRow& row, int t)
{
    row.reductionTap.publish (-14.0f - 4.0f * std::sin (0.15f * (float) t));
    row.inputTap.publish (sineBlock (t == 60 ? gain (2.5f) : gain (-0.5f)));
    row.outputTap.publish (sineBlock (gain (-1.0f)));
}

void holdFalling (MeterRow& row, int t)
{
    // Loud until 2 s before the picture, then quiet: holds are falling, the dip scrolls away.
    const bool loud = t < 60;
    row.reductionTap.publish (loud ? -10.0f - 3.0f * std::sin (0.4f * (float) t) : 0.0f);
    row.inputTap.publish (sineBlock (loud ? gain (-0.5f) : gain (-40.0f)));
    row.outputTap.publish (sineBlock (loud ? gain (-1.0f) : gain (-40.0f)));
}
/** Two tooltips as the layer places them: a short one under a small control, and a long one that
    wraps to three lines and is pushed left at the window's right edge. */
void paintTooltips (juce::Graphics& g, const gui::Theme& theme, int y)
{
    g.setColour (theme.textPrimary);
    g.setFont (gui::displayFont (13.0f));
    g.drawText ("tooltips", margin, y, 300, captionHeight - 6, juce::Justification::bottomLeft);

    const struct
    {
        juce::Rectangle<int> target;
        const char* text; // UTF-8
    } tips[] = {
        { { 20, 0, 44, 24 }, "Eingangspegel (Klick: Clip-Anzeige zurücksetzen)" },
        { { 480, 0, 44, 24 }, "Pegelreduktion (Gain Reduction) in dB, Skala 0 bis -24 dB (Klick: Max-Anzeige "
                              "zurücksetzen); die Kurve zeigt die letzten vier Sekunden" },
    };

    for (const auto& tip : tips)
    {
        juce::Component root, target;
        root.setSize (524, tooltipRowHeight - captionHeight);
        target.setBounds (tip.target);
        root.addAndMakeVisible (target);
        gui::TooltipLayer layer (theme);
        root.addChildComponent (layer);
        layer.toggleHelpMode(); // shows at once
        layer.showFor (&target, juce::String::fromUTF8 (tip.text));

        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (margin, y + captionHeight);
        g.setColour (theme.panelStroke);
        g.drawRect (tip.target);
        g.setOrigin (layer.getPosition());
        layer.paintEntireComponent (g, false);
    }
}
} // namespace

juce::Image paintMeterSheet (float scale)
{
    const auto theme = gui::makeTheme (juce::Colour (0xFF2E6FD0));
    const struct
    {
        const char* name;
        int ticks;
        void (*feed) (MeterRow&, int);
    } states[] = {
        { "idle", 30, [] (MeterRow&, int) {} },
        { "limiting", 150, limiting },
        { "clipped", 90, clipped },
        { "hold falling", 122, holdFalling },
    };

    const int width = 524 + 2 * margin, height = 4 * rowHeight + tooltipRowHeight + margin;
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (theme.bg0);

    int y = margin;
    for (const auto& state : states)
    {
        MeterRow row (theme);
        row.run (state.ticks, [&] (int t) { state.feed (row, t); });

        g.setColour (theme.textPrimary);
        g.setFont (gui::displayFont (13.0f));
        g.drawText (state.name, margin, y, 300, captionHeight - 6, juce::Justification::bottomLeft);

        for (juce::Component* meter : { static_cast<juce::Component*> (&row.reduction), static_cast<juce::Component*> (&row.input),
                                        static_cast<juce::Component*> (&row.output) })
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (margin + meter->getX(), y + captionHeight);
            meter->paintEntireComponent (g, false);
        }

        y += rowHeight;
    }

    paintTooltips (g, theme, y);
    return image;
}
