#include "GuiTestSupport.h"
#include "gui/controls/RoundToggle.h"
#include "gui/controls/SectionLabel.h"
#include "gui/controls/Toggle.h"

namespace velt::gui
{
namespace
{

using test::colourDistance;
using test::mouseEvent;
using test::paintToImage;
using test::pumpMessages;

using TogglesTest = test::GuiTest;

TEST_F (TogglesTest, ToggleFollowsAndSwitchesItsParameter)
{
    Toggle toggle (state, "truePeak", "true peak", "Echte Spitzen");
    EXPECT_TRUE (toggle.getToggleState()); // the default is on
    EXPECT_EQ (toggle.getProperties()["veltTooltip"].toString(), "Echte Spitzen");

    toggle.triggerClick();
    pumpMessages();
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_FLOAT_EQ (parameter ("truePeak").getValue(), 0.0f);

    parameter ("truePeak").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (toggle.getToggleState());
}

TEST_F (TogglesTest, ToggleWithoutItsParameterStillSwitchesVisually)
{
    Toggle toggle (state, "doesNotExist", "delta", {});
    toggle.setLookAndFeel (&lookAndFeel);
    toggle.setSize (80, 22);
    EXPECT_TRUE (toggle.isEnabled());

    toggle.triggerClick();
    pumpMessages();
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (paintToImage (toggle).getPixelAt (6, 11).getARGB(), theme.controlOn.getARGB());
    toggle.setLookAndFeel (nullptr);
}

class RoundToggleTest : public test::GuiTest
{
protected:
    static void click (RoundToggle& t, juce::Point<float> up)
    {
        t.mouseDown (mouseEvent (t, { 15, 15 }, { 15, 15 }));
        t.mouseUp (mouseEvent (t, up, { 15, 15 }));
    }

    // A 30 x 30 toggle: disc of 28 px at (1, 1); the icon box starts 8.4 px inside it.
    static juce::Colour discColour (const juce::Image& image) { return image.getPixelAt (5, 15); }
};

TEST_F (RoundToggleTest, TogglesOnReleaseInsideOnly)
{
    RoundToggle bypass (state, "bypass", RoundToggle::Icon::Power, theme, "Bypass");
    bypass.setSize (30, 30);

    click (bypass, { 40, 15 });
    EXPECT_FLOAT_EQ (parameter ("bypass").getValue(), 0.0f);
    click (bypass, { 29, 29 });
    EXPECT_FLOAT_EQ (parameter ("bypass").getValue(), 1.0f);
    click (bypass, { 20, 12 });
    EXPECT_FLOAT_EQ (parameter ("bypass").getValue(), 0.0f);
}

TEST_F (RoundToggleTest, OnDiscsArePrimaryForPowerAndAccentForDelta)
{
    RoundToggle power (state, "bypass", RoundToggle::Icon::Power, theme, {});
    RoundToggle delta (state, "truePeak", RoundToggle::Icon::Delta, theme, {});
    power.setSize (30, 30);
    delta.setSize (30, 30);

    parameter ("bypass").setValueNotifyingHost (0.0f);
    EXPECT_EQ (discColour (paintToImage (power)).getARGB(), theme.surface.getARGB());

    parameter ("bypass").setValueNotifyingHost (1.0f); // as a host would
    parameter ("truePeak").setValueNotifyingHost (1.0f);
    const auto powerImage = paintToImage (power);
    EXPECT_EQ (discColour (powerImage).getARGB(), theme.textPrimary.getARGB());
    EXPECT_LE (colourDistance (test::mostDistinctPixel (powerImage, { 9, 9, 12, 12 }, theme.textPrimary), theme.onAccent), 8);
    EXPECT_EQ (discColour (paintToImage (delta)).getARGB(), theme.accent.getARGB());
}

TEST_F (RoundToggleTest, MissingParameterIsDisabledAndOff)
{
    RoundToggle missing (state, "delta", RoundToggle::Icon::Delta, theme, {});
    missing.setSize (30, 30);
    EXPECT_FALSE (missing.isEnabled());
    click (missing, { 15, 15 });
    EXPECT_EQ (discColour (paintToImage (missing)).getARGB(), theme.surface.getARGB());
}

TEST_F (TogglesTest, SectionLabelDrawsRulesOnlyWhenThereIsRoom)
{
    SectionLabel label ("limiter", theme);
    bool clicks = true, childClicks = true;
    label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    label.setSize (300, 14);
    auto image = paintToImage (label);
    EXPECT_EQ (image.getPixelAt (2, 7).getARGB(), theme.panelStroke.getARGB());
    EXPECT_EQ (image.getPixelAt (297, 7).getARGB(), theme.panelStroke.getARGB());
    EXPECT_EQ (image.getPixelAt (2, 3).getAlpha(), 0);
    const auto large = paintToImage (label, 4.0f);
    EXPECT_LE (colourDistance (test::mostDistinctPixel (large, { 480, 0, 240, 56 }, {}), theme.textSecondary), 4);

    label.setSize (50, 14); // narrower than the text and 32 px
    image = paintToImage (label);
    EXPECT_EQ (image.getPixelAt (1, 7).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (48, 7).getAlpha(), 0);
}

} // namespace
} // namespace velt::gui
