#include "gui/shell/TooltipLayer.h"

#include "gui/style/Typography.h"

#include <cmath>

namespace velt::gui
{

namespace
{
constexpr float textHeight = 11.5f;
constexpr int maxTextBoxWidth = 240;

juce::Font tooltipFont()
{
    return bodyFont (textHeight);
}

/** The popup shadow's colour, blurred and offset little enough to fade out within the 6 px around
    the box: the popup shadow's own reach (24 px, 10 down) would be cut off at the layer's edges
    and show as a shaded rectangle. */
ShadowSpec boxShadow (const Theme& theme)
{
    return { theme.shadowPopup.colour, 5, { 0, 1 } };
}
} // namespace

TooltipLayer::TooltipLayer (const Theme& th, UiClock c)
    : theme (th), shadow (boxShadow (theme)), clock (std::move (c))
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setVisible (false);
}

TooltipLayer::~TooltipLayer()
{
    stopTimer();
}

void TooltipLayer::showFor (juce::Component* component, const juce::String& text)
{
    target = component;
    pendingText = text;
    hiding = false;

    if (isVisible() || helpMode)
        layoutAndShow();
    else
        schedule (showDelayMs);
}

void TooltipLayer::hideSoon()
{
    target = nullptr;
    hiding = true;
    schedule (hideDelayMs);
}

void TooltipLayer::toggleHelpMode()
{
    helpMode = ! helpMode;

    if (! helpMode)
    {
        stopTimer();
        setVisible (false);
    }
}

void TooltipLayer::schedule (int delayMs)
{
    // The last call wins: restarting the timer replaces whatever was pending.
    dueMs = clock() + delayMs;
    startTimer (delayMs);
}

void TooltipLayer::timerCallback()
{
    // The timer may fire a little before the clock says the delay is over; wait out the rest.
    if (const double remainingMs = dueMs - clock(); remainingMs > 0.0)
    {
        startTimer (juce::jmax (1, (int) std::ceil (remainingMs)));
        return;
    }

    stopTimer();

    if (hiding)
        setVisible (false);
    else
        layoutAndShow();
}

juce::Point<int> TooltipLayer::boxSizeFor (int textWidth) noexcept
{
    const int boxWidth = std::min (textWidth + 8, maxTextBoxWidth);
    const int lines = std::max ((textWidth + 8) / std::max (boxWidth, 1) + 1, 1);
    return { boxWidth + 28, lines * 14 + 20 };
}

void TooltipLayer::layoutAndShow()
{
    // No tooltip during a drag: try again a little later.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        schedule (retryWhileDraggingMs);
        return;
    }

    stopTimer();
    auto* parent = getParentComponent();

    if (parent == nullptr || target == nullptr || pendingText.isEmpty())
        return;

    shownText = pendingText;
    const auto size = boxSizeFor ((int) std::ceil (tooltipFont().getStringWidthFloat (shownText)));
    const auto area = parent->getLocalArea (target.getComponent(), target->getLocalBounds());

    int x = area.getX() + area.getWidth() / 2 - size.x / 2;
    x = x < 2 ? 2 : std::min (x, std::max (parent->getWidth() - size.x - 2, 2));

    int y = area.getBottom() + 4;
    if (y + size.y > parent->getHeight() - 2)
        y = std::max (area.getY() - size.y - 4, 2);

    setBounds (x, y, size.x, size.y);
    setVisible (true);
    toFront (false);
    repaint();
}

void TooltipLayer::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    juce::Path box;
    box.addRoundedRectangle (6.0f, 6.0f, std::max (w - 12.0f, 0.0f), std::max (h - 12.0f, 0.0f), theme.radiusM);
    shadow.render (g, box);
    g.setColour (theme.surface);
    g.fillPath (box);
    g.setColour (theme.surfaceStroke);
    g.drawRoundedRectangle (6.5f, 6.5f, std::max (w - 13.0f, 0.0f), std::max (h - 13.0f, 0.0f), theme.radiusM, 1.0f);

    g.setColour (theme.textSecondary);
    g.setFont (tooltipFont());
    g.drawFittedText (shownText, juce::Rectangle<int> (14, 10, std::max (getWidth() - 28, 0), std::max (getHeight() - 20, 0)),
                      juce::Justification::centredLeft, 3, 0.0f);
}

} // namespace velt::gui
