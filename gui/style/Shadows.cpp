#include "gui/style/Shadows.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace velt::gui
{

namespace
{
std::atomic<int> renders { 0 };

/** Half-width of the box whose three passes give a Gaussian of sigma = radius / 2. */
int boxHalfWidthFor (float radiusPx) noexcept
{
    const float width = std::sqrt (radiusPx * radiusPx + 1.0f);
    return juce::jmax (0, juce::roundToInt ((width - 1.0f) * 0.5f));
}

/** Three running-sum box passes along one line; values beyond the ends repeat the end values. */
void blurLine (juce::uint8* first, int count, int stride, int halfWidth, std::vector<int>& scratch)
{
    if (count <= 1 || halfWidth <= 0)
        return;

    const int width = 2 * halfWidth + 1;
    scratch.resize (static_cast<size_t> (count));
    auto at = [&] (int i) { return scratch[static_cast<size_t> (juce::jlimit (0, count - 1, i))]; };

    for (int pass = 0; pass < 3; ++pass)
    {
        for (int i = 0; i < count; ++i)
            scratch[static_cast<size_t> (i)] = first[i * stride];

        int sum = 0;
        for (int k = -halfWidth; k <= halfWidth; ++k)
            sum += at (k);

        for (int i = 0; i < count; ++i)
        {
            first[i * stride] = static_cast<juce::uint8> ((sum + width / 2) / width);
            sum += at (i + halfWidth + 1) - at (i - halfWidth);
        }
    }
}

void blurSingleChannel (juce::Image& image, int halfWidth)
{
    if (halfWidth <= 0)
        return;

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    std::vector<int> scratch;

    for (int y = 0; y < pixels.height; ++y)
        blurLine (pixels.getLinePointer (y), pixels.width, pixels.pixelStride, halfWidth, scratch);

    for (int x = 0; x < pixels.width; ++x)
        blurLine (pixels.getPixelPointer (x, 0), pixels.height, pixels.lineStride, halfWidth, scratch);
}

void invert (juce::Image& image)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            auto* p = pixels.getPixelPointer (x, y);
            *p = static_cast<juce::uint8> (255 - *p);
        }
}

/** The mask as an image of `colour`, its alpha scaled by the mask (premultiplied, as images are). */
juce::Image tinted (const juce::Image& mask, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, mask.getWidth(), mask.getHeight(), false);
    const juce::Image::BitmapData in (mask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    const auto alpha = (int) colour.getAlpha();

    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
        {
            const auto level = (juce::uint8) ((alpha * (int) *in.getPixelPointer (x, y) + 127) / 255);
            reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))->set (colour.withAlpha (level).getPixelARGB());
        }

    return image;
}
} // namespace

bool ShadowMask::update (const juce::Path& path, float scale, const ShadowSpec& token, bool inverted)
{
    if (image.isValid() && scale == renderedScale && path == renderedPath)
        return false;

    renderedPath = path;
    renderedScale = scale;
    ++renders;

    const int halfWidth = boxHalfWidthFor (static_cast<float> (juce::jmax (0, token.radius)) * scale);
    const auto toPixels = juce::AffineTransform::scale (scale);
    const auto shiftPx = inverted ? token.offset.toFloat() * scale : juce::Point<float>();
    const int margin = 3 * halfWidth + 2 + (inverted ? juce::roundToInt (shiftPx.getDistanceFromOrigin()) : 0);

    pixelArea = path.getBoundsTransformed (toPixels).getSmallestIntegerContainer().expanded (margin);

    if (pixelArea.isEmpty())
    {
        image = {};
        return true;
    }

    juce::Image mask (juce::Image::SingleChannel, pixelArea.getWidth(), pixelArea.getHeight(), true);
    {
        juce::Graphics mg (mask);
        mg.addTransform (toPixels.translated (shiftPx.x - (float) pixelArea.getX(), shiftPx.y - (float) pixelArea.getY()));
        mg.setColour (juce::Colours::white);
        mg.fillPath (path);
    }

    if (inverted)
        invert (mask);

    blurSingleChannel (mask, halfWidth);
    image = tinted (mask, token.colour);
    return true;
}

void ShadowMask::draw (juce::Graphics& g, juce::Point<int> offset) const
{
    if (! image.isValid() || renderedScale <= 0.0f)
        return;

    drawPixelForPixel (g, image, renderedScale,
                       juce::Point<float> ((float) pixelArea.getX(), (float) pixelArea.getY()) / renderedScale + offset.toFloat());
}

float pixelScaleOf (juce::Graphics& g)
{
    return juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

void drawPixelForPixel (juce::Graphics& g, const juce::Image& image, float pixelScale, juce::Point<float> topLeft)
{
    if (! image.isValid() || pixelScale <= 0.0f)
        return;

    // The image's pixels and the device's are the same size, so the whole transform is a shift
    // give or take float rounding: low quality makes JUCE round the shift and copy the pixels.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f); // images are drawn at the current colour's opacity
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / pixelScale).translated (topLeft));
}

int shadowRenderCount() noexcept
{
    return renders.load();
}

DropShadow::DropShadow (const ShadowSpec& s) : token (s) {}

void DropShadow::render (juce::Graphics& g, const juce::Path& path)
{
    if (token.colour.isTransparent())
        return;

    mask.update (path, pixelScaleOf (g), token, false);
    mask.draw (g, token.offset);
}

InnerShadow::InnerShadow (const ShadowSpec& s) : token (s) {}

void InnerShadow::render (juce::Graphics& g, const juce::Path& path)
{
    if (token.colour.isTransparent())
        return;

    // The mask is the outside of the shape moved by the offset, blurred; inside the shape it shows
    // along the edges the offset moves away from.
    mask.update (path, pixelScaleOf (g), token, true);

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);
    mask.draw (g, {});
}

} // namespace velt::gui
