#include "gui/style/Shadows.h"

#include <gtest/gtest.h>

namespace velt::gui
{
namespace
{

juce::Path square (float x, float y, float size)
{
    juce::Path p;
    p.addRectangle (x, y, size, size);
    return p;
}

juce::Image paintShadow (auto& shadow, const juce::Path& path, float scale = 1.0f, int size = 100)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) size * scale), juce::roundToInt ((float) size * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    shadow.render (g, path);
    return image;
}

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

TEST (DropShadow, IsASoftOffsetCopyOfTheSilhouette)
{
    DropShadow shadow ({ juce::Colours::black, 8, { 0, 6 } });
    const auto image = paintShadow (shadow, square (30, 30, 40));

    // Full strength well inside, nothing far away, about half on the (shifted) edge.
    EXPECT_GE (alphaAt (image, 50, 56), 250);
    EXPECT_EQ (alphaAt (image, 50, 4), 0);
    EXPECT_EQ (alphaAt (image, 4, 50), 0);
    EXPECT_NEAR (alphaAt (image, 30, 56), 128, 20);
    EXPECT_NEAR (alphaAt (image, 50, 76), 128, 20);

    // The fall-off is smooth: it decreases step by step across the right edge over about the radius.
    int previous = 256;
    int steps = 0;
    for (int x = 62; x <= 78; ++x)
    {
        EXPECT_LE (alphaAt (image, x, 56), previous) << x;
        steps += alphaAt (image, x, 56) < previous ? 1 : 0;
        previous = alphaAt (image, x, 56);
    }
    EXPECT_GE (steps, 12);

    // The offset moves it down: more shadow below the shape than above.
    EXPECT_GT (alphaAt (image, 50, 72), alphaAt (image, 50, 28));
}

TEST (DropShadow, ColourAndAlphaComeFromTheSpec)
{
    DropShadow shadow ({ juce::Colour (0x801C2334), 4, { 0, 0 } });
    const auto pixel = paintShadow (shadow, square (30, 30, 40)).getPixelAt (50, 50);
    EXPECT_NEAR (pixel.getAlpha(), 0x80, 2);
    EXPECT_NEAR (pixel.getRed(), 0x1C, 3);
    EXPECT_NEAR (pixel.getBlue(), 0x34, 3);
}

TEST (DropShadow, IsRenderedAgainOnlyWhenPathOrScaleChange)
{
    DropShadow shadow ({ juce::Colours::black, 6, { 0, 2 } });
    const auto a = square (20, 20, 30);
    const auto b = square (20, 20, 31);

    const int start = shadowRenderCount();
    paintShadow (shadow, a);
    EXPECT_EQ (shadowRenderCount(), start + 1);

    for (int i = 0; i < 5; ++i)
        paintShadow (shadow, a);
    EXPECT_EQ (shadowRenderCount(), start + 1);

    paintShadow (shadow, b);
    EXPECT_EQ (shadowRenderCount(), start + 2);

    paintShadow (shadow, b, 2.0f);
    paintShadow (shadow, b, 2.0f);
    EXPECT_EQ (shadowRenderCount(), start + 3);
}

TEST (DropShadow, AtScaleTwoMatchesScaleOneOnTheFinerGrid)
{
    DropShadow one ({ juce::Colours::black, 8, { 0, 4 } });
    DropShadow two ({ juce::Colours::black, 8, { 0, 4 } });
    const auto path = square (30, 30, 40);
    const auto at1 = paintShadow (one, path, 1.0f);
    const auto at2 = paintShadow (two, path, 2.0f);

    for (const auto& p : { juce::Point<int> (50, 50), juce::Point<int> (50, 78), juce::Point<int> (24, 50), juce::Point<int> (50, 20) })
        EXPECT_NEAR (alphaAt (at1, p.x, p.y), alphaAt (at2, 2 * p.x, 2 * p.y), 24) << p.toString();
}

TEST (InnerShadow, StaysInsideAndLiesAlongTheEdgeTheOffsetLeaves)
{
    InnerShadow shadow ({ juce::Colours::white, 3, { 0, 4 } });
    const auto image = paintShadow (shadow, square (30, 30, 40));

    EXPECT_EQ (alphaAt (image, 50, 28), 0);  // outside, above
    EXPECT_EQ (alphaAt (image, 50, 72), 0);  // outside, below
    EXPECT_GT (alphaAt (image, 50, 31), 150); // inside, along the top
    EXPECT_LT (alphaAt (image, 50, 68), 30);  // inside, along the bottom
    EXPECT_LT (alphaAt (image, 50, 50), 5);   // the middle stays clear
}

} // namespace
} // namespace velt::gui
