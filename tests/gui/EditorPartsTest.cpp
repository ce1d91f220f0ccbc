// The editor's shared parts on their own: header bar (preset name and mark, undo, A/B, the settings
// menu, narrow layouts), preset panel and bottom bar.
#include "EditorTestSupport.h"
#include "core/processor/ParameterFactory.h"
#include "core/state/PresetFile.h"
#include "core/state/PresetManager.h"
#include "gui/shell/BottomBar.h"
#include "gui/shell/HeaderBar.h"
#include "gui/shell/PresetPanel.h"

#include <optional>

namespace velt::test
{
namespace
{

class HeaderBarTest : public GuiTest
{
protected:
    HeaderBarTest()
    {
        header.setLookAndFeel (&lookAndFeel);
        header.setBounds (0, 0, 560, 56);
    }
    ~HeaderBarTest() override { header.setLookAndFeel (nullptr); }

    juce::String shown() { header.refresh(); return header.presetButton.getButtonText(); }

    gui::HeaderBar header { processor, theme };
};

TEST_F (HeaderBarTest, ThePresetNameShowsAModifiedMarkOnlyAfterAChange)
{
    EXPECT_EQ (shown(), "default");

    setPlain ("ceiling", -3.0f);
    EXPECT_EQ (shown(), "default *");

    auto& presets = processor.getPresetManager();
    ASSERT_TRUE (presets.loadPreset ("Master - Loud"));
    EXPECT_EQ (shown(), "master - loud");

    parameter ("bypass").setValueNotifyingHost (1.0f);
    EXPECT_EQ (shown(), "master - loud *");
    parameter ("bypass").setValueNotifyingHost (0.0f);

    // A change below the tolerance is no change.
    auto& release = parameter ("release");
    release.setValueNotifyingHost (release.getValue() + 0.5e-4f);
    EXPECT_EQ (shown(), "master - loud");

    ASSERT_TRUE (presets.loadPreset ("Default"));
    EXPECT_EQ (shown(), "default");
}

TEST_F (HeaderBarTest, TheMarkAppearsWithin600MsWithoutBeingAsked)
{
    setPlain ("inGain", 6.0f);
    pumpFor (700);
    EXPECT_EQ (header.presetButton.getButtonText(), "default *");
}

TEST_F (HeaderBarTest, UndoAndRedoAreEnabledOnlyWhenThereIsSomethingToDo)
{
    header.refresh();
    EXPECT_FALSE (header.undoButton.isEnabled());
    EXPECT_FALSE (header.redoButton.isEnabled());

    state.beginUndoTransaction();
    setPlain ("ceiling", -6.0f);
    (void) state.getValueTreeState().copyState(); // hands the parameter values to the tree
    header.refresh();
    EXPECT_TRUE (header.undoButton.isEnabled());
    EXPECT_FALSE (header.redoButton.isEnabled());

    header.undoButton.triggerClick();
    pumpMessages();
    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);
    header.refresh();
    EXPECT_TRUE (header.redoButton.isEnabled());

    header.redoButton.triggerClick();
    pumpMessages();
    EXPECT_NEAR (plain ("ceiling"), -6.0f, 0.01f);
}

TEST_F (HeaderBarTest, ABKeepsTwoIndependentSettings)
{
    const auto click = [this] (juce::Button& b) {
        b.triggerClick();
        pumpMessages();
    };

    setPlain ("ceiling", -2.0f);
    click (header.slotAButton); // the active slot: nothing changes
    EXPECT_TRUE (header.slotAButton.getToggleState());
    EXPECT_FLOAT_EQ (plain ("ceiling"), -2.0f);

    click (header.slotBButton); // first visit to B: the settings carry over
    EXPECT_TRUE (header.slotBButton.getToggleState());
    EXPECT_FALSE (header.slotAButton.getToggleState());
    EXPECT_FLOAT_EQ (plain ("ceiling"), -2.0f);

    state.beginUndoTransaction();
    setPlain ("ceiling", -9.0f);
    setPlain ("release", 500.0f);
    click (header.slotAButton); // back to A: A's settings, no undo history
    EXPECT_FLOAT_EQ (plain ("ceiling"), -2.0f);
    EXPECT_FLOAT_EQ (plain ("release"), 100.0f);
    EXPECT_FALSE (state.getUndoManager().canUndo());

    // Editing A must not leak into the stored B, nor editing B into the stored A; the stored A
    // keeps what it was given while A is live and edited.
    const auto stored = [this] (int slot, const char* id) {
        return (float) state.getAbSlot (slot).getChildWithProperty ("id", id).getProperty ("value");
    };
    setPlain ("inGain", 4.0f);
    (void) state.getValueTreeState().copyState(); // hands the parameter values to the tree
    EXPECT_FLOAT_EQ (stored (0, "inGain"), 0.0f);
    click (header.slotBButton);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -9.0f);
    EXPECT_FLOAT_EQ (plain ("release"), 500.0f);
    EXPECT_FLOAT_EQ (plain ("inGain"), 0.0f);

