// The measured-figure readout: its text, the dash until measured, and its colour.
#include "gui/meters/ValueReadout.h"
#include "gui/style/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velt::test
{
namespace
{
using gui::ValueReadout;

TEST (ValueReadout, ReadsOneDecimalAndADashUntilMeasured)
{
    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        { -14.04f, "-14.0" }, { -0.04f, "0.0" }, { 3.25f, "3.3" }, { -23.0f, "-23.0" },
        { -std::numeric_limits<float>::infinity(), "\xe2\x80\x93" },
        { std::numeric_limits<float>::quiet_NaN(), "\xe2\x80\x93" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ValueReadout::textOf (c.value), juce::String::fromUTF8 (c.text)) << c.value;
}

TEST (ValueReadout, PaintsTheValueInItsColourInsideItsArea)
{
    const auto theme = gui::makeTheme (juce::Colour (0xff1f9e7a));
    ValueReadout readout (theme, "integrated", "LUFS", 40.0f);
    readout.setSize (200, 90);
    EXPECT_EQ (readout.getText(), juce::String::fromUTF8 ("\xe2\x80\x93"));

    readout.setValue (-8.0f, theme.meterHot);
    EXPECT_EQ (readout.getText(), "-8.0");

    juce::Image image (juce::Image::ARGB, 200, 90, true);
    {
        juce::Graphics g (image);
        g.fillAll (theme.bg0);
        readout.paintEntireComponent (g, false);
    }

    // The figure's strokes are in the value's colour, somewhere inside its area.
    const auto area = readout.valueArea().getSmallestIntegerContainer();
    int inColour = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            inColour += image.getPixelAt (x, y) == theme.meterHot ? 1 : 0;
    EXPECT_GT (inColour, 20);

}
} // namespace
} // namespace velt::test
