// The meters as components: what they paint, where, and when they ask to be repainted.
#include "GuiTestSupport.h"
#include "ManualClock.h"
#include "gui/meters/GainReductionHistory.h"
#include "gui/meters/GainReductionMeter.h"
#include "gui/meters/LayerCache.h"
#include "gui/meters/LevelBallistics.h"
#include "gui/meters/LevelMeter.h"
#include "gui/style/Theme.h"
#include "gui/style/Typography.h"

#include <gtest/gtest.h>

#include <functional>

namespace velt::test
{
namespace
{
using gui::GainReductionMeter;
using gui::LevelMeter;

// A fixed step on the manual clock, about 30 ticks per simulated second, so 200 ticks cover 6.6 s
// without waiting.
constexpr double tickMs = 33.0;

/** Whether two paintings agree on every pixel of an area. */
bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // The area's right and bottom edges are exclusive. Keep the area inside both images: JUCE
    // returns a transparent colour for a pixel out of bounds, so an area outside both would
    // compare as equal.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Compares red, green and blue separately and ignores alpha. The default tolerance allows for
// rounding when colours are blended: 100 matches 103 but not 104. The 8-bit components are
// promoted to int before the subtraction, so a negative difference does not wrap.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Every sample has the same value, so peak and RMS of the block agree and a test need not care
// which of the two a bar shows.
juce::AudioBuffer<float> constantBlock (float level)
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, 64);
    return buffer;
}

// A single left click without dragging: the press and the event share one position and one time.
// It is passed straight to mouseDown, so no window or real pointer is involved.
juce::MouseEvent clickOn (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
             { 5.0f, 5.0f }, now, 1, false };
}

// Base members are constructed before those of a derived fixture and destroyed after them, so the
// theme and the clock exist for the whole life of each fixture's meter.
class MeterPaint : public ::testing::Test
{
protected:
    const gui::Theme theme = gui::makeTheme (juce::Colour (0xFF2E6FD0));
    ManualClock clock;
};

//==============================================================================
class LevelMeterPaint : public MeterPaint
{
protected:
    core::MeterTap tap;
    // Has to stay below the tap, since members are initialised in the order of their declaration
    // and the meter is built on it.
    LevelMeter meter { tap, theme, 2, "in", clock.source() };

    LevelMeterPaint() { meter.setSize (40, 200); }

    // Moves the clock first, then calls the timer callback directly, so the callback sees exactly
    // this much time pass and no message loop is needed.
    void tick (double ms = tickMs)
    {
        clock.advance (ms);
        meter.timerCallback();
    }

    // Repeats the size, channel count and caption given to the meter above. If one changes, the
    // other must follow, or the tests will sample the wrong pixels.
    LevelMeter::Layout layout() const { return LevelMeter::layoutFor (40.0f, 200.0f, 2, true); }
    int centreOfBar (int channel) const { return juce::roundToInt (layout().barX (channel) + layout().barWidth / 2.0f); }
};

TEST_F (LevelMeterPaint, SilenceDrawsEmptyTracksNoHoldLineAndADarkLamp)
{
    for (int i = 0; i < 10; ++i)
        tick();

    EXPECT_EQ (meter.getRepaintCount(), 0);
    const auto image = paintOver (meter, theme.bg0);
    const auto l = layout();

    // Track colour all the way down each bar (beside the scale labels), apart from the two tick
    // marks: no level, and no hold line.
    for (const int x : { juce::roundToInt (l.barX (0) + 3.0f), juce::roundToInt (l.barX (1) + l.barWidth - 3.0f) })
    {
        // Counts the rows in this column that are not track colour. Two rows at each end are left
        // out to avoid the bar's edges.
        int otherRows = 0;
        for (int y = (int) l.top + 2; y < (int) l.bottom - 2; ++y)
            otherRows += near (image.getPixelAt (x, y), theme.panel) ? 0 : 1;

        // Allows two pixel rows for each of the two tick marks. A filled bar would give far more.
        EXPECT_LE (otherRows, 4) << x;
    }

    // Halfway across the 40 px meter and halfway down the 6 px lamp. The unlit lamp is a stroke
    // colour at alpha 0x8c, about 55 %, so the expected value is that colour blended over the
    // background.
    EXPECT_TRUE (near (image.getPixelAt (20, 3), theme.bg0.overlaidWith (theme.panelStroke.withAlpha ((juce::uint8) 0x8c))));
}

