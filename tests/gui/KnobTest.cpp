#include "GuiTestSupport.h"
#include "gui/controls/Knob.h"
#include "gui/style/Shadows.h"

#include <cmath>

namespace velt::gui
{
namespace
{

using test::colourDistance;
using test::leftButton;
using test::leftButtonShift;
using test::mouseEvent;
using test::paintToImage;

constexpr float pi = juce::MathConstants<float>::pi;

/** A knob with a dial of 80 x 100 px: caption 15, dial 100, gap 5, chip 20. */
class KnobTest : public test::GuiTest
{
protected:
    std::unique_ptr<Knob> makeKnob (const char* id, bool bipolar = false, Knob::Size size = Knob::Size::Large)
    {
        auto knob = std::make_unique<Knob> (state, id, "gain", theme, bipolar, "Eingang", size);
        knob->setLookAndFeel (&lookAndFeel);
        knob->setSize (80, 140);
        return knob;
    }

    static juce::Slider& sliderOf (Knob& knob) { return *dynamic_cast<juce::Slider*> (knob.getChildComponent (0)); }

    /** Drags the knob's slider from its centre by (dx, -up). */
    static void drag (Knob& knob, float up, juce::ModifierKeys mods = leftButton, int steps = 1)
    {
        auto& slider = sliderOf (knob);
        const juce::Point<float> start (40.0f, 50.0f);
        slider.mouseDown (mouseEvent (slider, start, start, mods));
        for (int i = 1; i <= steps; ++i)
            slider.mouseDrag (mouseEvent (slider, start.translated (0.0f, -up * (float) i / (float) steps), start, mods));
        slider.mouseUp (mouseEvent (slider, start.translated (0.0f, -up), start, mods));
    }

    // Geometry of an 80 x 100 dial at y = 15: body 66 px, centred at (40, 65); arc radius 38.
    static constexpr float cx = 40.0f, cy = 65.0f, d = 66.0f, arcRadius = 38.0f;

    static juce::Point<int> onArc (float angle)
    {
        return juce::Point<float> (cx + arcRadius * std::sin (angle), cy - arcRadius * std::cos (angle)).roundToInt();
    }

    static juce::Point<int> pointerAt (float angle)
    {
        const float dist = d * 0.5f - juce::jmax (0.1f * d, 5.0f);
        return juce::Point<float> (cx + dist * std::sin (angle), cy - dist * std::cos (angle)).roundToInt();
    }

