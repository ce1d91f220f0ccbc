#pragma once

#include "core/processor/ProcessorBase.h"
#include "gui/shell/BottomBar.h"
#include "gui/shell/HeaderBar.h"
#include "gui/shell/PresetPanel.h"
#include "gui/shell/TooltipLayer.h"
#include "gui/style/LookAndFeel.h"
#include "gui/style/Theme.h"
#include "gui/style/Typography.h"
#include "gui/text/EditorLanguage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <span>

namespace velt::gui
{

/** The window frame of every editor of the family. Its children are laid out at a fixed base size
    inside `root`, which carries one scale transform: the header on top, the plug-in's `content`
    in between, the bottom bar, the drop-down preset panel, the bypass veil and the tooltips. The
    window keeps its aspect ratio between 0.75 and 2 times the base size; the scale is kept in the
    plug-in's state and in a small file, so that a new instance opens at the size last used. The
    texts come from the table of the editor's language, which a second small file keeps for every
    instance. */
class EditorShell : public juce::AudioProcessorEditor
{
public:
    /** Veils the content while the plug-in is bypassed; the controls under it stay usable. */
    class Scrim final : public juce::Component
    {
    public:
        Scrim();
        void paint (juce::Graphics&) override;
        const Theme* theme = nullptr;
    };

    /** The resize grip in the window's bottom-right corner, drawn as two short strokes. */
    class Corner final : public juce::ResizableCornerComponent
    {
    public:
        Corner (juce::Component* editor, juce::ComponentBoundsConstrainer* editorConstrainer);
        void paint (juce::Graphics&) override;
        const Theme* theme = nullptr;
    };

    /** Tells the freeze watchdog that the message thread is alive. */
    class UiBeatTimer final : public juce::Timer
    {
    public:
        void timerCallback() override;
    };

    /** Shows the veil while the host bypasses the plug-in with its own switch (LV2's enable port),
        which only the audio thread learns of: it looks at what the last block saw. */
    class HostBypassWatch final : public juce::Timer
    {
    public:
        HostBypassWatch (const core::ProcessorBase& processor, juce::Component& scrim);
        void timerCallback() override;

    private:
        const core::ProcessorBase& processor;
        juce::Component& scrim;
    };

    /** A one-shot timer: it stops itself, then calls onFire. */
    class DebounceTimer final : public juce::Timer
    {
    public:
        void timerCallback() override;
        std::function<void()> onFire;
    };

    /** `ownTexts`: the plug-in's own texts (its captions and tooltips), one table per language the
        shell speaks, over the shell's tables. */
    EditorShell (core::ProcessorBase& processor, juce::Colour accent, int baseWidth, int baseHeight,
                 std::span<const EditorLanguage> ownTexts = {});
    ~EditorShell() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** ~/.config/Velt Audio/<plug-in name>/ui-scale.txt; an invalid file when there is no such
        folder. */
    juce::File getScaleFile() const;
    /** Writes the current scale into the scale file. */
    void saveScale();

    /** ~/.config/Velt Audio/<plug-in name>/ui-language.txt, next to the scale file; an invalid
        file when there is no such folder. */
    juce::File getLanguageFile() const;

    /** The current language: the plug-in's own texts over the shell's. */
    const EditorLanguage& getLanguage() const noexcept { return currentTexts; }

    /** Shows every text in the language of `code` at once (the default language when the editor
        has none of that code) and writes the code into the language file. */
    void setLanguage (const juce::String& code);

    static constexpr float minScale = 0.75f, maxScale = 2.0f;
    static constexpr int uiBeatMs = 500;
    static constexpr int scaleSaveDelayMs = 600;
    static constexpr int hostBypassPollMs = 100;

protected:
    /** Puts the language's texts into the shell's parts and the open tooltip; an editor that shows
        texts of its own puts them in first, then calls this. */
    virtual void applyLanguage();

    core::ProcessorBase& processor;
    const Theme theme;

private:
    juce::SharedResourcePointer<TypefaceCache> typefaces;
    LookAndFeel lookAndFeel;

protected:
    const int baseWidth, baseHeight;

private:
    bool layoutLocked = false;
    UiBeatTimer uiBeat;
    DebounceTimer scaleDebounce;

public:
    juce::Component root;
    juce::Component content;
    Scrim scrim;
    HeaderBar header;
    BottomBar bottomBar;
    PresetPanel presetPanel;
    TooltipLayer tooltipLayer;
    /** Only where the host's switch is the bypass (LV2); null elsewhere. */
    std::unique_ptr<HostBypassWatch> hostBypassWatch;

private:
    std::unique_ptr<Corner> corner;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;

    float initialScale() const;
    juce::File getSettingsFolder() const;

    void chooseLanguage (const juce::String& code);

    const std::span<const EditorLanguage> pluginTexts;
    const EditorLanguage* language = nullptr; // the shell's table
    EditorLanguage currentTexts;              // the plug-in's table over it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorShell)
};

} // namespace velt::gui