TEST_F (LevelMeterPaint, LevelsFillTheBarsInTheirSegmentColours)
{
    // 20 * log10 (0.7) is about -3.1 dB. So the probes at -40, -9 and -4.5 dB lie inside the
    // filled part, one in each segment, and the one at -1.5 dB lies above it on bare track.
    tap.publish (constantBlock (0.7f)); // about -3 dB: all three segments
    tick();
    EXPECT_EQ (meter.getRepaintCount(), 1);

    const auto image = paintOver (meter, theme.bg0);
    const auto l = layout();
    const int x = centreOfBar (1);

    EXPECT_TRUE (near (image.getPixelAt (x, juce::roundToInt (l.yOf (-40.0f))), theme.meterLow));
    EXPECT_TRUE (near (image.getPixelAt (x, juce::roundToInt (l.yOf (-9.0f))), theme.meterMid));
    EXPECT_TRUE (near (image.getPixelAt (x, juce::roundToInt (l.yOf (-4.5f))), theme.meterHot));
    EXPECT_TRUE (near (image.getPixelAt (x, juce::roundToInt (l.yOf (-1.5f))), theme.panel));
}

TEST_F (LevelMeterPaint, TheScaleLabelsLookTheSameOverAFullBarAsOverAnEmptyOne)
{
    // Painted before anything is published, as the reference for the comparison with nearly full
    // bars (0.99 is about -0.1 dB).
    const auto quiet = paintOver (meter, theme.bg0);
    for (int i = 0; i < 20; ++i)
    {
        tap.publish (constantBlock (0.99f));
        tick();
    }
    const auto loud = paintOver (meter, theme.bg0);

    // The middle of each label, where its text and its backing lie, whatever the level under it.
    const auto labels = LevelMeter::scaleLabels (layout());
    // Without this check, a layout that dropped its labels would pass, because the loop below
    // would compare nothing.
    ASSERT_EQ (labels.size(), 3u);
    for (const auto& label : labels)
    {
        // Only the inner part of the label box is compared. Its outermost rows and columns may
        // still show some of the bar beneath.
        const auto middle = label.box.withSizeKeepingCentre (7, label.box.getHeight() - 2);
        EXPECT_TRUE (sameIn (quiet, loud, middle)) << label.text;
    }
}

TEST_F (LevelMeterPaint, AClipLightsTheLampUntilAClickWhichAlsoDropsTheHolds)
{
    for (int i = 0; i < 20; ++i) // a steady signal above full scale
    {
        tap.publish (constantBlock (1.2f));
        tick();
    }

    // Twenty equal blocks give one repaint: the first tick raises the levels and lights the lamp,
    // and after that nothing visible changes.
    EXPECT_EQ (meter.getRepaintCount(), 1);
    EXPECT_TRUE (near (paintOver (meter, theme.bg0).getPixelAt (20, 3), theme.clip));
    // Shows that the hold had left the floor, so that finding it at -60 dB after the click means
    // something.
    EXPECT_GT (meter.getLevels().getChannel (0).holdDb, -59.0f);

    meter.mouseDown (clickOn (meter));
    EXPECT_EQ (meter.getRepaintCount(), 2);
    // The click has to clear the flag in the feed too, not just the lamp the meter draws.
    EXPECT_FALSE (tap.clipped.load());
    EXPECT_EQ (meter.getLevels().getChannel (0).holdDb, -60.0f);
    EXPECT_FALSE (near (paintOver (meter, theme.bg0).getPixelAt (20, 3), theme.clip));

    // Clipping that goes on at a steady level lights the lamp again although no level moves.
    for (int i = 0; i < 5; ++i)
    {
        tap.publish (constantBlock (1.2f));
        tick();
    }

    // Two repaints so far plus one for the lamp coming on again; the remaining four of the five
    // ticks add none.
    EXPECT_EQ (meter.getRepaintCount(), 3);
    EXPECT_TRUE (near (paintOver (meter, theme.bg0).getPixelAt (20, 3), theme.clip));
}