    setPlain ("ceiling", -12.0f);
    click (header.slotAButton);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -2.0f);
    EXPECT_FLOAT_EQ (plain ("inGain"), 4.0f);

    click (header.slotBButton);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -12.0f);
}

TEST_F (HeaderBarTest, TheSettingsMenuShowsVersionLatencySizesAndLanguagesInTheChosenLanguage)
{
    processor.prepareToPlay (44100.0, 512);
    float chosen = 0.0f;
    juce::String chosenLanguage;
    header.onScaleSelected = [&chosen] (float s) { chosen = s; };
    header.onLanguageSelected = [&chosenLanguage] (const juce::String& code) { chosenLanguage = code; };

    struct Case
    {
        const char* code;
        const char* texts; // UTF-8; a submenu's items follow its name in braces
    };
    const Case cases[] = {
        { "de", "[VeltLimiter  v1.1.0]|Latenz: 66 Samples|---|Größe 100 %|Größe 125 %|Größe 150 %|Größe 200 %|---"
                "|Sprache / Language{Deutsch (ticked)|English}" },
        { "en", "[VeltLimiter  v1.1.0]|latency: 66 samples|---|size 100 %|size 125 %|size 150 %|size 200 %|---"
                "|Sprache / Language{Deutsch|English (ticked)}" },
    };

    for (const auto& c : cases)
    {
        header.setLanguage (gui::editorLanguage (c.code));
        auto menu = header.makeSettingsMenu();
        juce::StringArray texts;
        std::vector<const juce::PopupMenu::Item*> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            juce::String text = item.isSectionHeader ? "[" + item.text + "]" : item.isSeparator ? "---" : item.text;
            if (item.subMenu != nullptr)
            {
                juce::StringArray inner;
                for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                    inner.add (sub.getItem().text + (sub.getItem().isTicked ? " (ticked)" : ""));
                text << "{" << inner.joinIntoString ("|") << "}";
            }
            texts.add (text);
            items.push_back (&item);
        }

        EXPECT_EQ (texts.joinIntoString ("|"), juce::String::fromUTF8 (c.texts));
        EXPECT_FALSE (items[1]->isEnabled);
        for (size_t i = 3; i < 7; ++i)
            EXPECT_TRUE (items[i]->isEnabled && ! items[i]->isTicked);

        items[5]->action();
        EXPECT_FLOAT_EQ (chosen, 1.5f);

        // The language the user did not have.
        for (juce::PopupMenu::MenuItemIterator sub (*items[8]->subMenu); sub.next();)
            if (! sub.getItem().isTicked)
                sub.getItem().action();
        EXPECT_EQ (chosenLanguage, juce::String (c.code) == "de" ? "en" : "de");
    }
}

TEST_F (GuiTest, ASettingsMenuChoiceThatArrivesAfterItsHeaderWentReachesNoHeader)
{
    // The menu hands a chosen item's action to the message queue, where it waits while the window
    // may close; a new header can then take the closed one's place in memory.
    std::optional<gui::HeaderBar> header;
    header.emplace (processor, theme);
    header->onScaleSelected = [] (float) {};

    auto menu = header->makeSettingsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == juce::String::fromUTF8 ("Größe 150 %"))
            juce::MessageManager::callAsync (it.getItem().action);

    header.reset();
    header.emplace (processor, theme);
    float chosen = 0.0f;
    header->onScaleSelected = [&chosen] (float s) { chosen = s; };
    pumpMessages();
    EXPECT_EQ (chosen, 0.0f);

    // The same choice made while the header lives still arrives.
    auto again = header->makeSettingsMenu();
    for (juce::PopupMenu::MenuItemIterator it (again); it.next();)
        if (it.getItem().text == juce::String::fromUTF8 ("Größe 150 %"))
            juce::MessageManager::callAsync (it.getItem().action);
    pumpMessages();
    EXPECT_FLOAT_EQ (chosen, 1.5f);
}

