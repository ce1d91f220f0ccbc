#include "GuiTestSupport.h"
#include "gui/controls/ValueChip.h"

namespace velt::gui
{
namespace
{

using test::leftButton;
using test::leftButtonShift;
using test::mouseEvent;
using test::ParameterWatch;
using test::pumpMessages;

class ValueChipTest : public test::GuiTest
{
protected:
    ValueChipTest()
    {
        chip.setLookAndFeel (&lookAndFeel);
        chip.setSize (64, 20);
    }

    ~ValueChipTest() override
    {
        chip.setLookAndFeel (nullptr);
        pumpMessages();
    }

    void press (juce::Point<float> down, juce::Point<float> up, juce::ModifierKeys mods = leftButton)
    {
        chip.mouseDown (mouseEvent (chip, down, down, mods));
        if (up != down)
            chip.mouseDrag (mouseEvent (chip, up, down, mods));
        chip.mouseUp (mouseEvent (chip, up, down, mods));
    }

    juce::TextEditor* openEditor()
    {
        press ({ 32, 10 }, { 32, 10 });
        return editor();
    }

    juce::TextEditor* editor() const
    {
        for (auto* child : chip.getChildren())
            if (auto* e = dynamic_cast<juce::TextEditor*> (child))
                return e;
        return nullptr;
    }

    juce::RangedAudioParameter& ceiling = parameter ("ceiling");
    ValueChip chip { state, "ceiling", theme, "Ausgangsgrenze" };
};

TEST_F (ValueChipTest, MovesOfThreePixelsAreStillAClick)
{
    setPlain ("ceiling", -10.0f);
    press ({ 32, 10 }, { 32, 13 });
    EXPECT_FLOAT_EQ (plain ("ceiling"), -10.0f);
    ASSERT_NE (editor(), nullptr);
    EXPECT_EQ (editor()->getText(), "-10.0 dB");
    EXPECT_EQ (editor()->getBounds(), juce::Rectangle<int> (2, 2, 60, 16));
    editor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages();
    EXPECT_EQ (editor(), nullptr);

    press ({ 32, 10 }, { 32, 14 }); // a drag downwards lowers the value
    EXPECT_EQ (editor(), nullptr);
    EXPECT_LT (plain ("ceiling"), -10.0f);
}

TEST_F (ValueChipTest, DragOf220PixelsCoversTheRangeAnd900WithShift)
{
    ParameterWatch watch (ceiling);
    setPlain ("ceiling", -24.0f);

    press ({ 32, 10 }, { 32, -210 });
    EXPECT_FLOAT_EQ (ceiling.getValue(), 1.0f);
    EXPECT_EQ (watch.gestures, 1);

    press ({ 32, 10 }, { 32, 120 });
    EXPECT_NEAR (ceiling.getValue(), 0.5f, 0.001f);

    press ({ 32, 10 }, { 32, -210 }, leftButtonShift);
    EXPECT_NEAR (ceiling.getValue(), 0.5f + 220.0f / 900.0f, 0.001f);

    press ({ 32, 10 }, { 32, 900 });
    EXPECT_FLOAT_EQ (ceiling.getValue(), 0.0f);
    EXPECT_EQ (watch.gestures, 4);
    EXPECT_EQ (editor(), nullptr);
}

TEST_F (ValueChipTest, EachDragIsOneUndoTransaction)
{
    auto& undo = state.getUndoManager();
    undo.clearUndoHistory();
    setPlain ("ceiling", -12.0f);
    (void) state.getValueTreeState().copyState();
    undo.clearUndoHistory();

    press ({ 32, 10 }, { 32, -20 });
    (void) state.getValueTreeState().copyState();
    press ({ 32, 10 }, { 32, -20 });
    (void) state.getValueTreeState().copyState();

    EXPECT_EQ (undo.getUndoDescriptions().size(), 2);
    undo.undo();
    undo.undo();
    EXPECT_NEAR (plain ("ceiling"), -12.0f, 0.001f);
}

TEST_F (ValueChipTest, EscapeDiscardsTheTypedValue)
{
    setPlain ("ceiling", -1.0f);
    auto* e = openEditor();
    ASSERT_NE (e, nullptr);
    e->setText ("-8 dB");
    e->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages();
    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);
    EXPECT_EQ (editor(), nullptr);
}

TEST_F (ValueChipTest, ReturnAppliesOnceEvenWithTheFocusLossThatFollows)
{
    ParameterWatch watch (ceiling);
    auto* e = openEditor();
    ASSERT_NE (e, nullptr);
    e->setText ("-6");

    const juce::Component::SafePointer<juce::TextEditor> alive (e);
    chip.textEditorReturnKeyPressed (*e);
    chip.textEditorFocusLost (*e);
    EXPECT_NE (alive.getComponent(), nullptr); // deleted only after the callbacks have returned
    pumpMessages();
    EXPECT_EQ (alive.getComponent(), nullptr);

    EXPECT_FLOAT_EQ (plain ("ceiling"), -6.0f);
    EXPECT_EQ (watch.gestures, 1);
    EXPECT_EQ (watch.changes, 1);

    // Through the editor's own key handling as well.
    e = openEditor();
    ASSERT_NE (e, nullptr);
    e->setText ("-7.5 dB");
    e->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_FLOAT_EQ (plain ("ceiling"), -7.5f);
    EXPECT_EQ (watch.gestures, 2);
}

TEST_F (ValueChipTest, TypedTextIsAppliedOnlyWhenItStartsWithANumber)
{
    const std::pair<const char*, float> cases[] = {
        { "-3 dB", -3.0f }, { "-3", -3.0f },       { "  -12.5dB", -12.5f }, { "-30 dB", -24.0f },
        { "+5", -0.1f },    { "-.5 dB", -0.5f },   { "nan", -1.0f },        { "inf", -1.0f },
        { "-inf", -1.0f },  { "", -1.0f },         { "abc", -1.0f },        { "dB -3", -1.0f },
    };

    for (const auto& [text, expected] : cases)
    {
        setPlain ("ceiling", -1.0f);
        auto* e = openEditor();
        ASSERT_NE (e, nullptr);
        e->setText (text);
        chip.textEditorFocusLost (*e);
        pumpMessages();
        EXPECT_NEAR (plain ("ceiling"), expected, 0.001f) << '"' << text << '"';
    }
}

TEST_F (ValueChipTest, SoftShadowFallsBeyondTheChip)
{
    juce::Component parent;
    parent.setSize (100, 60);
    parent.addAndMakeVisible (chip);
    chip.setTopLeftPosition (18, 20);

    const auto image = test::paintToImage (parent);
    EXPECT_GT (image.getPixelAt (50, 42).getAlpha(), 10); // 2 px below the chip
    EXPECT_EQ (image.getPixelAt (50, 58).getAlpha(), 0);
    parent.removeChildComponent (&chip);
}

TEST_F (ValueChipTest, DoubleClickReturnsToTheDefault)
{
    setPlain ("ceiling", -12.0f);
    chip.mouseDoubleClick (mouseEvent (chip, { 32, 10 }, { 32, 10 }, leftButton, 2));
    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);
}