    static juce::Colour pixel (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }
};

int darkRunOnRow (const juce::Image& image, int y)
{
    int run = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        run += image.getPixelAt (x, y).getPerceivedBrightness() < 0.4f && image.getPixelAt (x, y).getAlpha() > 200 ? 1 : 0;
    return run;
}

TEST_F (KnobTest, BodyIsTheDialLessFourteenCappedBySize)
{
    const std::pair<Knob::Size, int> cases[] = { { Knob::Size::Large, 66 }, { Knob::Size::Medium, 60 }, { Knob::Size::Small, 46 } };

    for (const auto& [size, diameter] : cases)
    {
        auto knob = makeKnob ("ceiling", false, size);
        EXPECT_NEAR (darkRunOnRow (paintToImage (*knob), (int) cy), diameter, 1);
    }

    auto knob = makeKnob ("ceiling");
    const auto& chip = *knob->getChildComponent (1);
    EXPECT_EQ (chip.getBounds(), juce::Rectangle<int> (8, 120, 64, 20));
    EXPECT_EQ (knob->getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, 15, 80, 100));
}

TEST_F (KnobTest, ShortKnobHasNoBodyAndCentresTheChipOnWhatIsLeft)
{
    auto knob = makeKnob ("ceiling");
    knob->setSize (80, 12);
    EXPECT_EQ (knob->getChildComponent (1)->getBounds(), juce::Rectangle<int> (8, 2, 64, 20));
    EXPECT_EQ (darkRunOnRow (paintToImage (*knob), 6), 0);
}

TEST_F (KnobTest, BodyImageIsRenderedOncePerScale)
{
    auto knob = makeKnob ("ceiling");
    const int start = shadowRenderCount();

    paintToImage (*knob, 1.0f);
    const int perBody = shadowRenderCount() - start;
    EXPECT_EQ (perBody, 4); // knob, contact and inner shadow, and the chip's own

    paintToImage (*knob, 1.0f);
    setPlain ("ceiling", -6.0f);
    paintToImage (*knob, 1.0f);
    paintToImage (*knob, 1.005f);
    EXPECT_EQ (shadowRenderCount(), start + perBody + 1); // only the chip follows the tiny scale change

    paintToImage (*knob, 1.5f);
    EXPECT_EQ (shadowRenderCount(), start + perBody + 1 + perBody);
    paintToImage (*knob, 1.5f);
    EXPECT_EQ (shadowRenderCount(), start + 2 * perBody + 1);

}

TEST_F (KnobTest, BeyondScaleEightTheBodyComesFromOneImageAndKeepsItsPlaceAndSize)
{
    auto knob = makeKnob ("ceiling");

    // The knob painted with a margin of 20 px of its own size all round (its soft shadow may
    // reach beyond its bounds), and the area it painted, in its own pixels.
    const float margin = 20.0f;
    const auto paintWithMargin = [&] (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((80 + 2 * margin) * scale),
                           juce::roundToInt ((140 + 2 * margin) * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::translation (margin, margin).scaled (scale));
        knob->paintEntireComponent (g, true);
        return image;
    };
    const auto paintedArea = [&] (const juce::Image& image, float scale)
    {
        int left = image.getWidth(), top = image.getHeight(), right = 0, bottom = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 8)
                {
                    left = std::min (left, x);
                    right = std::max (right, x + 1);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y + 1);
                }
        return juce::Rectangle<float> ((float) left, (float) top, (float) (right - left), (float) (bottom - top)) / scale;
    };

    const int start = shadowRenderCount();
    const auto atOne = paintedArea (paintWithMargin (1.0f), 1.0f);
    const int perBody = shadowRenderCount() - start;

    const float scale = 12.0f;
    const int before = shadowRenderCount();
    const auto image = paintWithMargin (scale);
    EXPECT_EQ (shadowRenderCount() - before, perBody);
    paintWithMargin (scale);
    EXPECT_EQ (shadowRenderCount() - before, perBody) << "the body is drawn again at the same scale";

    const auto atTwelve = paintedArea (image, scale);
    EXPECT_NEAR (atTwelve.getX(), atOne.getX(), 1.0f);
    EXPECT_NEAR (atTwelve.getY(), atOne.getY(), 1.0f);
    EXPECT_NEAR (atTwelve.getRight(), atOne.getRight(), 1.0f);
    EXPECT_NEAR (atTwelve.getBottom(), atOne.getBottom(), 1.0f);

    // The body, 66 px across, keeps its size: scaled up from the image made at 8.
    const int row = juce::roundToInt ((margin + cy) * scale);
    int run = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        run += image.getPixelAt (x, row).getPerceivedBrightness() < 0.4f && image.getPixelAt (x, row).getAlpha() > 200 ? 1 : 0;
    EXPECT_NEAR (run, d * scale, 0.06 * d * scale);
}

TEST_F (KnobTest, ArcsAndPointerFollowTheValue)
{
    auto knob = makeKnob ("ceiling");

    setPlain ("ceiling", -24.0f);
    auto image = paintToImage (*knob);
    EXPECT_LE (colourDistance (pixel (image, onArc (2.0f * pi)), theme.controlTrack), 2);
    EXPECT_LE (colourDistance (pixel (image, pointerAt (1.25f * pi)), theme.knobPointer), 8);
    EXPECT_GT (colourDistance (pixel (image, pointerAt (2.75f * pi)), theme.knobPointer), 60);

    setPlain ("ceiling", -0.1f);
    image = paintToImage (*knob);
    EXPECT_LE (colourDistance (pixel (image, onArc (2.0f * pi)), theme.arcValue), 2);
    EXPECT_LE (colourDistance (pixel (image, onArc (1.5f * pi)), theme.arcValue), 2);
    EXPECT_LE (colourDistance (pixel (image, pointerAt (2.75f * pi)), theme.knobPointer), 8);

    // Hovering lights the value arc in the accent.
    knob->mouseEnter (mouseEvent (*knob, { 40, 60 }, { 40, 60 }));
    EXPECT_LE (colourDistance (pixel (paintToImage (*knob), onArc (2.0f * pi)), theme.accent), 2);
    knob->mouseExit (mouseEvent (*knob, { 40, 60 }, { 40, 60 }));
    EXPECT_LE (colourDistance (pixel (paintToImage (*knob), onArc (2.0f * pi)), theme.arcValue), 2);
}

