#include "gui/controls/Knob.h"

#include "gui/style/Typography.h"
#include "gui/text/EditorLanguage.h"

#include <cmath>

namespace velt::gui
{

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float arcGap = 5.0f; // between the body and the arcs

float bodyCap (Knob::Size size) noexcept
{
    switch (size)
    {
        case Knob::Size::Medium: return 60.0f;
        case Knob::Size::Small: return 46.0f;
        case Knob::Size::Large: break;
    }
    return 78.0f;
}

juce::PathStrokeType arcStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

juce::Path arc (float cx, float cy, float radius, float from, float to)
{
    juce::Path path;
    path.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return path;
}

juce::Rectangle<float> insetEllipse (juce::Rectangle<float> ellipse, float inset)
{
    const float d = juce::jmax (ellipse.getWidth() - 2.0f * inset, 0.0f);
    return ellipse.withSizeKeepingCentre (d, d);
}

const ShadowSpec bodyHighlight { juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x40)), 3, { 0, 1 } };
} // namespace

Knob::Knob (core::StateManager& s, const juce::String& parameterId, const juce::String& caption, const Theme& t,
            bool isBipolar, const juce::String& tooltip, Size bodySize)
    : theme (t),
      label (caption),
      bipolar (isBipolar),
      size (bodySize),
      knobShadow (theme.shadowKnob),
      contactShadow (theme.shadowKnobContact),
      innerShadow (bodyHighlight),
      state (&s)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    auto& tree = s.getValueTreeState();
    if (tree.getParameter (parameterId) == nullptr)
    {
        setEnabled (false);
        return;
    }

    parameter = &s.getParameterOrPlaceholder (parameterId);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterId, slider);

    slider.setRotaryParameters (startAngle, endAngle, true);
    slider.setDoubleClickReturnValue (
        true, parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue())));
    slider.setVelocityModeParameters (0.12, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    slider.setVelocityBasedMode (false);
    slider.setMouseDragSensitivity (dragPixelsForRange);

    slider.onValueChange = [this] { repaint(); };
    slider.onDragStart = [this] {
        state->beginUndoTransaction();
        dragging = true;
        repaint();
    };
    slider.onDragEnd = [this] {
        dragging = false;
        repaint();
    };
    slider.addMouseListener (this, false);

    chip = std::make_unique<ValueChip> (s, parameterId, theme, tooltip);

    if (tooltip.isNotEmpty())
        setTooltipText (tooltip);

    addAndMakeVisible (slider);
    addAndMakeVisible (*chip);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
}

void Knob::setTooltipText (const juce::String& text)
{
    gui::setTooltipText (*this, text);
    gui::setTooltipText (slider, text);
    gui::setTooltipText (*chip, text);
}

Knob::~Knob()
{
    slider.removeMouseListener (this);
}

void Knob::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int top = juce::jmin (h, captionHeight);
    labelBounds = { 0, 0, w, top };

    const int rest = h - top;
    const int chipH = juce::jmin (rest, chipHeight);
    const int above = rest - chipH;
    const int gap = juce::jmin (above, chipGap);
    dialBounds = { 0, top, w, above - gap };
    slider.setBounds (dialBounds);

    if (chip != nullptr)
    {
        const int cw = juce::jmin (w, chipMaxWidth);
        chip->setBounds ((w - cw) / 2, top + above + (chipH - chipHeight) / 2, cw, chipHeight);
    }

    bodyCacheScale = 0.0f;
}

juce::Rectangle<float> Knob::getBodyBounds() const
{
    const auto dial = dialBounds.toFloat();
    const float d = juce::jmin (juce::jmin (dial.getWidth(), dial.getHeight()) - 14.0f, bodyCap (size));
    return { dial.getX() + (dial.getWidth() - d) * 0.5f, dial.getY() + (dial.getHeight() - d) * 0.5f, d, d };
}

void Knob::renderBodyCache (float scale)
{
    const auto body = getBodyBounds();
    const float d = body.getWidth();

    if (d < 8.0f || dialBounds.getWidth() <= 0 || dialBounds.getHeight() <= 0)
    {
        bodyCache = {};
        return;
    }

    const int margin = bodyImageMargin;
    bodyCache = juce::Image (juce::Image::ARGB,
                             juce::jmax (1, juce::roundToInt ((float) (dialBounds.getWidth() + 2 * margin) * scale)),
                             juce::jmax (1, juce::roundToInt ((float) (dialBounds.getHeight() + 2 * margin) * scale)),
                             true);

    juce::Graphics g (bodyCache);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (margin, margin);

    const auto ellipse = body.translated ((float) -dialBounds.getX(), (float) -dialBounds.getY());
    juce::Path shape;
    shape.addEllipse (ellipse);

    knobShadow.render (g, shape);
    contactShadow.render (g, shape);

    g.setGradientFill (juce::ColourGradient::vertical (theme.knobTop, ellipse.getY(), theme.knobBottom, ellipse.getBottom()));
    g.fillPath (shape);

    g.setColour (theme.knobRim);
    g.drawEllipse (insetEllipse (ellipse, 0.75f), 1.5f);

    innerShadow.render (g, shape);

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x1A)));
    g.drawEllipse (insetEllipse (ellipse, 2.0f), 1.0f);

    // The track never changes with the value: it is drawn once here rather than on every paint.
    if (parameter != nullptr)
    {
        const float r = d * 0.5f + arcGap;
        g.setColour (theme.controlTrack);
        g.strokePath (arc (ellipse.getCentreX(), ellipse.getCentreY(), r, startAngle, endAngle), arcStroke (theme.arcWidth));
    }
}

void Knob::paint (juce::Graphics& g)
{
    g.setColour (theme.textSecondary);
    g.setFont (displayFont (13.0f));
    g.drawText (label, labelBounds.toFloat(), juce::Justification::centred, true);

    const float scale = pixelScaleOf (g);
    if (std::abs (scale - bodyCacheScale) > 0.01f)
    {
        bodyCacheScale = scale;
        renderBodyCache (scale);
    }

    if (bodyCache.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (bodyCache, juce::AffineTransform::scale (1.0f / bodyCacheScale)
                                               .translated ((float) (dialBounds.getX() - bodyImageMargin),
                                                            (float) (dialBounds.getY() - bodyImageMargin)));
    }

    if (parameter != nullptr)
        paintArcsAndPointer (g);
}

void Knob::paintArcsAndPointer (juce::Graphics& g)
{
    const auto body = getBodyBounds();
    const float d = body.getWidth();
    const float cx = body.getCentreX();
    const float cy = body.getCentreY();
    const float r = d * 0.5f + arcGap;
    const float pos = (float) slider.valueToProportionOfLength (slider.getValue());
    const float angle = startAngle + pos * (endAngle - startAngle);

    const float from = bipolar ? twoPi : startAngle;
    const auto value = arc (cx, cy, r, juce::jmin (from, angle), juce::jmax (from, angle));
    const bool lit = hovered || dragging;

    if (lit)
    {
        g.setColour (theme.accentSoft);
        g.strokePath (value, arcStroke (theme.arcWidth * 2.4f));
    }

    g.setColour (lit ? theme.accent : theme.arcValue);
    g.strokePath (value, arcStroke (theme.arcWidth));

    const float inset = juce::jmax (0.1f * d, 5.0f);
    const float dist = d * 0.5f - inset;
    const float dot = juce::jmax (0.085f * d, 4.5f);
    g.setColour (theme.knobPointer);
    g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ cx + dist * std::sin (angle), cy - dist * std::cos (angle) }));
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

} // namespace velt::gui
