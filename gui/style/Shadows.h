#pragma once

#include "gui/style/Theme.h"

#include <juce_graphics/juce_graphics.h>

namespace velt::gui
{

/** The blurred silhouette behind a soft shadow, in the shadow's colour, kept between paints: it is
    rendered again only when the path or the display's pixel scale changes. Drawing it is one
    image blit. */
class ShadowMask
{
public:
    /** True when the mask had to be rendered for this path and scale. */
    bool update (const juce::Path& path, float scale, const ShadowSpec& token, bool inverted);

    /** Draws the shadow, `offset` away from where it was rendered. */
    void draw (juce::Graphics& g, juce::Point<int> offset) const;

private:
    juce::Image image;
    juce::Path renderedPath;
    float renderedScale = 0.0f;
    juce::Rectangle<int> pixelArea; // in physical pixels
};

/** A one-layer drop shadow of a path: its colour, blur radius and offset (spread 0). */
class DropShadow
{
public:
    explicit DropShadow (const ShadowSpec& token);
    void render (juce::Graphics& g, const juce::Path& path);

private:
    ShadowSpec token;
    ShadowMask mask;
};

/** A shadow inside a path, as if the shape were pressed in: light or dark along the edge that the
    offset points away from. */
class InnerShadow
{
public:
    explicit InnerShadow (const ShadowSpec& token);
    void render (juce::Graphics& g, const juce::Path& path);

private:
    ShadowSpec token;
    ShadowMask mask;
};

/** The graphics context's physical pixel scale, clamped to 0.25 .. 8. */
float pixelScaleOf (juce::Graphics& g);

/** Draws an image that was rendered at `pixelScale` device pixels per unit, its top left at
    `topLeft` (user coordinates), pixel for pixel: the position is rounded to a whole device pixel
    so that the image is copied, never resampled. (A display scale such as 1.001 would otherwise
    send every draw through the resampler, blurring the image and costing far more.) */
void drawPixelForPixel (juce::Graphics& g, const juce::Image& image, float pixelScale, juce::Point<float> topLeft);

/** How many blurred masks the process has rendered so far (tests and benchmarks read this). */
int shadowRenderCount() noexcept;

} // namespace velt::gui
