/*
 * Draws a run's envelopes as two panels, levels above and gain reduction below, on one time axis.
 * Panel turns dB and seconds into pixels and draws the grid, labels and curves with that mapping.
 * `Plot::draw` takes the time span from the input envelope and gives it to both panels, so that
 * the same moment lies at the same x in each. Later drawing covers earlier drawing, so each
 * panel's frame comes before its curves.
 */
#include "Plot.h"

namespace velt::render
{

namespace
{
const juce::Colour background { 0xfff4f6f9 };
const juce::Colour grid { 0xffd5dbe4 };
const juce::Colour ink { 0xff27303d };
const juce::Colour inputColour { 0xff9aa7b8 };
const juce::Colour outputColour { 0xff2f6fde };
const juce::Colour ceilingColour { 0xffd2452f };
const juce::Colour reductionColour { 0xffe08a1e };

/** One panel: a value range in dB drawn into an area, with time along the bottom. */
struct Panel
{
    juce::Rectangle<float> area;
    float topDb, bottomDb;
    double seconds;

    // Values outside the range run along the panel's edge instead of leaving it. In the levels
    // panel, 12 to -48 dB over y 70 to 450, 0 dB lies at 70 + 12 / 60 * 380 = 146.
    float y (float db) const
    {
        const float clamped = juce::jlimit (bottomDb, topDb, db);
        return juce::jmap (clamped, topDb, bottomDb, area.getY(), area.getBottom());
    }

    // Needs `seconds` above zero, as it divides by it; `draw` sees to that.
    float x (double time) const { return juce::jmap ((float) time, 0.0f, (float) seconds, area.getX(), area.getRight()); }

    void drawFrame (juce::Graphics& g, const juce::String& yLabel, float stepDb) const
    {
        g.setFont (13.0f);

        // The small margin keeps the bottom line when repeated subtraction leaves `db` a little
        // below `bottomDb`.
        for (float db = topDb; db >= bottomDb - 0.001f; db -= stepDb)
        {
            g.setColour (grid);
            g.drawHorizontalLine ((int) y (db), area.getX(), area.getRight());
            g.setColour (ink);
            g.drawText (juce::String (db, 0), juce::Rectangle<float> (area.getX() - 50.0f, y (db) - 8.0f, 44.0f, 16.0f),
                        juce::Justification::centredRight);
        }

        // Longer runs get wider steps: 30 s is marked every 5 s, which makes seven lines from 0 to
        // 30.
        const double step = seconds > 60 ? 10.0 : (seconds > 20 ? 5.0 : (seconds > 5 ? 1.0 : 0.5));
        for (double t = 0.0; t <= seconds + 1e-9; t += step)
        {
            g.setColour (grid);
            g.drawVerticalLine ((int) x (t), area.getY(), area.getBottom());
            g.setColour (ink);
            g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s",
                        juce::Rectangle<float> (x (t) - 30.0f, area.getBottom() + 4.0f, 60.0f, 16.0f),
                        juce::Justification::centred);
        }

        g.setColour (ink);
        g.drawRect (area, 1.0f);

        // Undoes the rotation on return, so that curves drawn afterwards are not turned with the
        // label.
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise about the centre of the label's rectangle, so the text
        // reads upwards and stays centred on the panel's height.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, area.getX() - 62.0f, area.getCentreY()));
        g.drawText (yLabel, juce::Rectangle<float> (area.getX() - 62.0f - 150.0f, area.getCentreY() - 9.0f, 300.0f, 18.0f),
                    juce::Justification::centred);
    }

    void drawCurve (juce::Graphics& g, const std::vector<float>& values, double windowSeconds, juce::Colour colour,
                    bool filled) const
    {
        // `front()` and `size() - 1` below need at least one value.
        if (values.empty())
            return;

        juce::Path path;
        path.startNewSubPath (x (0.0), y (values.front()));

        // Each value is placed at the start of its window, so 100 windows of 0.1 s end at 9.9 s,
        // one window short of the right edge.
        for (size_t i = 0; i < values.size(); ++i)
            path.lineTo (x ((double) i * windowSeconds), y (values[i]));

        if (filled)
        {
            // The copy is closed along the bottom of the panel; `path` stays open, so the stroke
            // follows the curve alone.
            juce::Path fill = path;
            fill.lineTo (x ((double) (values.size() - 1) * windowSeconds), y (bottomDb));
            fill.lineTo (x (0.0), y (bottomDb));
            fill.closeSubPath();
            g.setColour (colour.withAlpha (0.35f));
            g.fillPath (fill);
        }

        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.2f));
    }
};