TEST_F (HeaderBarTest, NarrowHeadersShrinkButtonsToNothingInsteadOfOverlapping)
{
    for (const int width : { 560, 420, 300, 200, 120, 60, 24, 0 })
    {
        header.setSize (width, 56);
        juce::Array<juce::Component*> shownButtons;
        for (auto* child : header.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << width;
            if (child->getWidth() == 0)
                continue;
            EXPECT_GE (child->getX(), 0) << width;
            EXPECT_LE (child->getRight(), width) << width;
            shownButtons.add (child);
        }

        for (int i = 0; i < shownButtons.size(); ++i)
            for (int j = i + 1; j < shownButtons.size(); ++j)
                EXPECT_FALSE (shownButtons[i]->getBounds().intersects (shownButtons[j]->getBounds()))
                    << width << ": " << shownButtons[i]->getName() << shownButtons[i]->getBounds().toString() << " and "
                    << shownButtons[j]->getName() << shownButtons[j]->getBounds().toString();
        paintToImage (header); // must not fail at any width
    }
}

TEST_F (HeaderBarTest, DisabledIconsAreDrawnInTheDisabledColour)
{
    header.refresh();
    ASSERT_FALSE (header.undoButton.isEnabled());
    const auto image = paintToImage (header);
    const auto glyph = mostDistinctPixel (image, header.undoButton.getBounds(), theme.bg1);
    EXPECT_LE (colourDistance (glyph, theme.textDisabled), 40) << glyph.toString();
}

class PresetPanelTest : public GuiTest
{
protected:
    PresetPanelTest()
    {
        folder().deleteRecursively();
        panel.setLookAndFeel (&lookAndFeel);
        panel.setBounds (0, 0, 290, 260);
        panel.onPresetLoaded = [this] { ++loaded; };
    }
    ~PresetPanelTest() override
    {
        panel.setLookAndFeel (nullptr);
        folder().deleteRecursively();
    }

    static juce::File folder() { return core::PresetManager::getPresetFolder ("VeltLimiter"); }

    void save (const juce::String& typed)
    {
        panel.nameEditor.setText (typed);
        panel.saveButton.triggerClick();
        pumpMessages();
    }

    core::PresetManager& presets = processor.getPresetManager();
    gui::PresetPanel panel { presets, theme };
    int loaded = 0;
};

TEST_F (PresetPanelTest, TheListIsReadOnOpeningWithFactoryRowsFirstAndTagged)
{
    EXPECT_TRUE (panel.items.isEmpty());
    panel.setVisible (true);
    EXPECT_EQ (panel.items, presets.getFactoryPresetNames());
    EXPECT_EQ (panel.getNumRows(), presets.getFactoryPresetNames().size());

    // A file copied into the folder while the panel is hidden shows on the next opening.
    panel.setVisible (false);
    folder().createDirectory();
    ASSERT_TRUE (presets.saveUserPreset ("Copied In"));
    EXPECT_FALSE (panel.items.contains ("Copied In"));
    panel.setVisible (true);
    EXPECT_EQ (panel.items[panel.items.size() - 1], "Copied In");

    // Factory rows carry the tag at the right; user rows do not.
    const auto paintRow = [this] (int row) {
        juce::Image image (juce::Image::ARGB, 270, 24, true);
        juce::Graphics g (image);
        panel.paintListBoxItem (row, g, 270, 24, false);
        return image;
    };
    const auto tagArea = juce::Rectangle<int> (200, 0, 60, 24);
    EXPECT_GT (mostDistinctPixel (paintRow (0), tagArea, juce::Colours::transparentBlack).getAlpha(), 100);
    EXPECT_EQ (mostDistinctPixel (paintRow (panel.items.size() - 1), tagArea, juce::Colours::transparentBlack).getAlpha(), 0);
    EXPECT_LE (colourDistance (mostDistinctPixel (paintRow (0), { 10, 0, 60, 24 }, juce::Colours::transparentBlack), theme.textSecondary), 60);
}

TEST_F (PresetPanelTest, SavingAddsTheNameInNaturalOrderAndBlankOrReturnSavesNothing)
{
    panel.setVisible (true);
    const int factoryRows = panel.items.size();

    save ("   ");
    EXPECT_EQ (panel.items.size(), factoryRows);
    EXPECT_FALSE (folder().exists() && folder().getNumberOfChildFiles (juce::File::findFiles) > 0);

    panel.nameEditor.setText ("By Return");
    panel.nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_EQ (panel.items.size(), factoryRows);

    for (const auto* name : { "Mix 10", "Mix 2", "  Bass  " })
        save (name);

    juce::StringArray users;
    for (int i = factoryRows; i < panel.items.size(); ++i)
        users.add (panel.items[i]);
    EXPECT_EQ (users, juce::StringArray ({ "Bass", "Mix 2", "Mix 10" }));
    EXPECT_EQ (panel.nameEditor.getText(), "  Bass  ");

    save ("Mix 2");
    EXPECT_EQ (panel.items.size(), factoryRows + 3);
}

