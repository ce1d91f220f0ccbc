#include "GuiTestSupport.h"
#include "gui/style/Typography.h"

namespace velt::gui
{
namespace
{

using test::colourDistance;
using test::mostDistinctPixel;
using test::paintToImage;

class LookAndFeelTest : public test::GuiTest
{
protected:
    juce::Image paintButton (juce::Button& button, bool highlighted, bool down, int scale = 1)
    {
        button.setLookAndFeel (&lookAndFeel);
        juce::Image image (juce::Image::ARGB, button.getWidth() * scale, button.getHeight() * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));

        if (auto* text = dynamic_cast<juce::TextButton*> (&button))
        {
            lookAndFeel.drawButtonBackground (g, *text, juce::Colours::red, highlighted, down);
            lookAndFeel.drawButtonText (g, *text, highlighted, down);
        }
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&button))
        {
            lookAndFeel.drawToggleButton (g, *toggle, highlighted, down);
        }

        button.setLookAndFeel (nullptr);
        return image;
    }

    /** The text's own colour: the glyph pixel farthest from the fill, painted large enough for
        the strokes to cover whole pixels. */
    juce::Colour textColour (juce::Button& button, juce::Colour fill)
    {
        const auto image = paintButton (button, false, false, 4);
        return mostDistinctPixel (image, image.getBounds().reduced (image.getWidth() / 4, image.getHeight() / 6), fill);
    }
};

TEST_F (LookAndFeelTest, SetsTheThemeColourIds)
{
    const std::pair<int, juce::Colour> cases[] = {
        { juce::Label::textColourId, theme.textSecondary },
        { juce::TextButton::buttonColourId, theme.surface },
        { juce::TextButton::buttonOnColourId, theme.accentSoft },
        { juce::TextButton::textColourOffId, theme.textPrimary },
        { juce::TextButton::textColourOnId, theme.textPrimary },
        { juce::TextEditor::backgroundColourId, theme.surface },
        { juce::TextEditor::textColourId, theme.textPrimary },
        { juce::TextEditor::outlineColourId, theme.surfaceStroke },
        { juce::TextEditor::focusedOutlineColourId, theme.accent },
        { juce::TextEditor::highlightColourId, theme.accentSoft },
        { juce::CaretComponent::caretColourId, theme.textPrimary },
        { juce::ListBox::backgroundColourId, juce::Colours::transparentBlack },
        { juce::PopupMenu::backgroundColourId, theme.surface },
        { juce::PopupMenu::textColourId, theme.textPrimary },
        { juce::PopupMenu::highlightedBackgroundColourId, theme.accentSoft },
        { juce::ScrollBar::thumbColourId, theme.panelStroke },
        { juce::Slider::textBoxTextColourId, theme.textPrimary },
    };

    for (const auto& [id, colour] : cases)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), colour.getARGB()) << std::hex << id;
}

TEST_F (LookAndFeelTest, ToggledOnTextButtonIsAControlOnPillWithoutOutlineAndWhiteText)
{
    juce::TextButton button ("A");
    button.setSize (40, 24);
    button.setToggleState (true, juce::dontSendNotification);

    for (const auto& [highlighted, down] : { std::pair { false, false }, std::pair { true, false }, std::pair { true, true } })
    {
        const auto image = paintButton (button, highlighted, down);
        // The top edge row is only the half-covered fill (no outline over it); beside the text, the fill.
        EXPECT_LE (colourDistance (image.getPixelAt (20, 0).withAlpha (1.0f), theme.controlOn), 3);
        EXPECT_NEAR (image.getPixelAt (20, 0).getAlpha(), 128, 8);
        EXPECT_EQ (image.getPixelAt (6, 12).getARGB(), theme.controlOn.getARGB());
    }
    EXPECT_LE (colourDistance (textColour (button, theme.controlOn), theme.onAccent), 4);

    button.setToggleState (false, juce::dontSendNotification);
    const auto off = paintButton (button, false, false);
    EXPECT_EQ (off.getPixelAt (6, 12).getARGB(), theme.surface.getARGB());
    EXPECT_EQ (off.getPixelAt (20, 0).getARGB(), theme.surfaceStroke.getARGB()); // the outline
    EXPECT_LE (colourDistance (textColour (button, theme.surface), theme.textPrimary), 4);

    EXPECT_EQ (paintButton (button, true, false).getPixelAt (6, 12).getARGB(), theme.surface.darker (0.04f).getARGB());
    EXPECT_LE (colourDistance (paintButton (button, true, true).getPixelAt (6, 12), theme.accentSoft), 2);
}