TEST_F (ValueChipTest, MissingParameterGivesADisabledEmptyPill)
{
    ValueChip missing (state, "doesNotExist", theme, {});
    missing.setSize (64, 20);
    EXPECT_FALSE (missing.isEnabled());

    missing.mouseDown (mouseEvent (missing, { 32, 10 }, { 32, 10 }));
    missing.mouseUp (mouseEvent (missing, { 32, 10 }, { 32, 10 }));
    missing.mouseDoubleClick (mouseEvent (missing, { 32, 10 }, { 32, 10 }, leftButton, 2));
    EXPECT_EQ (missing.getNumChildComponents(), 0);

    const auto image = test::paintToImage (missing);
    EXPECT_EQ (test::mostDistinctPixel (image, { 12, 5, 40, 10 }, theme.surface).getARGB(), theme.surface.getARGB());
}

TEST_F (ValueChipTest, ReadoutAndEditorShowTheTextInThePrimaryColour)
{
    setPlain ("ceiling", -3.0f);
    auto image = test::paintToImage (chip, 4.0f);
    EXPECT_LE (test::colourDistance (test::mostDistinctPixel (image, { 32, 16, 192, 48 }, theme.surface), theme.textPrimary), 4);
    EXPECT_EQ (image.getPixelAt (16, 40).getARGB(), theme.surface.getARGB());

    ASSERT_NE (openEditor(), nullptr);
    image = test::paintToImage (chip, 4.0f);
    EXPECT_LE (test::colourDistance (test::mostDistinctPixel (image, { 32, 16, 192, 48 }, theme.surface), theme.textPrimary), 4);
}

} // namespace
} // namespace velt::gui