TEST (LevelMeterLayout, PlacesLampBarsAndCaption)
{
    // Two bars share the width less a 3 px gap: (40 - 3) / 2 = 18.5 and (20 - 3) / 2 = 8.5. In the
    // last case the height of 4 also limits the top, which would otherwise be 8, so the bars get
    // height 0 rather than a negative one.
    const struct
    {
        float w, h;
        int channels;
        bool caption;
        float top, barsHeight, barWidth;
    } cases[] = {
        { 40, 200, 2, true, 8, 178, 18.5f },  // 200 - 6 - 2 - 13 - 1
        { 40, 200, 2, false, 8, 192, 18.5f }, // no caption: the bars reach the bottom
        { 40, 200, 1, true, 8, 178, 40 },
        { 20, 4, 2, true, 4, 0, 8.5f },       // too short for anything but the lamp
    };

    for (const auto& c : cases)
    {
        const auto l = LevelMeter::layoutFor (c.w, c.h, c.channels, c.caption);
        EXPECT_EQ (l.top, c.top) << c.h;
        EXPECT_EQ (l.barsHeight, c.barsHeight) << c.h << c.caption;
        EXPECT_EQ (l.barWidth, c.barWidth) << c.channels;
        EXPECT_EQ (l.bottom, l.top + l.barsHeight);
        EXPECT_EQ (l.caption.isEmpty(), ! c.caption || c.h < 10);
    }
}

TEST (LevelMeterLayout, SkipsScaleLabelsThatWouldCollide)
{
    // Lamp, gap and caption take 22 px, so these heights leave bars of 178, 38 and 8 px for the
    // labels to share.
    const struct
    {
        float h;
        std::vector<juce::String> drawn;
    } cases[] = {
        { 200, { "0", "-12", "-36" } },
        { 60, { "0", "-36" } },       // -12 would touch "0"; -36 is checked against "0"
        { 30, { "0" } },
    };

    for (const auto& c : cases)
    {
        std::vector<juce::String> drawn;
        for (const auto& label : LevelMeter::scaleLabels (LevelMeter::layoutFor (30.0f, c.h, 2, true)))
            drawn.push_back (label.text);

        // Compares the order as well as the texts, so labels must come from the top of the scale
        // downwards.
        EXPECT_EQ (drawn, c.drawn) << c.h;
    }
}

//==============================================================================
class GainReductionMeterPaint : public MeterPaint
{
protected:
    core::GainReductionTap tap;
    GainReductionMeter meter { tap, theme, -24.0f, clock.source() };

    GainReductionMeterPaint() { meter.setSize (300, 120); }

    void tick (double ms = tickMs)
    {
        clock.advance (ms);
        meter.timerCallback();
    }

    // Must match the size set in the constructor. Tests that resize the meter compute their own
    // layout instead.
    GainReductionMeter::Layout layout() const { return GainReductionMeter::layoutFor (300.0f, 120.0f); }
};

TEST_F (GainReductionMeterPaint, AFreshMeterRestsWithAFlatCurveAndAZeroReadout)
{
    // 200 ticks are 6.6 s, longer than the four seconds the curve spans, so a repaint caused
    // merely by scrolling would show up.
    for (int i = 0; i < 200; ++i)
        tick();

    EXPECT_EQ (meter.getRepaintCount(), 0);
    EXPECT_EQ (GainReductionMeter::readoutText (meter.getHistory().getMaximumDb()), "0.0 dB");

    // Nothing hangs from the top of the graph: card colour just below the curve line.
    const auto image = paintOver (meter, theme.bg0);
    const auto graph = layout().graph;
    EXPECT_TRUE (near (image.getPixelAt ((int) graph.getCentreX(), (int) graph.getY() + 4), theme.card));
}