TEST_F (PresetPanelTest, DeleteRemovesOnlyASelectedUserPreset)
{
    panel.setVisible (true);
    save ("Mine");
    const auto before = panel.items;

    panel.deleteButton.triggerClick(); // nothing selected
    pumpMessages();
    EXPECT_EQ (panel.items, before);

    panel.list.selectRow (0); // a factory row
    panel.deleteButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (panel.items, before);

    panel.list.selectRow (before.indexOf ("Mine"));
    panel.deleteButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (panel.items.contains ("Mine"));
    EXPECT_FALSE (core::PresetFile::fileFor (folder(), "Mine").exists());
}

TEST_F (PresetPanelTest, ARowClickLoadsThePresetAndTellsTheOwnerEvenWhenTheFileVanished)
{
    panel.setVisible (true);
    save ("Gone Soon");
    const int factoryRow = panel.items.indexOf ("Master - Loud");

    panel.listBoxItemClicked (factoryRow, mouseEvent (panel, {}, {}));
    EXPECT_EQ (presets.getCurrentPresetName(), "Master - Loud");
    EXPECT_EQ (loaded, 1);

    core::PresetFile::fileFor (folder(), "Gone Soon").deleteFile();
    panel.listBoxItemClicked (panel.items.indexOf ("Gone Soon"), mouseEvent (panel, {}, {}));
    EXPECT_EQ (presets.getCurrentPresetName(), "Master - Loud");
    EXPECT_EQ (loaded, 2);

    panel.listBoxItemClicked (panel.items.size() + 3, mouseEvent (panel, {}, {}));
    EXPECT_EQ (loaded, 2);
}

TEST_F (PresetPanelTest, AFactoryNameIsRefusedWithAHintAndAUserFileOfThatNameIsAUserRow)
{
    // A file under a factory preset's name, as earlier builds saved one.
    ASSERT_TRUE (folder().createDirectory());
    const auto file = folder().getChildFile ("Master - Loud.veltpreset");
    ASSERT_TRUE (file.replaceWithText (R"(<PARAMS><PARAM id="inGain" value="20"/></PARAMS>)"));
    panel.setVisible (true);

    const int factoryRow = panel.items.indexOf ("Master - Loud");
    const int userRow = panel.items.size() - 1;
    ASSERT_EQ (panel.items[userRow], "Master - Loud");
    ASSERT_LT (factoryRow, userRow);

    // Drawn as the user's: no tag, the user rows' colour.
    juce::Image row (juce::Image::ARGB, 270, 24, true);
    {
        juce::Graphics g (row);
        panel.paintListBoxItem (userRow, g, 270, 24, false);
    }
    EXPECT_EQ (mostDistinctPixel (row, { 200, 0, 60, 24 }, juce::Colours::transparentBlack).getAlpha(), 0);
    EXPECT_LE (colourDistance (mostDistinctPixel (row, { 10, 0, 60, 24 }, juce::Colours::transparentBlack), theme.textPrimary), 60);

    // Each row loads its own preset.
    panel.listBoxItemClicked (userRow, mouseEvent (panel, {}, {}));
    EXPECT_EQ (plain ("inGain"), 20.0f);
    panel.listBoxItemClicked (factoryRow, mouseEvent (panel, {}, {}));
    EXPECT_EQ (plain ("inGain"), 8.0f);

    // Saving under the factory name writes nothing and says why in the emptied name field.
    const auto before = panel.items;
    save ("Master - Loud");
    EXPECT_EQ (panel.items, before);
    EXPECT_EQ (file.loadFileAsString(), R"(<PARAMS><PARAM id="inGain" value="20"/></PARAMS>)");
    EXPECT_TRUE (panel.nameEditor.isEmpty());
    EXPECT_EQ (panel.nameEditor.getTextToShowWhenEmpty(), juce::String::fromUTF8 ("Name ist vergeben"));

    const auto hintShown = [this] {
        const auto image = paintToImage (panel);
        const auto area = panel.nameEditor.getBounds().reduced (4);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (colourDistance (image.getPixelAt (x, y), theme.clip) < 40)
                    return true;
        return false;
    };
    EXPECT_TRUE (hintShown());

    // Typing ends the hint; so does opening the panel again.
    panel.nameEditor.setText ("M");
    pumpMessages();
    EXPECT_EQ (panel.nameEditor.getTextToShowWhenEmpty(), "Preset-Name...");
    save ("Master - Loud");
    panel.setVisible (false);
    panel.setVisible (true);
    EXPECT_FALSE (hintShown());

    // Delete takes the user's row, never the factory row.
    panel.list.selectRow (factoryRow);
    panel.deleteButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (file.existsAsFile());

    panel.list.selectRow (userRow);
    panel.deleteButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (panel.items, presets.getFactoryPresetNames());
}