TEST_F (LookAndFeelTest, DisabledTextButtonDrawsDisabledTextButTheToggleKeepsPrimaryText)
{
    juce::Component parent;
    juce::TextButton button ("A");
    parent.addAndMakeVisible (button);
    button.setSize (40, 24);

    for (auto* disabled : { static_cast<juce::Component*> (&button), &parent })
    {
        disabled->setEnabled (false);
        EXPECT_LE (colourDistance (textColour (button, theme.surface), theme.textDisabled), 4);
        disabled->setEnabled (true);
    }

    juce::ToggleButton toggle ("A");
    toggle.setSize (40, 24);
    toggle.setEnabled (false);
    EXPECT_LE (colourDistance (textColour (toggle, theme.surface), theme.textPrimary), 4);
}

TEST_F (LookAndFeelTest, ToggleSwitchOutlineFollowsTheMouse)
{
    juce::ToggleButton toggle;
    toggle.setSize (60, 22);

    EXPECT_EQ (paintButton (toggle, false, false).getPixelAt (30, 1).getARGB(), theme.surfaceStroke.getARGB());
    EXPECT_EQ (paintButton (toggle, true, false).getPixelAt (30, 1).getARGB(), theme.textSecondary.getARGB());

    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paintButton (toggle, true, false).getPixelAt (30, 2).getARGB(), theme.controlOn.getARGB());
}

TEST_F (LookAndFeelTest, ButtonsOnePixelHighDrawNothing)
{
    juce::TextButton button;
    juce::ToggleButton toggle;

    for (auto* b : { static_cast<juce::Button*> (&button), static_cast<juce::Button*> (&toggle) })
    {
        b->setSize (40, 1);
        const auto image = paintButton (*b, true, false);
        EXPECT_EQ (image.getPixelAt (20, 0).getAlpha(), 0);
    }
}

TEST_F (LookAndFeelTest, RotarySliderInATinyAreaDrawsRadiusOneArcsAtItsCentre)
{
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 10, 20, 10, 10, 0.5f, 1.25f * juce::MathConstants<float>::pi,
                                      2.75f * juce::MathConstants<float>::pi, slider);
    }

    juce::Rectangle<int> painted;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                painted = painted.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : painted.getUnion ({ x, y, 1, 1 });

    ASSERT_FALSE (painted.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (16 - 4, 26 - 4, 9, 9).contains (painted)) << painted.toString();
}

TEST_F (LookAndFeelTest, TextFieldsAreRoundedLikeTheButtonsBesideThem)
{
    juce::TextEditor field;
    field.setLookAndFeel (&lookAndFeel);
    field.setBounds (0, 0, 120, 30);
    const auto image = paintToImage (field);
    field.setLookAndFeel (nullptr);

    EXPECT_LE (colourDistance (image.getPixelAt (60, 15), theme.surface), 2);
    EXPECT_LE (colourDistance (image.getPixelAt (60, 0), theme.surfaceStroke), 40);
    for (const auto corner : { juce::Point<int> (0, 0), { 119, 0 }, { 0, 29 }, { 119, 29 } })
        EXPECT_LT (image.getPixelAt (corner.x, corner.y).getAlpha(), 40) << corner.toString();
}

TEST_F (LookAndFeelTest, LabelsKeepTheirHeightInTheBodyFace)
{
    juce::Label label;
    label.setFont (juce::Font (20.0f));
    const auto font = lookAndFeel.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "Inter");

    juce::TextButton button;
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 20).getHeight(), 11.6f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 40).getHeight(), 14.0f);
    EXPECT_EQ (lookAndFeel.getTextButtonFont (button, 20).getTypefacePtr()->getName(), "Hanken Grotesk");
}

} // namespace
} // namespace velt::gui
