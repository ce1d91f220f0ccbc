#pragma once

#include "gui/meters/UiClock.h"
#include "gui/style/Shadows.h"
#include "gui/style/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velt::gui
{

/** The editor's tooltips: a rounded, shadowed box near the hovered control, drawn inside the editor
    by one always-on-top, click-through layer. The box shows 350 ms after a hover, at once while
    another tooltip is showing or in help mode, and goes away 120 ms after the mouse leaves. */
class TooltipLayer final : public juce::Component,
                           public juce::Timer
{
public:
    static constexpr int showDelayMs = 350;
    static constexpr int hideDelayMs = 120;
    static constexpr int retryWhileDraggingMs = 200;

    explicit TooltipLayer (const Theme& theme, UiClock clock = systemUiClockMs);
    ~TooltipLayer() override;

    /** Arms the tooltip of `target`; shows it at once while a tooltip is visible or in help mode. */
    void showFor (juce::Component* target, const juce::String& text);

    /** Hides the tooltip after a short delay; a new showFor before then keeps it. */
    void hideSoon();

    /** In help mode every hover shows its tooltip at once; leaving help mode hides it at once. */
    void toggleHelpMode();
    bool isHelpModeOn() const noexcept { return helpMode; }

    const juce::String& getShownText() const noexcept { return shownText; }

    /** The control whose tooltip is shown or due; null once hiding. */
    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    /** The box's size for a text of the given width in pixels. */
    static juce::Point<int> boxSizeFor (int textWidth) noexcept;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    void schedule (int delayMs);
    void layoutAndShow();

    const Theme theme;
    DropShadow shadow;
    UiClock clock;
    juce::Component::SafePointer<juce::Component> target;
    juce::String pendingText, shownText;
    bool hiding = false;
    bool helpMode = false;
    double dueMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipLayer)
};

} // namespace velt::gui
