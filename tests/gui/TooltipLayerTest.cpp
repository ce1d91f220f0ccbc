// The tooltip layer: delays, placement, size, help mode, and targets that go away.
#include "ManualClock.h"
#include "gui/shell/TooltipLayer.h"
#include "gui/style/Theme.h"
#include "gui/style/Typography.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velt::test
{
namespace
{
using gui::TooltipLayer;

class TooltipLayerTest : public ::testing::Test
{
protected:
    ManualClock clock;
    juce::Component root, knob, chip, bottomButton, rightButton;
    TooltipLayer layer { gui::makeTheme (juce::Colour (0xFF2E6FD0)), clock.source() };

    TooltipLayerTest()
    {
        root.setSize (560, 480);
        knob.setBounds (100, 100, 80, 80);
        chip.setBounds (300, 100, 60, 20);
        bottomButton.setBounds (100, 450, 40, 24);
        rightButton.setBounds (530, 100, 28, 28);
        for (auto* c : { &knob, &chip, &bottomButton, &rightButton, static_cast<juce::Component*> (&layer) })
            root.addChildComponent (c);
        for (auto* c : { &knob, &chip, &bottomButton, &rightButton })
            c->setVisible (true);
    }

    ~TooltipLayerTest() override { juce::ModifierKeys::currentModifiers = {}; }

    /** Lets `ms` pass and delivers the timer's tick, as the message loop would. */
    void wait (double ms)
    {
        clock.advance (ms);
        if (layer.isTimerRunning())
            layer.timerCallback();
    }

    static int textWidth (const juce::String& text) { return (int) std::ceil (gui::bodyFont (11.5f).getStringWidthFloat (text)); }
};

TEST_F (TooltipLayerTest, ShowsBelowTheTargetAfter350Milliseconds)
{
    layer.showFor (&knob, "Eingangsverstaerkung");
    EXPECT_FALSE (layer.isVisible());

    wait (349.0);
    EXPECT_FALSE (layer.isVisible());
    wait (1.0);
    ASSERT_TRUE (layer.isVisible());

    const auto size = TooltipLayer::boxSizeFor (textWidth ("Eingangsverstaerkung"));
    EXPECT_EQ (layer.getBounds(), juce::Rectangle<int> (140 - size.x / 2, 184, size.x, size.y));
    EXPECT_EQ (layer.getShownText(), "Eingangsverstaerkung");
    bool clicks = true, childClicks = true;
    layer.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks); // never in the way of the controls under it
}

TEST_F (TooltipLayerTest, MovesAtOnceWhileShownAndHides120MillisecondsAfterLeaving)
{
    layer.showFor (&knob, "a");
    wait (350.0);
    ASSERT_TRUE (layer.isVisible());

    layer.showFor (&chip, "Decke");
    EXPECT_EQ (layer.getShownText(), "Decke");
    EXPECT_EQ (layer.getY(), 124);

    // Leaving and arriving at the next control within 120 ms keeps the box.
    layer.hideSoon();
    wait (100.0);
    layer.showFor (&knob, "b");
    wait (120.0);
    EXPECT_TRUE (layer.isVisible());
    EXPECT_EQ (layer.getShownText(), "b");

    layer.hideSoon();
    wait (119.0);
    EXPECT_TRUE (layer.isVisible());
    wait (1.0);
    EXPECT_FALSE (layer.isVisible());
}

TEST_F (TooltipLayerTest, WaitsWhileAMouseButtonIsHeldAndRetriesEvery200Milliseconds)
{
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    layer.showFor (&knob, "Release");
    wait (350.0);
    EXPECT_FALSE (layer.isVisible());
    EXPECT_EQ (layer.getTimerInterval(), 200);

    wait (200.0);
    EXPECT_FALSE (layer.isVisible());

    juce::ModifierKeys::currentModifiers = {};
    wait (199.0);
    EXPECT_FALSE (layer.isVisible());
    wait (1.0);
    EXPECT_TRUE (layer.isVisible());
}

TEST_F (TooltipLayerTest, StaysInsideTheWindowAtTheBottomAndRightEdges)
{
    layer.showFor (&bottomButton, "unten");
    wait (350.0);
    EXPECT_EQ (layer.getBottom(), 450 - 4); // above the target

    layer.showFor (&rightButton, "ganz rechts am Rand");
    EXPECT_EQ (layer.getRight(), 560 - 2); // pushed left
    EXPECT_EQ (layer.getY(), 132);
}

TEST (TooltipLayerBox, SizeFollowsTheTextUpToThreeLinesOf240Pixels)
{
    const struct
    {
        int textWidth, width, height;
    } cases[] = {
        { 500, 268, 62 }, // (508 / 240 + 1) lines
        { 10, 46, 48 },   // one line still counts two
        { 232, 268, 48 }, // a full line of 240
        { 471, 268, 48 },
        { 472, 268, 62 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TooltipLayer::boxSizeFor (c.textWidth), juce::Point<int> (c.width, c.height)) << c.textWidth;
}

TEST_F (TooltipLayerTest, HelpModeShowsAtOnceAndHidesAtOnceWhenSwitchedOff)
{
    layer.toggleHelpMode();
    ASSERT_TRUE (layer.isHelpModeOn());

    layer.showFor (&knob, "Hilfe");
    EXPECT_TRUE (layer.isVisible());

    layer.hideSoon();
    layer.toggleHelpMode();
    EXPECT_FALSE (layer.isVisible());
    EXPECT_FALSE (layer.isTimerRunning());
}

TEST_F (TooltipLayerTest, ATargetDestroyedWhileArmedShowsNothing)
{
    {
        juce::Component doomed;
        doomed.setBounds (10, 10, 20, 20);
        root.addAndMakeVisible (doomed);
        layer.showFor (&doomed, "weg");
    }

    wait (350.0);
    EXPECT_FALSE (layer.isVisible());
}

TEST (TooltipLayerAlone, ShowsNothingWithoutAParent)
{
    ManualClock clock;
    juce::Component target;
    target.setSize (10, 10);
    TooltipLayer layer (gui::makeTheme (juce::Colour (0xFF2E6FD0)), clock.source());
    layer.toggleHelpMode();
    layer.showFor (&target, "x");
    EXPECT_FALSE (layer.isVisible());
}

TEST_F (TooltipLayerTest, PaintsTheBoxWithItsText)
{
    const auto theme = gui::makeTheme (juce::Colour (0xFF2E6FD0));
    layer.showFor (&knob, "Eingang");
    wait (350.0);

    juce::Image image (juce::Image::ARGB, layer.getWidth(), layer.getHeight(), true);
    {
        juce::Graphics g (image);
        layer.paintEntireComponent (g, false);
    }

    EXPECT_EQ (image.getPixelAt (layer.getWidth() - 10, layer.getHeight() / 2), theme.surface);
    int textPixels = 0;
    for (int x = 14; x < layer.getWidth() - 14; ++x)
        for (int y = 10; y < layer.getHeight() - 10; ++y)
            textPixels += image.getPixelAt (x, y) != theme.surface ? 1 : 0;
    EXPECT_GT (textPixels, 20);

    // The shadow fades out inside the layer: cut off at its edges, it would show as a shaded
    // rectangle around the box.
    int strongestEdge = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (const int y : { 0, image.getHeight() - 1 })
            strongestEdge = std::max (strongestEdge, (int) image.getPixelAt (x, y).getAlpha());
    for (int y = 0; y < image.getHeight(); ++y)
        for (const int x : { 0, image.getWidth() - 1 })
            strongestEdge = std::max (strongestEdge, (int) image.getPixelAt (x, y).getAlpha());
    EXPECT_LE (strongestEdge, 4);
}

} // namespace
} // namespace velt::test