// Moves `x` on to where the next entry starts. The text begins 24 pixels in, so an advance of 34
// plus its width leaves a gap of 10. The width is measured in the font set by the caller.
void legendEntry (juce::Graphics& g, float& x, float y, juce::Colour colour, const juce::String& text)
{
    g.setColour (colour);
    g.fillRect (x, y + 5.0f, 18.0f, 4.0f);
    g.setColour (ink);
    g.drawText (text, juce::Rectangle<float> (x + 24.0f, y - 2.0f, 200.0f, 18.0f), juce::Justification::centredLeft);
    x += 34.0f + g.getCurrentFont().getStringWidthFloat (text);
}
} // namespace

juce::Image Plot::draw (const Envelopes& envelopes, float ceilingDb, float inputGainDb, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // The floor of 0.01 s keeps the time axis from having zero length when the envelope is empty.
    const double seconds = std::max (0.01, (double) envelopes.inputDb.size() * envelopes.windowSeconds);

    g.setColour (ink);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (90.0f, 10.0f, (float) width - 120.0f, 26.0f), juce::Justification::centredLeft);

    // Levels: the input raised by the input gain, the output, and the ceiling.
    const Panel levels { { 90.0f, 70.0f, (float) width - 120.0f, 380.0f }, 12.0f, -48.0f, seconds };
    levels.drawFrame (g, "level (dBFS)", 6.0f);

    // A copy, as the envelopes are const; in dB the gain is simply added.
    std::vector<float> raised (envelopes.inputDb);
    for (auto& value : raised)
        value += inputGainDb;

    // The filled input goes first so that the output line stays visible on top of it.
    levels.drawCurve (g, raised, envelopes.windowSeconds, inputColour, true);
    levels.drawCurve (g, envelopes.outputDb, envelopes.windowSeconds, outputColour, false);

    g.setColour (ceilingColour);
    g.drawLine (levels.area.getX(), levels.y (ceilingDb), levels.area.getRight(), levels.y (ceilingDb), 1.5f);

    g.setFont (13.0f);
    // Passed by reference, so each entry starts where the one before it ended.
    float legendX = levels.area.getX();
    legendEntry (g, legendX, 46.0f, inputColour, "input + gain (" + juce::String (inputGainDb, 1) + " dB)");
    legendEntry (g, legendX, 46.0f, outputColour, "output");
    legendEntry (g, legendX, 46.0f, ceilingColour, "ceiling (" + juce::String (ceilingDb, 1) + " dBFS)");

    // Gain reduction.
    const float deepest = std::min (-3.0f, std::floor (envelopes.largestReductionDb / 3.0f) * 3.0f);
    // `deepest` is rounded down to a multiple of 3 dB and is never above -3: a largest reduction
    // of -7.2 dB gives -9, and 0 gives -3.
    const Panel reduction { { 90.0f, 500.0f, (float) width - 120.0f, 170.0f }, 0.0f, deepest, seconds };
    // The wider step from -12 dB down keeps the labels apart in this lower panel; at -9 the lines
    // are 0, -3, -6 and -9.
    reduction.drawFrame (g, "gain reduction (dB)", deepest <= -12.0f ? 6.0f : 3.0f);
    reduction.drawCurve (g, envelopes.gainReductionDb, envelopes.windowSeconds, reductionColour, false);

    g.setColour (ink);
    // At y 698, below the second labels, which end at 690.
    g.drawText ("time", juce::Rectangle<float> (reduction.area.getCentreX() - 50.0f, (float) height - 22.0f, 100.0f, 18.0f),
                juce::Justification::centred);

    return image;
}

} // namespace velt::render