TEST_F (KnobTest, BipolarArcStartsAtTheTop)
{
    auto knob = makeKnob ("ceiling", true);
    setPlain ("ceiling", -18.0f); // a quarter of the travel: from 5/4 pi towards the top
    const auto image = paintToImage (*knob);
    EXPECT_LE (colourDistance (pixel (image, onArc (1.75f * pi)), theme.arcValue), 2);
    EXPECT_LE (colourDistance (pixel (image, onArc (1.5f * pi)), theme.controlTrack), 2);
    EXPECT_LE (colourDistance (pixel (image, onArc (2.25f * pi)), theme.controlTrack), 2);
}

TEST_F (KnobTest, MissingParameterGivesADisabledKnobWithCaptionAndBodyOnly)
{
    auto knob = makeKnob ("doesNotExist");
    EXPECT_FALSE (knob->isEnabled());
    EXPECT_EQ (knob->getNumChildComponents(), 0);

    const auto image = paintToImage (*knob);
    EXPECT_NEAR (darkRunOnRow (image, (int) cy), 66, 1);
    EXPECT_LT (pixel (image, onArc (2.0f * pi)).getAlpha(), 40); // only the faint edge of the body's shadow
    EXPECT_LT (pixel (image, pointerAt (1.25f * pi)).getPerceivedBrightness(), 0.4f);
    EXPECT_EQ (image.getPixelAt (40, 130).getAlpha(), 0); // no chip
}

TEST_F (KnobTest, DragOf170PixelsCoversTheRangeAndShiftIsFine)
{
    auto knob = makeKnob ("ceiling");

    setPlain ("ceiling", -24.0f);
    drag (*knob, 85.0f);
    EXPECT_NEAR (parameter ("ceiling").getValue(), 0.5f, 0.01f);
    drag (*knob, 85.0f);
    EXPECT_NEAR (parameter ("ceiling").getValue(), 1.0f, 0.001f);

    setPlain ("ceiling", -24.0f);
    drag (*knob, 170.0f, leftButtonShift, 17);
    const float fine = parameter ("ceiling").getValue();
    EXPECT_GT (fine, 0.0f);
    EXPECT_LT (fine, 0.35f);
}

TEST_F (KnobTest, DoubleClickResetsToTheDefault)
{
    auto knob = makeKnob ("release");
    setPlain ("release", 700.0f);
    auto& slider = sliderOf (*knob);
    slider.mouseDoubleClick (mouseEvent (slider, { 40, 50 }, { 40, 50 }, leftButton, 2));
    EXPECT_NEAR (plain ("release"), 100.0f, 0.01f);
}

TEST_F (KnobTest, EachDragIsOneUndoTransaction)
{
    auto knob = makeKnob ("ceiling");
    auto& undo = state.getUndoManager();
    setPlain ("ceiling", -18.0f);
    (void) state.getValueTreeState().copyState();
    undo.clearUndoHistory();
    const float start = plain ("ceiling");

    drag (*knob, 30.0f, leftButton, 3);
    (void) state.getValueTreeState().copyState(); // hands the parameter values to the tree
    drag (*knob, 40.0f, leftButton, 4);
    (void) state.getValueTreeState().copyState();
    const float end = plain ("ceiling");
    EXPECT_GT (end, start);

    EXPECT_EQ (undo.getUndoDescriptions().size(), 2);
    undo.undo();
    EXPECT_GT (plain ("ceiling"), start);
    EXPECT_LT (plain ("ceiling"), end);
    undo.undo();
    EXPECT_NEAR (plain ("ceiling"), start, 0.001f);
}

} // namespace
} // namespace velt::gui
