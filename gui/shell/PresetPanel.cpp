/*
 * Shows the preset manager's names as rows and turns clicks into loading, saving and deleting
 * there. The rows are a snapshot in items, taken by refresh() when the panel appears and after a
 * save or delete, and row numbers index that snapshot. The factory test goes by position, so
 * getAllPresetNames() must put exactly the names in factoryNames first; it picks the loader,
 * blocks deletion and styles the row. The name field's empty text doubles as the message line,
 * switching between prompt and refusal.
 */
#include "gui/shell/PresetPanel.h"

#include "gui/style/Typography.h"

namespace velt::gui
{

PresetPanel::PresetPanel (core::PresetManager& presets, const Theme& t)
    : presetManager (presets), theme (t), factoryNames (presets.getFactoryPresetNames())
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    nameEditor.setFont (bodyFont (13.0f));
    // Typed names and the field's prompt sit in the middle of its height, level with the buttons'
    // texts.
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.onTextChange = [this] {
        // Emptying the field for a hint also arrives here, later; typing ends the hint.
        if (! nameEditor.isEmpty())
            showNamePrompt();
    };

    // Fills the button texts, the prompt and the factory tag through the same path a later
    // language change takes. The rows stay empty until refresh() runs.
    setLanguage (*language);
    saveButton.onClick = [this] { saveTypedName(); };
    deleteButton.onClick = [this] { deleteSelected(); };

    addAndMakeVisible (list);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (deleteButton);
}

PresetPanel::~PresetPanel()
{
    // The list is destroyed after this body has run, so it must not keep pointing to a model that
    // is going away.
    list.setModel (nullptr);
}

void PresetPanel::visibilityChanged()
{
    // Hiding arrives here too and needs nothing. Showing ends a refusal left from last time, but
    // keeps any typed text.
    if (isVisible())
    {
        showNamePrompt();
        refresh();
    }
}

void PresetPanel::setLanguage (const EditorLanguage& newLanguage)
{
    language = &newLanguage;
    saveButton.setButtonText (language->text ("presets.save"));
    deleteButton.setButtonText (language->text ("presets.delete"));
    factoryTag = language->text ("presets.factoryTag");
    // A refusal on display stays one, only in the new language.
    showingNameTaken ? showNameTaken() : showNamePrompt();
    list.repaint();
}

void PresetPanel::showNamePrompt()
{
    showingNameTaken = false;
    nameEditor.setTextToShowWhenEmpty (language->text ("presets.namePrompt"), theme.textDisabled);
    nameEditor.repaint();
}

void PresetPanel::showNameTaken()
{
    showingNameTaken = true;
    nameEditor.setTextToShowWhenEmpty (language->text ("presets.nameTaken"), theme.clip);
    nameEditor.repaint();
}

void PresetPanel::refresh()
{
    items = presetManager.getAllPresetNames();
    // Must follow the new items, since the list asks getNumRows() here. The repaint covers names
    // that changed while their number did not.
    list.updateContent();
    list.repaint();
}

void PresetPanel::saveTypedName()
{
    // A name of blanks alone trims to nothing and is ignored.
    const auto name = nameEditor.getText().trim();
    if (name.isEmpty())
        return;

    // The field is emptied so that the hint shows where the name was typed.
    if (presetManager.isFactoryName (name))
    {
        nameEditor.clear();
        showNameTaken();
        return;
    }

    presetManager.saveUserPreset (name);
    refresh();
}

void PresetPanel::deleteSelected()
{
    const int row = list.getSelectedRow();
    // The row is -1 when nothing is selected. With 12 factory presets, rows 0 to 11 are refused
    // and row 12 is the first that can be deleted.
    if (row < 0 || row >= items.size() || isFactoryRow (row))
        return;

    presetManager.deleteUserPreset (items[row]);
    refresh();
}

void PresetPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= items.size())
        return;

    if (isFactoryRow (row))
        presetManager.loadPreset (items[row]);
    else
        presetManager.loadUserPreset (items[row]);

    if (onPresetLoaded)
        onPresetLoaded();
}

void PresetPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows past the end of the data to be painted.
    if (row < 0 || row >= items.size())
        return;

    if (selected)
    {
        g.setColour (theme.accentSoft);
        g.fillRoundedRectangle (0.0f, 1.0f, (float) width, (float) (height - 2), theme.radiusS);
    }

    const auto& name = items[row];
    const bool factory = isFactoryRow (row);

    g.setColour (factory ? theme.textSecondary : theme.textPrimary);
    g.setFont (bodyFont (13.0f));
    g.drawText (name, 10, 0, width - 20, height, juce::Justification::centredLeft, true);

    if (factory)
    {
        g.setColour (theme.textDisabled);
        g.setFont (displayFont (9.0f).withExtraKerningFactor (0.02f));
        g.drawText (factoryTag, 0, 0, width - 10, height, juce::Justification::centredRight, true);
    }
}

void PresetPanel::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setColour (theme.shadow.withAlpha (0.35f));
    g.fillRoundedRectangle (0.0f, 2.0f, W, H, theme.radiusL);
    g.setColour (theme.panel);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, theme.radiusL);
    g.setColour (theme.panelStroke);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1.0f), juce::jmax (0.0f, H - 1.0f), theme.radiusL, 1.0f);
}

// The bottom row is measured first and the list takes the rest. At 300 x 320 the row sits at y =
// 280 and the list spans 10 to 274. Across, delete gets 230 to 290, save 164 to 224 and the name
// field 10 to 158. In a narrow panel the buttons are served first, so the field is the first to
// shrink.
void PresetPanel::resized()
{
    const int innerW = juce::jmax (0, getWidth() - 20), innerH = juce::jmax (0, getHeight() - 20);

    const int rowH = juce::jmin (30, innerH);
    const int rowY = 10 + innerH - rowH;
    const int gap = juce::jmin (6, innerH - rowH);
    list.setBounds (10, 10, innerW, innerH - rowH - gap);

    int right = 10 + innerW, remaining = innerW;
    const auto takeFromRight = [&] (int wanted) {
        const int got = juce::jmin (wanted, remaining);
        remaining -= got;
        right -= got;
        return got;
    };

    const int deleteW = takeFromRight (60);
    deleteButton.setBounds (right, rowY, deleteW, rowH);
    takeFromRight (6);
    const int saveW = takeFromRight (60);
    saveButton.setBounds (right, rowY, saveW, rowH);
    takeFromRight (6);
    nameEditor.setBounds (10, rowY, remaining, rowH);
}

} // namespace velt::gui