TEST_F (PresetPanelTest, TheLayoutMatchesTheTable)
{
    EXPECT_EQ (panel.list.getBounds(), juce::Rectangle<int> (10, 10, 270, 204));
    EXPECT_EQ (panel.nameEditor.getBounds(), juce::Rectangle<int> (10, 220, 138, 30));
    EXPECT_EQ (panel.saveButton.getBounds(), juce::Rectangle<int> (154, 220, 60, 30));
    EXPECT_EQ (panel.deleteButton.getBounds(), juce::Rectangle<int> (220, 220, 60, 30));

    panel.setSize (30, 12);
    for (auto* child : panel.getChildren())
        EXPECT_GE (child->getWidth(), 0);
}

/** A plug-in of the family that has a "delta" switch. */
class DeltaProcessor final : public core::ProcessorBase
{
public:
    DeltaProcessor() : ProcessorBase ({ "DeltaPlugin", "2.3.4", 1, false, {} }, makeLayout(), {}) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (core::ParameterFactory::makeSwitch ("delta", 1, "Delta", false));
        return layout;
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

protected:
    void prepareDsp (double, int) override {}
    void processDsp (juce::AudioBuffer<float>&) override {}
};

TEST_F (GuiTest, TheBottomBarPlacesItsTogglesAndTheCentreControl)
{
    gui::BottomBar limiterBar (processor, theme);
    limiterBar.setBounds (0, 0, 560, 44);
    EXPECT_EQ (limiterBar.bypassToggle->getBounds(), juce::Rectangle<int> (14, 8, 28, 28));
    EXPECT_EQ (limiterBar.deltaToggle, nullptr);

    juce::Component centre;
    for (const auto& [width, expected] : { std::pair { 560, juce::Rectangle<int> (215, 11, 130, 22) },
                                           std::pair { 1000, juce::Rectangle<int> (435, 11, 130, 22) },
                                           std::pair { 400, juce::Rectangle<int> (150, 11, 100, 22) } })
    {
        limiterBar.setSize (width, 44);
        limiterBar.setCentreControl (&centre, 0);
        EXPECT_EQ (centre.getBounds(), expected) << width;
    }

    DeltaProcessor deltaProcessor;
    gui::BottomBar deltaBar (deltaProcessor, theme);
    deltaBar.setBounds (0, 0, 560, 44);
    ASSERT_NE (deltaBar.deltaToggle, nullptr);
    EXPECT_EQ (deltaBar.bypassToggle->getX(), 14);
    EXPECT_EQ (deltaBar.deltaToggle->getX(), 50);

    // The logo starts at x 54 with one toggle and at x 90 with two: the first clearly dark column
    // right of the toggles (their soft shadows stay far lighter).
    const auto firstLogoColumn = [this] (gui::BottomBar& bar) {
        const auto image = paintToImage (bar);
        const auto* last = bar.deltaToggle != nullptr ? bar.deltaToggle.get() : bar.bypassToggle.get();
        for (int x = last->getRight() + 1; x < 200; ++x)
            for (int y = 16; y < 28; ++y)
                if (colourDistance (image.getPixelAt (x, y), theme.bg1) > 80)
                    return x;
        return -1;
    };
    EXPECT_NEAR (firstLogoColumn (limiterBar), 54, 2);
    EXPECT_NEAR (firstLogoColumn (deltaBar), 90, 2);
}

TEST (BottomBarCredit, NarrowBarsFallBackToTheCreditOrTheVersion)
{
    const auto full = gui::BottomBar::creditText ("1.0.0", 1000.0f, true);
    EXPECT_EQ (full, juce::String::fromUTF8 ("by Rune Halvik  \xc2\xb7  v1.0.0"));

    const float creditWidth = std::ceil (gui::displayFont (10.5f).getStringWidthFloat ("by Rune Halvik"));
    EXPECT_EQ (gui::BottomBar::creditText ("1.0.0", creditWidth, true), "by Rune Halvik");
    EXPECT_EQ (gui::BottomBar::creditText ("1.0.0", creditWidth - 1.0f, true), "v1.0.0");
    EXPECT_EQ (gui::BottomBar::creditText ("1.0.0", 5.0f, false), "veltsound - v1.0.0");
}

} // namespace
} // namespace velt::test