TEST_F (GainReductionMeterPaint, ReductionBelowTheFloorDrawsAtTheBottomWhileTheReadoutShowsIt)
{
    // 20 ticks are 660 ms, about a sixth of the four seconds the curve spans. The dip therefore
    // covers the right end of the graph, including the column probed 10 px from its edge.
    for (int i = 0; i < 20; ++i)
    {
        tap.publish (-30.0f);
        tick();
    }

    // A lower bound only, because the curve goes on scrolling while the dip moves through it and
    // the exact count is not the point here.
    EXPECT_GE (meter.getRepaintCount(), 1);
    EXPECT_EQ (GainReductionMeter::readoutText (meter.getHistory().getMaximumDb()), "-30.0 dB");

    const auto image = paintOver (meter, theme.bg0);
    const auto l = layout();

    // The newest part of the curve fills the graph down to its bottom edge.
    const auto low = image.getPixelAt ((int) l.graph.getRight() - 10, (int) l.readout.getY() - 5);
    EXPECT_TRUE (near (low, theme.curveFillLow, 6)) << low.toDisplayString (true);

    // The bar reaches the bottom of its track.
    const auto bar = image.getPixelAt ((int) l.column.getCentreX(), (int) (l.column.getY() + l.barHeight - 3));
    // The bar is drawn at alpha 0xd9, about 85 %, over its track, so the expected colour is a
    // blend of the two.
    EXPECT_TRUE (near (bar, theme.panel.overlaidWith (theme.controlOn.withAlpha ((juce::uint8) 0xd9)), 6))
        << bar.toDisplayString (true);
}

TEST_F (GainReductionMeterPaint, TheGridLabelsStayOnTopOfADeepHistory)
{
    meter.setSize (412, 200);
    const auto quiet = paintOver (meter, theme.bg0);
    // 6.6 s of reduction fills the whole curve, so the dip also lies under the labels at the left
    // edge.
    for (int i = 0; i < 200; ++i)
    {
        tap.publish (-30.0f);
        tick();
    }
    const auto deep = paintOver (meter, theme.bg0);

    // Each label's text lies just above its grid line, from 2 px right of the graph's left edge.
    const auto l = GainReductionMeter::layoutFor (412.0f, 200.0f);
    for (const float db : { -3.0f, -6.0f, -12.0f })
    {
        // With a floor of -24 dB, -3, -6 and -12 dB lie at 1/8, 1/4 and 1/2 of the graph's height.
        const int y = (int) (db / -24.0f * l.graph.getHeight() + l.graph.getY());
        // Covers rows y - 11 to y - 3, which leaves out the grid line and the two rows just above
        // it.
        EXPECT_TRUE (sameIn (quiet, deep, { 16, y - 11, 8, 9 })) << db;
    }
}

TEST_F (GainReductionMeterPaint, ABarCaptionWiderThanItsColumnIsDrawnWholeAndCentredOverIt)
{
    // Cut to the 16 px column, a caption would end in an ellipsis; whole, its ink reaches past the
    // column on both sides by about as much.
    meter.setSize (412, 200);
    meter.setCaptions ("gain red", "max");
    const auto l = GainReductionMeter::layoutFor (412.0f, 200.0f);
    const float textWidth = gui::displayFont (10.0f).getStringWidthFloat ("gain red");
    // A precondition: if the font made this text fit the column, the test would pass without
    // showing anything about overflow.
    ASSERT_GT (textWidth, l.column.getWidth() + 2.0f);

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = paintOver (meter, theme.bg0, scale);
        const int top = (int) ((l.column.getBottom() - l.captionHeight + 1.0f) * scale);
        const int bottom = (int) (l.column.getBottom() * scale);

        // Starts as an empty range. If no ink is found, the width below comes out negative and the
        // check fails. Pixels count as ink only when they differ from the card by more than 40 in
        // some component, which ignores faint antialiased edges.
        int left = image.getWidth(), right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = (int) ((l.column.getX() - 12.0f) * scale); x < (int) ((l.column.getRight() + 8.0f) * scale); ++x)
                if (! near (image.getPixelAt (x, y), theme.card, 40))
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }

        // Both ends are inclusive, hence the + 1. Dividing by the scale turns image pixels back
        // into component units.
        EXPECT_NEAR ((float) (right - left + 1) / scale, textWidth, 3.0f) << scale;
        // The midpoint of the covered span: ink from pixel 10 to pixel 19 covers 10 to 20, so its
        // centre is 15.
        EXPECT_NEAR ((float) (left + right + 1) / 2.0f / scale, l.column.getCentreX(), 2.0f) << scale;
    }
}

