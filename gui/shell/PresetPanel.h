#pragma once

#include "core/state/PresetManager.h"
#include "gui/controls/TextField.h"
#include "gui/style/Theme.h"
#include "gui/text/EditorLanguage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velt::gui
{

/** The drop-down preset browser: every preset in one scrolling list (factory presets first, tagged
    as the factory's, then the user's), a field for a new preset's name, and Save and Delete. A click on a
    row loads that preset. The folder is read again each time the panel opens. A row's place tells
    which list it comes from, since a user file may carry a factory preset's name; saving under such
    a name is refused with a hint in the name field. */
class PresetPanel final : public juce::Component,
                          public juce::ListBoxModel
{
public:
    PresetPanel (core::PresetManager& presetManager, const Theme& theme);
    ~PresetPanel() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override { return items.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** Reads the names again from the preset manager and redraws the list. */
    void refresh();

    /** Shows the buttons, the field's prompt and the factory tag in a language. */
    void setLanguage (const EditorLanguage& newLanguage);

    std::function<void()> onPresetLoaded;

    static constexpr int rowHeight = 24;

private:
    core::PresetManager& presetManager;
    const Theme theme;
    const EditorLanguage* language = &editorLanguages().front();
    /** Whether the field shows the hint that a name is taken rather than the prompt. */
    bool showingNameTaken = false;
    /** The factory names never change; kept, like the factory tag, so that painting a row
        allocates nothing. */
    const juce::StringArray factoryNames;
    juce::String factoryTag;

public:
    juce::StringArray items;
    juce::ListBox list;
    TextField nameEditor;
    juce::TextButton saveButton, deleteButton;

private:
    bool isFactoryRow (int row) const noexcept { return row < factoryNames.size(); }
    void saveTypedName();
    void deleteSelected();
    void showNamePrompt();
    void showNameTaken();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};

} // namespace velt::gui
