// The limiter's whole editor: layout at every scale, the scale file and the state's scale, the
// language and its file, the bypass veil, tooltip routing and the preset panel's closing.
#include "EditorTestSupport.h"
#include "core/state/ScaleFile.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace velt::test
{
namespace
{

// Each expected rectangle is in window coordinates: inWindow() maps a component's own bounds
// through its parents and any transform. The bypass button's y of 444, for example, lies 8 below
// the bottom bar's top edge at 436.
TEST_F (EditorTest, AtScaleOneEveryPartSitsWhereTheLayoutPutsIt)
{
    auto editor = open();
    // An assertion rather than an expectation, because every rectangle below presumes this base
    // size.
    ASSERT_EQ (editor->getWidth(), 560);
    ASSERT_EQ (editor->getHeight(), 480);

    struct Case
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> inWindow;
    };

    auto& e = *editor;
    // Header, scrim and bottom bar stack without a gap: 0 to 56, 56 to 436 (56 + 380) and 436 to
    // 480. Moving one edge means changing its neighbour too.
    const Case cases[] = {
        { "header", &e.header, { 0, 0, 560, 56 } },
        { "bottom bar", &e.bottomBar, { 0, 436, 560, 44 } },
        { "scrim", &e.scrim, { 0, 56, 560, 380 } },
        { "preset panel", &e.presetPanel, { 135, 62, 290, 260 } },
        { "gain reduction", e.grMeter.get(), { 16, 68, 412, 200 } },
        { "input meter", e.inMeter.get(), { 440, 68, 44, 215 } },
        { "output meter", e.outMeter.get(), { 496, 68, 44, 215 } },
        { "section label", e.sectionLabel.get(), { 16, 272, 412, 16 } },
        { "gain", e.gainKnob.get(), { 88, 292, 96, 140 } },
        { "ceiling", e.ceilingKnob.get(), { 232, 292, 96, 140 } },
        { "release", e.releaseKnob.get(), { 376, 292, 96, 140 } },
        { "settings", &e.header.settingsButton, { 520, 14, 28, 28 } },
        { "help", &e.header.helpButton, { 489, 14, 28, 28 } },
        { "redo", &e.header.redoButton, { 459, 14, 22, 28 } },
        { "undo", &e.header.undoButton, { 437, 14, 22, 28 } },
        { "b", &e.header.slotBButton, { 407, 15, 22, 26 } },
        { "a", &e.header.slotAButton, { 383, 15, 22, 26 } },
        { "bypass", e.bottomBar.bypassToggle.get(), { 14, 444, 28, 28 } },
        { "true peak", e.truePeakToggle.get(), { 176, 447, 96, 22 } },
        { "oversampled", e.oversampledToggle.get(), { 280, 447, 104, 22 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (inWindow (e, *c.component), c.inWindow) << c.name;

    // The preset stepper fills the space between the title and the right group.
    EXPECT_EQ (e.header.prevButton.getRight() + 3, e.header.presetButton.getX());
    EXPECT_EQ (e.header.presetButton.getRight() + 3, e.header.nextButton.getX());
    // Slot button A begins at x = 383, so this limit leaves at least 7 pixels between the stepper
    // and the right group.
    EXPECT_LE (e.header.nextButton.getRight(), 376);
    EXPECT_EQ (e.bottomBar.deltaToggle, nullptr);
}

// Compares two views of the same control: its area inside root, which stays in base units, and its
// area in the window. The ceiling knob's base area of 232, 292, 96, 140 must show at 348, 438,
// 144, 210.
TEST_F (EditorTest, AtScaleOneAndAHalfOneTransformScalesTheUnchangedBaseLayout)
{
    auto editor = open();
    editor->setSize (840, 720);

    for (auto* control : std::initializer_list<juce::Component*> { editor->grMeter.get(), editor->ceilingKnob.get(),
                                                                   &editor->header.settingsButton, editor->truePeakToggle.get() })
    {
        const auto base = editor->root.getLocalArea (control, control->getLocalBounds());
        EXPECT_EQ (inWindow (*editor, *control), base * 1.5f) << control->getName();
    }
    // The resize alone has to record the scale in the processor's state: 840 / 560 = 1.5.
    EXPECT_FLOAT_EQ (processor.getStateManager().getEditorScale(), 1.5f);
}

// The file's scale wins if it is usable, otherwise the state's scale decides. The two sources
// treat values beyond 0.75 to 2 differently, so the table probes both sides of each limit.
TEST_F (EditorTest, TheOpeningSizeFollowsTheScaleFileOverTheState)
{
    struct Case
    {
        const char* fileText; // null: no file
        float stateScale;
        int width, height;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A file value just past a limit is pulled onto it (2.01 opens at 2, so 1120 wide; 0.74 at
    // 0.75, so 420), while 2.02 and 0.73 are refused. The state's value is clamped however far out
    // it is: 3.0 gives 1120 and 0.1 gives 420. Text that is no number leaves the state's scale in
    // force, as "large" with 1.5 shows, and a NaN state opens at scale one.
    const Case cases[] = {
        { nullptr, 1.0f, 560, 480 },   { "2.01", 1.0f, 1120, 960 }, { "2.02", 1.0f, 560, 480 }, { "0.73", 1.0f, 560, 480 },
        { "0.74", 1.0f, 420, 360 },    { "  1.25", 1.0f, 700, 600 }, { "large", 1.5f, 840, 720 }, { "nan", 1.0f, 560, 480 },
        { "inf", 1.0f, 560, 480 },     { "1.5000", 1.0f, 840, 720 }, { nullptr, 3.0f, 1120, 960 }, { nullptr, 0.1f, 420, 360 },
        { nullptr, nan, 560, 480 },    { "", 1.25f, 700, 600 },
    };

    for (const auto& c : cases)
    {
        // A file left by the previous case would outrank this case's state scale.
        scaleFile().deleteFile();
        if (c.fileText != nullptr)
        {
            scaleFile().getParentDirectory().createDirectory();
            scaleFile().replaceWithText (c.fileText);
        }

        // Set before open(), since the size is checked straight after construction.
        processor.getStateManager().setEditorScale (c.stateScale);
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.width) << (c.fileText ? c.fileText : "no file") << ", state " << c.stateScale;
        EXPECT_EQ (editor->getHeight(), c.height) << (c.fileText ? c.fileText : "no file") << ", state " << c.stateScale;
    }
}

// Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does here,
// so an editor that read the path like a plain file would hang the test instead of failing it.
TEST_F (EditorTest, AScaleFileThatIsNoRegularFileIsIgnoredWithoutWaiting)
{
    scaleFile().getParentDirectory().createDirectory();
    // mkfifo() fails if the path already exists, so this relies on SetUp() having removed the
    // scale file, and on the folder created just above.
    ASSERT_EQ (::mkfifo (scaleFile().getFullPathName().toRawUTF8(), 0600), 0);

    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 560);
    editor.reset();
    scaleFile().deleteFile();
}

TEST_F (EditorTest, TheWindowKeepsItsAspectRatioAndItsLimits)
{
    auto editor = open();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 420);
    EXPECT_EQ (constrainer->getMinimumHeight(), 359); // the ratio and the least width give 360
    EXPECT_EQ (constrainer->getMaximumWidth(), 1120);
    EXPECT_EQ (constrainer->getMaximumHeight(), 960);
    EXPECT_FLOAT_EQ ((float) constrainer->getFixedAspectRatio(), 560.0f / 480.0f);

    // Three kinds of bad request: far too wide for its height, below both minimums, and within the
    // width limits but square.
    for (const auto wanted : { juce::Rectangle<int> (0, 0, 3000, 500), juce::Rectangle<int> (0, 0, 100, 100), juce::Rectangle<int> (0, 0, 700, 700) })
    {
        auto bounds = wanted;
        // checkBounds() corrects the rectangle in place, hence the copy. The four flags name the
        // dragged edges in the order top, left, bottom, right, so this is a drag of the bottom
        // right corner.
        constrainer->checkBounds (bounds, editor->getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false,
                                  false, true, true);
        EXPECT_GE (bounds.getWidth(), 420);
        EXPECT_GE (bounds.getHeight(), 360);
        EXPECT_LE (bounds.getWidth(), 1120);
        // Whole pixels cannot hold the ratio exactly: at 420 wide, one pixel of height (420 / 361)
        // already shifts it by about 0.003.
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 560.0 / 480.0, 0.01) << bounds.toString();
    }
}

// Each resize has to restart the delay. At the third check about 600 ms have passed since the
// first resize but only 200 ms since the last, so a delay counted from the first would be close to
// firing already.
TEST_F (EditorTest, TheScaleFileIsWrittenOnce600MsAfterTheLastResize)
{
    auto editor = open();
    // Removed after opening, so that a file found later must have been written after this point.
    scaleFile().deleteFile();

    for (const int width : { 600, 640, 700 })
    {
        // Integer arithmetic drops the fraction of the height: 600 wide gives 514, 640 gives 548
        // and 700 gives exactly 600.
        editor->setSize (width, width * 480 / 560);
        pumpFor (200);
        EXPECT_FALSE (scaleFile().exists()) << "written while still resizing, at " << width;
    }

    // Brings the wait since the last resize to about 900 ms, well past the delay. The text
    // expected below is 700 / 560 with four decimals.
    pumpFor (700);
    ASSERT_TRUE (scaleFile().existsAsFile());
    EXPECT_EQ (scaleFile().loadFileAsString(), "1.2500");

    // Nothing more is written while the size stays.
    scaleFile().deleteFile();
    // Longer than the 600 ms delay, so a repeated write would have shown up by now.
    pumpFor (700);
    EXPECT_FALSE (scaleFile().exists());
}

TEST_F (EditorTest, TheScaleFileIsWrittenWithAPointUnderACommaLocaleAndOnClose)
{
    // Declared before the editor so that it stays in force while the closing editor writes the
    // file and while the formatting is checked.
    const CommaLocale german;
    auto editor = open();
    editor->setSize (630, 540);
    // No time is pumped after the resize, so the delayed write has not run and closing must write
    // the pending scale itself: 630 / 560 = 1.125.
    editor.reset();
    EXPECT_EQ (scaleFile().loadFileAsString(), "1.1250");
    EXPECT_EQ (core::ScaleFile::format (2.0f), "2.0000");
    EXPECT_EQ (core::ScaleFile::format (0.75f), "0.7500");
}

TEST_F (EditorTest, AMenuScaleSetsTheTruncatedSizeAndTheNextOpeningUsesIt)
{
    auto editor = open();
    ASSERT_TRUE (editor->header.onScaleSelected);
    editor->header.onScaleSelected (1.25f);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 600);
    editor.reset();

    // With the file gone, the 700 below can come only from the scale kept in the processor's
    // state, which outlives the editor.
    scaleFile().deleteFile();
    auto again = open();
    EXPECT_EQ (again->getWidth(), 700);
}

// Follows the switch in both directions: clicks must change the truePeakMode parameter, and
// parameter changes must reach the switch. On is 1, off is 0, and the truePeak parameter decides
// whether it is enabled.
TEST_F (EditorTest, TheOversampledSwitchSetsTheTruePeakModeAndRestsWhileTruePeakIsOff)
{
    auto editor = open();
    auto& mode = parameter ("truePeakMode");
    auto& truePeak = parameter ("truePeak");
    EXPECT_TRUE (editor->oversampledToggle->getToggleState());

    // triggerClick() only posts the click, so the parameter does not change until the messages are
    // pumped.
    editor->oversampledToggle->triggerClick();
    pumpMessages();
    EXPECT_EQ (mode.getValue(), 0.0f);
    EXPECT_EQ (mode.getCurrentValueAsText(), juce::String ("Estimate"));
    editor->oversampledToggle->triggerClick();
    pumpMessages();
    EXPECT_EQ (mode.getValue(), 1.0f);

    // A host's change reaches the switch; with true peak off the mode has nothing to do.
    mode.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (editor->oversampledToggle->getToggleState());
    EXPECT_TRUE (editor->oversampledToggle->isEnabled());
    truePeak.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (editor->oversampledToggle->isEnabled());
    truePeak.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (editor->oversampledToggle->isEnabled());

    // Opened while true peak is off, the switch rests from the start.
    truePeak.setValueNotifyingHost (0.0f);
    // The new editor is built before the assignment destroys the old one, so for a moment two
    // editors are attached to the same processor.
    editor = open();
    EXPECT_FALSE (editor->oversampledToggle->isEnabled());
}

TEST_F (EditorTest, BypassShowsTheVeilAndTheControlsUnderItStillTakeTheMouse)
{
    auto editor = open();
    // getComponentAt() finds nothing in an invisible component, so the hit test below needs the
    // editor shown.
    editor->setVisible (true);
    EXPECT_FALSE (editor->scrim.isVisible());

    auto& bypass = parameter ("bypass");
    bypass.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (editor->scrim.isVisible());

    // The centre is (280, 362) at scale one, inside the scrim's area of y 56 to 436. The hit test
    // therefore really goes through the veil.
    const auto knobCentre = editor->getLocalArea (editor->ceilingKnob.get(), editor->ceilingKnob->getLocalBounds()).getCentre();
    auto* hit = editor->getComponentAt (knobCentre);
    ASSERT_NE (hit, nullptr);
    // The knob may be built from child components, so a hit on one of them counts as well.
    EXPECT_TRUE (hit == editor->ceilingKnob.get() || editor->ceilingKnob->isParentOf (hit)) << hit->getName();

    bypass.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (editor->scrim.isVisible());

    // An editor opened while bypassed shows the veil at once.
    bypass.setValueNotifyingHost (1.0f);
    editor = open();
    EXPECT_TRUE (editor->scrim.isVisible());
}

TEST_F (EditorTest, InsideTheLv2WrapperTheVeilFollowsTheHostsSwitchAndTheEditorOffersNoOther)
{
    // The processor's constructor picks this type up, so it must be set before the object is made
    // and put back right after, or processors created later would also take themselves for LV2.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    plugins::veltlimiter::Processor lv2;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Without a bypass parameter the editor has nothing to listen to, which is why it must watch
    // how the blocks arrive instead.
    ASSERT_EQ (lv2.getBypassParameter(), nullptr);

    lv2.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;

    // Built directly because open() would use the fixture's processor. It is declared after lv2
    // and so destroyed before it, as an editor must not outlive its processor.
    auto editor = std::make_unique<plugins::veltlimiter::Editor> (lv2);
    EXPECT_FALSE (editor->bottomBar.bypassToggle->isVisible());
    EXPECT_FALSE (editor->scrim.isVisible());
    ASSERT_NE (editor->hostBypassWatch, nullptr);

    // The wrapper hands the blocks over as bypassed while the host has the plug-in switched off.
    lv2.processBlockBypassed (block, midi);
    // Called by hand to take one poll at once, without waiting for the timer.
    editor->hostBypassWatch->timerCallback();
    EXPECT_TRUE (editor->scrim.isVisible());

    lv2.processBlock (block, midi);
    editor->hostBypassWatch->timerCallback();
    EXPECT_FALSE (editor->scrim.isVisible());

    // Opened while the host has it off, the editor is veiled at once.
    lv2.processBlockBypassed (block, midi);
    // No poll is made before the check, so the constructor itself has to pick up the bypassed
    // state.
    editor = std::make_unique<plugins::veltlimiter::Editor> (lv2);
    EXPECT_TRUE (editor->scrim.isVisible());
    editor.reset();

    // Elsewhere the bypass button is there and the bypass parameter drives the veil.
    auto vst3 = open();
    EXPECT_TRUE (vst3->bottomBar.bypassToggle->isVisible());
    EXPECT_EQ (vst3->hostBypassWatch, nullptr);
}

// The lookup goes from the hovered component to its direct parent and stops there. Three nested
// plain components carry the text one level at a time to pin down that limit.
TEST_F (EditorTest, HoverShowsTheControlsTooltipOrItsParentsButNeverAGrandparents)
{
    auto editor = open();
    editor->tooltipLayer.toggleHelpMode(); // shows at once

    juce::Component grandparent, parent, child;
    grandparent.getProperties().set ("veltTooltip", "grandparent text");
    grandparent.addAndMakeVisible (parent);
    parent.addAndMakeVisible (child);
    editor->content.addAndMakeVisible (grandparent);

    // Calls the editor's mouseEnter() with an event that names the hovered component, as if the
    // editor were listening to it. A hidden layer yields an empty string, so "nothing shown" can
    // be compared like any text.
    const auto hover = [&] (juce::Component& c) {
        editor->mouseEnter (mouseEvent (c, {}, {}).getEventRelativeTo (&c));
        return editor->tooltipLayer.isVisible() ? editor->tooltipLayer.getShownText() : juce::String();
    };

    EXPECT_EQ (hover (*editor->gainKnob), "Gain: Eingangspegel 0 bis +24 dB");
    // The umlaut needs fromUTF8(), as juce::String's plain constructor expects ASCII.
    EXPECT_EQ (hover (*editor->grMeter),
               juce::String::fromUTF8 ("Pegelreduktion (Gain Reduction) in dB, Skala 0 bis -24 dB (Klick: Max-Anzeige zurücksetzen)"));

    parent.getProperties().set ("veltTooltip", "parent text");
    EXPECT_EQ (hover (child), "parent text");

    // Now the grandparent alone has a text, and it must not be used.
    parent.getProperties().remove ("veltTooltip");
    // The two toggles leave help mode on, so the empty result below cannot come from the mode
    // being off.
    editor->tooltipLayer.toggleHelpMode();
    editor->tooltipLayer.toggleHelpMode();
    EXPECT_EQ (hover (child), "");
    editor->content.removeChildComponent (&grandparent);
}

TEST_F (EditorTest, ChoosingALanguageChangesTheOpenTooltipAndTheMenusAtOnceAndEveryNextEditor)
{
    auto editor = open();
    editor->tooltipLayer.toggleHelpMode(); // shows at once
    editor->mouseEnter (mouseEvent (*editor->gainKnob, {}, {}));
    ASSERT_TRUE (editor->tooltipLayer.isVisible());
    EXPECT_EQ (editor->tooltipLayer.getShownText(), "Gain: Eingangspegel 0 bis +24 dB");
    EXPECT_EQ (editor->presetPanel.saveButton.getButtonText(), "Sichern");

    // Chosen in the settings menu's language submenu.
    const auto choose = [&editor] (const char* name) {
        auto menu = editor->header.makeSettingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == name)
                it.getItem().action();
    };
    choose ("English");

    // No new hover happens in between: the tooltip already on screen has to stay open and swap its
    // text.
    EXPECT_TRUE (editor->tooltipLayer.isVisible());
    EXPECT_EQ (editor->tooltipLayer.getShownText(), "Gain: input level, 0 to +24 dB");
    EXPECT_EQ (editor->presetPanel.saveButton.getButtonText(), "Save");
    EXPECT_EQ (gui::tooltipOf (*editor->bottomBar.bypassToggle), "Bypass: let the signal through unprocessed");
    // Unlike the scale, the language has to be on disk at once, with no time pumped.
    EXPECT_EQ (languageFile().loadFileAsString(), "en");

    auto second = open();
    EXPECT_EQ (second->getLanguage().code, juce::String ("en"));
    EXPECT_EQ (gui::tooltipOf (*second->ceilingKnob), "Ceiling: highest output level, -24 to -0.1 dB");
    second.reset();

    choose ("Deutsch");
    EXPECT_EQ (editor->tooltipLayer.getShownText(), "Gain: Eingangspegel 0 bis +24 dB");
    EXPECT_EQ (languageFile().loadFileAsString(), "de");
}

