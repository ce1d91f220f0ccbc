#pragma once

#include "core/processor/ProcessorBase.h"
#include "gui/meters/LayerCache.h"
#include "gui/style/Theme.h"
#include "gui/text/EditorLanguage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velt::gui
{

/** The strip across the top of an editor: the plug-in's mark and name, preset stepping with the
    current preset's name (and " *" once it is modified), the A/B buttons, undo and redo, help and a
    settings menu with the version, the latency, the window sizes and the languages. It refreshes on every change
    message of the preset manager and every 600 ms. */
class HeaderBar final : public juce::Component,
                        public juce::ChangeListener,
                        public juce::Timer
{
public:
    /** A round-cornered icon button drawn from vector glyphs. */
    struct IconButton final : public juce::Button
    {
        enum class Glyph
        {
            Undo = 0,
            Redo = 1,
            Help = 2,
            Settings = 3
        };

        IconButton (const juce::String& name, Glyph glyph, const Theme* theme);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        Glyph glyph;
        const Theme* theme = nullptr;
    };

    HeaderBar (core::ProcessorBase& processor, const Theme& theme);
    ~HeaderBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    void timerCallback() override { refresh(); }

    /** Brings the preset name, the modified mark, A/B and the undo and redo states up to date. */
    void refresh();

    /** The settings menu as it opens now: name and version, the latency, the window sizes and a
        submenu of the languages, the current one ticked. */
    juce::PopupMenu makeSettingsMenu();

    /** The language of the settings menu's texts. */
    void setLanguage (const EditorLanguage& newLanguage) noexcept { language = &newLanguage; }

    std::function<void()> onPresetNameClicked;
    std::function<void()> onHelpClicked;
    std::function<void (float)> onScaleSelected;
    std::function<void (const juce::String& code)> onLanguageSelected;

    static constexpr int refreshMs = 600;
    static constexpr const char* markResource = "veltmoon1024_png";
    static constexpr float modifiedTolerance = 1.0e-4f;

private:
    void showSettingsMenu();
    void selectAbSlot (int slot);
    int titleAreaWidth() const;
    int markSize() const noexcept { return getWidth() >= 540 ? 26 : 22; }

    core::ProcessorBase& processor;
    const Theme theme;
    const EditorLanguage* language = &editorLanguages().front();
    /** The round mark, scaled down from its 1024 px source once per size and pixel scale. */
    LayerCache markLayer;
    bool hasMark = false;

public:
    juce::TextButton prevButton, nextButton, presetButton, slotAButton, slotBButton;
    IconButton undoButton, redoButton, helpButton, settingsButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

} // namespace velt::gui