TEST_F (GainReductionMeterPaint, AClickResetsTheReadout)
{
    tap.publish (-6.0f);
    tick();
    ASSERT_EQ (GainReductionMeter::readoutText (meter.getHistory().getMaximumDb()), "-6.0 dB");

    // Taken after the tick, which may have asked for repaints itself, so that only the click's own
    // request is counted.
    const int repaintsBefore = meter.getRepaintCount();
    meter.mouseDown (clickOn (meter));

    EXPECT_EQ (tap.gainReductionMaxDb.load(), 0.0f);
    EXPECT_EQ (GainReductionMeter::readoutText (meter.getHistory().getMaximumDb()), "0.0 dB");
    EXPECT_EQ (meter.getRepaintCount(), repaintsBefore + 1);
}

TEST (GainReductionMeterFloor, AFloorNotBelowHalfADecibelBecomesMinus24)
{
    // The limit itself is replaced: -0.5 becomes -24, while -0.6 is kept.
    const struct
    {
        float requested, used;
    } cases[] = { { -24.0f, -24.0f }, { -0.2f, -24.0f }, { -0.5f, -24.0f }, { 0.0f, -24.0f }, { -0.6f, -0.6f }, { -40.0f, -40.0f } };

    core::GainReductionTap tap;
    const auto theme = gui::makeTheme (juce::Colour (0xFF2E6FD0));

    for (const auto& c : cases)
        EXPECT_EQ (GainReductionMeter (tap, theme, c.requested).getFloorDb(), c.used) << c.requested;
}

