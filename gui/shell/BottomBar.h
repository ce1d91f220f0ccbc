#pragma once

#include "core/processor/ProcessorBase.h"
#include "gui/controls/RoundToggle.h"
#include "gui/meters/LayerCache.h"
#include "gui/style/Theme.h"
#include "gui/text/EditorLanguage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velt::gui
{

/** The strip at the bottom of an editor: the bypass button (hidden where the host's own switch is
    the bypass), a delta button when the plug-in has a "delta" parameter, the logo with the credit
    line, and a centre slot for one control of the plug-in's own. */
class BottomBar final : public juce::Component
{
public:
    BottomBar (core::ProcessorBase& processor, const Theme& theme);

    /** Shows a control of the plug-in's editor in the centre; a width of 0 or less sizes it from the
        bar's width. The control stays the caller's and must outlive the bar's use of it. */
    void setCentreControl (juce::Component* control, int width);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Gives the bypass and delta buttons their tooltips in a language. */
    void setLanguage (const EditorLanguage& language);

    /** The credit line's text for the space there is: the full line, the credit alone, or the
        version alone, prefixed with the brand when no logo is drawn. */
    static juce::String creditText (const juce::String& version, float available, bool withLogo);

    static constexpr int logoHeight = 15;
    static constexpr const char* logoResource = "veltlogo_png";

private:
    core::ProcessorBase& processor;
    const Theme theme;

public:
    std::unique_ptr<RoundToggle> bypassToggle;
    std::unique_ptr<RoundToggle> deltaToggle;

private:
    juce::Component* centreControl = nullptr;
    int centreWidth = 0;
    /** The logo's width at the bar's height, 0 without a logo; and the logo scaled down from its
        source once per pixel scale. */
    float logoWidth = 0.0f;
    LayerCache logoLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};

} // namespace velt::gui