TEST_F (EditorTest, TheLanguageFileIsReadLikeTheScaleFile)
{
    struct Case
    {
        const char* fileText; // null: no file
        const char* code;
    };
    // Surrounding blanks and letter case are ignored, but the rest must be exactly a known code:
    // "english" does not count as "en", and unknown text gives German. The last literal is split
    // in two because a hex escape takes every hex digit that follows, so the "e" of "en" would
    // otherwise become part of it.
    const Case cases[] = {
        { nullptr, "de" }, { "en", "en" }, { " EN\n", "en" }, { "fr", "de" },
        { "english", "de" }, { "", "de" }, { "\xff\xfe" "en", "de" },
    };

    for (const auto& c : cases)
    {
        languageFile().deleteFile();
        if (c.fileText != nullptr)
        {
            languageFile().getParentDirectory().createDirectory();
            // Writes the raw bytes, since the case with 0xFF 0xFE is not valid UTF-8 and should
            // reach the file unconverted.
            languageFile().replaceWithData (c.fileText, std::strlen (c.fileText));
        }

        EXPECT_EQ (open()->getLanguage().code, juce::String (c.code)) << (c.fileText ? c.fileText : "no file");
    }

    // Larger than any language file: not read at all.
    languageFile().replaceWithText ("en" + juce::String::repeatedString (" ", 1000));
    EXPECT_EQ (open()->getLanguage().code, juce::String ("de"));

    // A pipe in the file's place is ignored without waiting for a writer.
    languageFile().deleteFile();
    ASSERT_EQ (::mkfifo (languageFile().getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (open()->getLanguage().code, juce::String ("de"));
    languageFile().deleteFile();

    // Written with a comma locale as with any other.
    const CommaLocale german;
    // The temporary editor is destroyed at the end of this statement, so the file is read after it
    // has closed.
    open()->setLanguage ("en");
    EXPECT_EQ (languageFile().loadFileAsString(), "en");
}

// Clicks are handed to the editor's mouseDown() with the clicked component in the event; from that
// the editor decides whether the panel stays open.
TEST_F (EditorTest, ThePresetPanelOpensFromTheNameAndClosesOnAClickElsewhere)
{
    auto editor = open();
    ASSERT_FALSE (editor->presetPanel.isVisible());

    editor->header.presetButton.triggerClick();
    pumpMessages();
    ASSERT_TRUE (editor->presetPanel.isVisible());

    // A click on the header or inside the panel keeps it.
    editor->mouseDown (mouseEvent (editor->header, {}, {}).getEventRelativeTo (&editor->header));
    editor->mouseDown (mouseEvent (editor->presetPanel.saveButton, {}, {}));
    EXPECT_TRUE (editor->presetPanel.isVisible());

    editor->mouseDown (mouseEvent (*editor->grMeter, {}, {}));
    EXPECT_FALSE (editor->presetPanel.isVisible());

    // The panel is closed at this point, so the first click opens it again and the second, on the
    // same button, must close it.
    editor->header.presetButton.triggerClick();
    pumpMessages();
    editor->header.presetButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (editor->presetPanel.isVisible());
}

// The diagnostics object is shared by the whole process, so counts are compared with the value at
// the start and not with zero.
TEST_F (EditorTest, OpeningAndClosingCountsTheEditorAndBeatsTheUiHeartbeat)
{
    auto& diagnostics = core::Diagnostics::get();
    const int before = diagnostics.getOpenEditors();

    auto first = open();
    auto second = open();
    EXPECT_EQ (diagnostics.getOpenEditors(), before + 2);
    const auto beat = diagnostics.getUiBeatMs();
    // The UI beat advances while the message loop runs, so it must have moved on after 600 ms of
    // pumping.
    pumpFor (600);
    EXPECT_GT (diagnostics.getUiBeatMs(), beat);

    second.reset();
    EXPECT_EQ (diagnostics.getOpenEditors(), before + 1);
    const auto log = juce::File (diagnostics.getLogPath()).loadFileAsString();
    // Each log line carries the count after the change: starting from 0, the second opening logs
    // "now 2" and the first closing "now 1".
    EXPECT_TRUE (log.contains ("editor OPEN  (now " + juce::String (before + 2) + ")")) << log;
    EXPECT_TRUE (log.contains ("editor CLOSE (now " + juce::String (before + 1) + ")")) << log;
}

TEST_F (EditorTest, ClosingTheEditorWithItsSettingsMenuOpenClosesTheMenuFirst)
{
    auto* modal = juce::ModalComponentManager::getInstance();
    auto editor = open();
    // Gives the editor a real window of its own, since the menu is opened for real here and not
    // just built.
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Calling onClick() directly opens the menu within the call, so the modal count can be checked
    // without pumping.
    editor->header.settingsButton.onClick();
    ASSERT_EQ (modal->getNumModalComponents(), 1);

    editor.reset();
    EXPECT_EQ (modal->getNumModalComponents(), 0);
    // Lets anything the closed menu still had queued run now that the editor is gone; a late use
    // of the editor would surface here.
    pumpFor (100);
}

// A menu is a separate desktop window, outside the editor's transform, so it has to receive the
// scale on its own. Both a menu of the header and the text field's built-in one are checked.
TEST_F (EditorTest, MenusFollowTheWindowsScale)
{
    auto* modal = juce::ModalComponentManager::getInstance();
    auto editor = open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The name field sits in the preset panel, which starts out hidden.
    editor->presetPanel.setVisible (true);

    const auto rightClick = [] (juce::Component& c) {
        c.mouseDown (mouseEvent (c, { 4.0f, 4.0f }, { 4.0f, 4.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    };

    struct Case
    {
        const char* name;
        std::function<void()> openMenu;
    };
    const Case cases[] = {
        { "settings", [&] { editor->header.settingsButton.onClick(); } },
        { "preset name field", [&] { rightClick (editor->presetPanel.nameEditor); } },
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        editor->setSize (juce::roundToInt (560.0f * scale), juce::roundToInt (480.0f * scale));
        for (const auto& c : cases)
        {
            c.openMenu();
            ASSERT_EQ (modal->getNumModalComponents(), 1) << c.name;
            EXPECT_FLOAT_EQ (modal->getModalComponent (0)->getDesktopScaleFactor(), scale) << c.name;
            // The next case expects exactly one modal component, so this menu must be dismissed
            // and its closing messages handled first.
            juce::PopupMenu::dismissAllActiveMenus();
            pumpFor (20);
        }
    }
}

TEST_F (EditorTest, ASizeChosenInTheSettingsMenuRightBeforeTheEditorClosesIsDropped)
{
    auto* modal = juce::ModalComponentManager::getInstance();
    auto editor = open();
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Chosen with the keys a user may press: the third size, 150 %. The menu queues the item's
    // action, which sizes the window when it runs.
    const auto chooseThirdSize = [&] {
        editor->header.settingsButton.onClick();
        ASSERT_EQ (modal->getNumModalComponents(), 1);
        auto* menuWindow = modal->getModalComponent (0);
        // Nothing is highlighted when the menu opens, so three presses land on the third item.
        for (int i = 0; i < 3; ++i)
            menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The menu has closed but its action is still waiting in the queue. Pumping here would
        // remove the very gap the second half of the test needs.
        ASSERT_EQ (modal->getNumModalComponents(), 0);
    };

    chooseThirdSize();
    pumpMessages();
    EXPECT_EQ (editor->getWidth(), 840);
    EXPECT_EQ (editor->getHeight(), 720);

    // Closed between the choice and its action: the action must not reach the closed window (the
    // sanitizer build reports any use of it).
    editor->setSize (560, 480);
    chooseThirdSize();
    editor.reset();
    pumpMessages();

    // Leaves the state as the sole source of the size: it must still hold the 560 set above and
    // not the dropped choice.
    scaleFile().deleteFile();
    EXPECT_EQ (open()->getWidth(), 560);
}

} // namespace
} // namespace velt::test
