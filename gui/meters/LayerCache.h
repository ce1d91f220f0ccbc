#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velt::gui
{

/** An image of the part of a component that looks the same on every paint (panels, grids, scale
    labels, legends), rendered once per size and pixel scale and then only copied. */
class LayerCache final
{
public:
    /** Draws the layer at the origin of `g`, first rendering it through `render (graphics)` when the
        size or the pixel scale changed since the last time. */
    template <typename Render>
    void draw (juce::Graphics& g, int width, int height, float pixelScale, Render&& render)
    {
        if (width <= 0 || height <= 0)
            return;

        if (image.isNull() || width != renderedWidth || height != renderedHeight || pixelScale != renderedScale)
        {
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (std::ceil ((float) width * pixelScale))),
                                 juce::jmax (1, juce::roundToInt (std::ceil ((float) height * pixelScale))), true);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::scale (pixelScale));
            render (layer);
            renderedWidth = width;
            renderedHeight = height;
            renderedScale = pixelScale;
            ++renders;
        }

        g.setOpacity (1.0f); // images are drawn at the current colour's opacity
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / renderedScale));
    }

    /** How many times the layer was rendered (a steady component renders it once). */
    int getRenderCount() const noexcept { return renders; }

private:
    juce::Image image;
    int renderedWidth = 0, renderedHeight = 0;
    float renderedScale = 0.0f;
    int renders = 0;
};

} // namespace velt::gui