//==============================================================================
TEST (LayerCache, RendersOncePerAreaAndScale)
{
    gui::LayerCache cache;
    int renders = 0;
    // Each call paints on a new, transparent image, so whatever appears on the second one must
    // have come out of the cache.
    auto draw = [&] (juce::Rectangle<int> area, float scale)
    {
        juce::Image target (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (target);
        g.setColour (juce::Colours::black.withAlpha (0.3f)); // left over from other drawing
        cache.draw (g, area, scale, false, [&] (juce::Graphics& layer)
        {
            ++renders;
            layer.fillAll (juce::Colours::red);
            layer.setColour (juce::Colours::blue);
            layer.fillRect (20, 30, 2, 2); // in component coordinates
        });
        return target;
    };

    draw ({ 10, 20, 20, 30 }, 1.0f);
    const auto again = draw ({ 10, 20, 20, 30 }, 1.0f);
    EXPECT_EQ (renders, 1);
    // Full red also shows that the 0.3 alpha left in the graphics context did not fade the copied
    // layer.
    EXPECT_EQ (again.getPixelAt (12, 22), juce::Colours::red);
    EXPECT_EQ (again.getPixelAt (21, 31), juce::Colours::blue);
    // The area spans x 10 to 29, so 31 and 9 lie just outside it. The layer fills everything it
    // can, yet must leave these pixels untouched.
    EXPECT_EQ (again.getPixelAt (31, 22).getAlpha(), 0);
    EXPECT_EQ (again.getPixelAt (9, 22).getAlpha(), 0);

    draw ({ 10, 20, 20, 30 }, 2.0f);
    draw ({ 10, 20, 21, 30 }, 2.0f);
    draw ({ 10, 20, 21, 30 }, 2.0f);
    // One render from before, one for the new scale and one for the new width; the repeated last
    // call adds none.
    EXPECT_EQ (renders, 3);
}

TEST (LayerCache, IsCopiedPixelForPixelAtADisplayScaleJustOffOne)
{
    // X servers that derive the scale from the screen's size in millimetres give scales such as
    // 1.00104. Far from the origin that puts the layer a fraction of a pixel off the grid, where a
    // resampled copy would blend every pixel with its neighbours.
    for (const float displayScale : { 1.0f, 1.00104f, 0.99896f, 2.00208f })
    {
        SCOPED_TRACE (displayScale);
        gui::LayerCache cache;
        // Cleared to black, so each pixel must be pure black, red or blue. Any other colour means
        // that neighbours were blended. At scale 1.00104 the left edge lies at 150 * 1.00104 =
        // 150.156, which is off the grid.
        juce::Image target (juce::Image::RGB, 500, 500, true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        cache.draw (g, { 150, 140, 40, 30 }, gui::pixelScaleOf (g), true, [] (juce::Graphics& layer)
        {
            layer.fillAll (juce::Colours::red);
            layer.setColour (juce::Colours::blue);
            layer.fillRect (160, 150, 10, 10);
        });

        int red = 0, blue = 0, other = 0;
        for (int y = 0; y < target.getHeight(); ++y)
            for (int x = 0; x < target.getWidth(); ++x)
            {
                const auto pixel = target.getPixelAt (x, y);
                red += pixel == juce::Colours::red ? 1 : 0;
                blue += pixel == juce::Colours::blue ? 1 : 0;
                other += pixel != juce::Colours::red && pixel != juce::Colours::blue && pixel != juce::Colours::black ? 1 : 0;
            }

        EXPECT_EQ (other, 0);
        // Rules out a pass in which nothing was copied and the image stayed black.
        EXPECT_GT (red, 0);
        EXPECT_GT (blue, 0);
    }
}

// What a feed held before a meter was built on it (published minutes ago, while no editor was open)
// is not news: every kind of meter starts idle on it, asks for no repaint and shows nothing.
TEST_F (MeterPaint, EveryMeterBuiltOnAnOldFeedStartsIdle)
{
    struct Case
    {
        const char* meter;
        // Returns a result instead of asserting inside, so the loop at the end can add the name of
        // the meter that failed.
        std::function<::testing::AssertionResult()> buildAndTick;
    };

    const Case cases[] = {
        { "level ballistics", [this]() -> ::testing::AssertionResult
          {
              core::MeterTap tap;
              auto loud = constantBlock (0.7f);
              // One sample above full scale, so that the old feed holds a clip as well as a level.
              loud.setSample (0, 10, 1.5f);
              tap.publish (loud);
              // Built after the publish, which is the order under test. The clock moves only
              // afterwards, so the first tick sees an ordinary 33 ms step.
              gui::LevelBallistics levels (tap, 2, clock.source());
              clock.advance (tickMs);
              if (levels.tick() || levels.isClipped() || levels.getChannel (0).peakDb != -60.0f || levels.getChannel (1).holdDb != -60.0f)
                  return ::testing::AssertionFailure() << "moved: peak " << levels.getChannel (0).peakDb;
              return ::testing::AssertionSuccess();
          } },
        { "gain-reduction history", [this]() -> ::testing::AssertionResult
          {
              core::GainReductionTap tap;
              tap.publish (-12.0f);
              gui::GainReductionHistory history (tap, clock.source());
              clock.advance (tickMs);
              if (history.tick() || history.getDisplayDb() != 0.0f || history.getMaximumDb() != 0.0f)
                  return ::testing::AssertionFailure() << "moved: " << history.getDisplayDb() << " dB";
              return ::testing::AssertionSuccess();
          } },
        { "level meter", [this]() -> ::testing::AssertionResult
          {
              core::MeterTap tap;
              tap.publish (constantBlock (1.5f));
              LevelMeter meter (tap, theme, 2, "out", clock.source());
              meter.setSize (40, 200);
              clock.advance (tickMs);
              meter.timerCallback();
              if (meter.getRepaintCount() != 0 || near (paintOver (meter, theme.bg0).getPixelAt (20, 3), theme.clip))
                  return ::testing::AssertionFailure() << "repainted or lit its clip lamp";
              return ::testing::AssertionSuccess();
          } },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (c.buildAndTick()) << c.meter;
}

} // namespace
} // namespace velt::test
