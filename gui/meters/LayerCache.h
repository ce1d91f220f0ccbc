#pragma once

#include "gui/style/Shadows.h"

#include <juce_graphics/juce_graphics.h>

namespace velt::gui
{

/** An image of a part of a component that looks the same on every paint (panels, grids, scale
    labels, legends), rendered once per area and pixel scale and then only copied. */
class LayerCache final
{
public:
    /** Draws the layer over `area` (component coordinates), first rendering it through
        `render (graphics)`, which draws in component coordinates, when the area or the pixel scale
        changed since the last time. An opaque layer (one that covers every pixel of its area) is
        kept without alpha, so that it is copied rather than blended onto a window. */
    template <typename Render>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, float pixelScale, bool opaque, Render&& render)
    {
        if (area.isEmpty())
            return;

        if (image.isNull() || area != renderedArea || pixelScale != renderedScale)
        {
            image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB,
                                 juce::jmax (1, juce::roundToInt (std::ceil ((float) area.getWidth() * pixelScale))),
                                 juce::jmax (1, juce::roundToInt (std::ceil ((float) area.getHeight() * pixelScale))), true);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (pixelScale));
            render (layer);
            renderedArea = area;
            renderedScale = pixelScale;
            ++renders;
        }

        drawPixelForPixel (g, image, renderedScale, area.getPosition().toFloat());
    }

    /** The next draw renders the layer again (its content changed). */
    void invalidate() noexcept { image = {}; }

    /** How many times the layer was rendered (a steady component renders it once). */
    int getRenderCount() const noexcept { return renders; }

private:
    juce::Image image;
    juce::Rectangle<int> renderedArea;
    float renderedScale = 0.0f;
    int renders = 0;
};

} // namespace velt::gui
