// The loudness meter's whole editor: its layout at scales 1 and 2, the figures and their colours
// against the target, the reset button, the history's target line, and its texts in both languages.
#include "Editor.h"
#include "LanguageTables.h"
#include "EditorTexts.h"
#include "ParameterIds.h"
#include "Processor.h"
#include "gui/style/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace velt::test
{
namespace
{
using plugins::veltmeter::Editor;
using plugins::veltmeter::Processor;

constexpr float none = -std::numeric_limits<float>::infinity();
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x93");

class MeterEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { settingsFolder().deleteRecursively(); }
    void TearDown() override { settingsFolder().deleteRecursively(); }

    static juce::File settingsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Velt Audio/VeltMeter");
    }

    static juce::Rectangle<int> inWindow (juce::Component& editor, juce::Component& c)
    {
        return editor.getLocalArea (&c, c.getLocalBounds());
    }

    void setPlain (const char* id, float value)
    {
        auto& p = processor.getStateManager().getParameterOrPlaceholder (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    Processor processor;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor);
    const gui::Theme theme = gui::makeTheme (juce::Colour (Editor::accentArgb));
};

TEST_F (MeterEditorTest, EveryPartSitsWhereTheLayoutPutsItAndScaleTwoDoublesIt)
{
    ASSERT_EQ (editor->getWidth(), 560);
    ASSERT_EQ (editor->getHeight(), 480);

    auto& e = *editor;
    const struct
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> inWindow;
    } cases[] = {
        { "header", &e.header, { 0, 0, 560, 56 } },
        { "bottom bar", &e.bottomBar, { 0, 436, 560, 44 } },
        { "integrated", e.integrated.get(), { 16, 68, 192, 100 } },
        { "momentary", e.momentary.get(), { 216, 68, 130, 46 } },
        { "short term", e.shortTerm.get(), { 354, 68, 130, 46 } },
        { "range", e.range.get(), { 216, 122, 130, 46 } },
        { "true peak max", e.truePeakMax.get(), { 354, 122, 130, 46 } },
        { "history", e.history.get(), { 16, 178, 380, 254 } },
        { "target", e.targetKnob.get(), { 404, 178, 80, 104 } },
        { "true peak limit", e.truePeakLimitKnob.get(), { 404, 288, 80, 104 } },
        { "reset", e.resetButton.get(), { 412, 404, 64, 24 } },
        { "input meter", e.inMeter.get(), { 496, 68, 44, 364 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (inWindow (e, *c.component), c.inWindow) << c.name;

    // The integrated loudness is the largest figure.
    for (auto* other : { e.momentary.get(), e.shortTerm.get(), e.range.get(), e.truePeakMax.get() })
        EXPECT_GT (e.integrated->getValueHeight(), 1.5f * other->getValueHeight());

    editor->setSize (1120, 960);
    for (const auto& c : cases)
        EXPECT_EQ (inWindow (e, *c.component), c.inWindow * 2) << c.name;
    EXPECT_FLOAT_EQ (processor.getStateManager().getEditorScale(), 2.0f);
}

TEST (MeterEditorColours, LoudnessAgainstTheTargetAndTruePeakAgainstTheLimit)
{
    const auto theme = gui::makeTheme (juce::Colour (Editor::accentArgb));
    const juce::Colour cool (Editor::coolArgb);
    const struct
    {
        float lufs;
        juce::Colour colour;
    } loudness[] = {
        { none, theme.textSecondary }, { -14.0f, theme.meterLow }, { -13.0f, theme.meterLow }, { -15.0f, theme.meterLow },
        { -12.9f, theme.meterHot },    { -6.0f, theme.meterHot },  { -15.5f, theme.textPrimary }, { -17.0f, theme.textPrimary },
        { -17.5f, cool },              { -40.0f, cool },
    };
    for (const auto& c : loudness)
        EXPECT_EQ (Editor::loudnessColour (theme, c.lufs, -14.0f), c.colour) << c.lufs;

    EXPECT_EQ (Editor::truePeakColour (theme, none, -1.0f), theme.textSecondary);
    EXPECT_EQ (Editor::truePeakColour (theme, -1.0f, -1.0f), theme.meterLow);
    EXPECT_EQ (Editor::truePeakColour (theme, -0.9f, -1.0f), theme.clip);
    EXPECT_EQ (Editor::truePeakColour (theme, 0.5f, 1.0f), theme.meterLow);
}

TEST_F (MeterEditorTest, TheFiguresReadADashUntilMeasuredThenTheTapsValuesInTheirColours)
{
    for (auto* readout : { editor->integrated.get(), editor->momentary.get(), editor->shortTerm.get(), editor->range.get(),
                           editor->truePeakMax.get() })
        EXPECT_EQ (readout->getText(), dash);

    setPlain (plugins::veltmeter::ids::targetLoudness, -23.0f);
    setPlain (plugins::veltmeter::ids::truePeakLimit, -2.0f);
    auto& tap = processor.loudnessTap;
    tap.momentaryLufs = -18.0f;
    tap.shortTermLufs = -22.6f;
    tap.rangeLu = none;
    tap.truePeakMaxDb = -1.5f;
    editor->timerCallback();

    EXPECT_EQ (editor->integrated->getText(), dash);
    EXPECT_EQ (editor->range->getText(), dash);
    EXPECT_EQ (editor->momentary->getText(), "-18.0");
    EXPECT_EQ (editor->momentary->getValueColour(), theme.meterHot);
    EXPECT_EQ (editor->shortTerm->getText(), "-22.6");
    EXPECT_EQ (editor->shortTerm->getValueColour(), theme.meterLow);
    EXPECT_EQ (editor->truePeakMax->getValueColour(), theme.clip);
    EXPECT_FLOAT_EQ (editor->history->getTarget(), -23.0f);

    tap.integratedLufs = -30.0f;
    editor->timerCallback();
    EXPECT_EQ (editor->integrated->getText(), "-30.0");
    EXPECT_EQ (editor->integrated->getValueColour(), juce::Colour (Editor::coolArgb));
    EXPECT_EQ (editor->range->getText(), dash);

    tap.rangeLu = 7.25f;
    editor->timerCallback();
    EXPECT_EQ (editor->range->getText(), "7.3");
}

TEST_F (MeterEditorTest, TheRangeReadsADashUntilTwoWindowsPassTheGatesThenZeroForASteadyTone)
{
    // A steady tone: once measured, its range is 0 LU, which is a measurement, not a blank.
    constexpr double rate = 48000.0;
    processor.prepareToPlay (rate, 480);
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    int played = 0;
    const auto play = [&] (double seconds)
    {
        for (const int end = played + (int) (seconds * rate); played < end; played += block.getNumSamples())
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * (played + i) / rate));
            processor.processBlock (block, midi);
        }
        editor->timerCallback();
    };
    const auto painted = [] (juce::Component& readout)
    {
        juce::Image image (juce::Image::ARGB, readout.getWidth(), readout.getHeight(), true);
        juce::Graphics g (image);
        readout.paintEntireComponent (g, false);
        return image;
    };
    const auto sameImage = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto blank = painted (*editor->range);

    // Two seconds in: momentary, short-term and integrated loudness are there, the range is not.
    play (2.0);
    const auto& tap = processor.loudnessTap;
    EXPECT_TRUE (core::LoudnessTap::isMeasured (tap.integratedLufs.load()));
    EXPECT_EQ (tap.rangeLu.load(), none);
    EXPECT_EQ (editor->range->getText(), dash);
    EXPECT_TRUE (sameImage (painted (*editor->range), blank));

    // Past 3.1 s, two 3 s windows have passed the gates.
    play (1.5);
    EXPECT_TRUE (core::LoudnessTap::isMeasured (tap.rangeLu.load()));
    EXPECT_NEAR (tap.rangeLu.load(), 0.0f, 0.05f);
    EXPECT_EQ (editor->range->getText(), "0.0");
    EXPECT_FALSE (sameImage (painted (*editor->range), blank));

    // A reset starts the wait again.
    processor.requestReset();
    play (0.5);
    EXPECT_EQ (tap.rangeLu.load(), none);
    EXPECT_EQ (editor->range->getText(), dash);
}

TEST_F (MeterEditorTest, TheResetButtonMakesTheAudioThreadStartAgainAndTheHistoryEmpties)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 2; ++c)
            block.setSample (c, i, 0.3f * std::sin (0.05f * (float) i));

    // Four seconds of a tone: every figure is measured.
    for (int n = 0; n < 400; ++n)
        processor.processBlock (block, midi);
    ASSERT_TRUE (core::LoudnessTap::isMeasured (processor.loudnessTap.integratedLufs.load()));
    juce::Thread::sleep (250); // one step of the history's wall time
    editor->timerCallback();
    editor->history->timerCallback();
    ASSERT_TRUE (editor->history->getHistory().hasMeasuredSamples());
    EXPECT_NE (editor->integrated->getText(), dash);
    const auto resetsBefore = processor.loudnessTap.resets.load();

    editor->resetButton->triggerClick();
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    processor.processBlock (silence, midi);
    EXPECT_EQ (processor.loudnessTap.resets.load(), resetsBefore + 1);
    EXPECT_FALSE (core::LoudnessTap::isMeasured (processor.loudnessTap.integratedLufs.load()));
    EXPECT_FALSE (core::LoudnessTap::isMeasured (processor.loudnessTap.truePeakMaxDb.load()));

    editor->timerCallback();
    EXPECT_EQ (editor->integrated->getText(), dash);
    EXPECT_EQ (editor->truePeakMax->getText(), dash);
    EXPECT_FALSE (editor->history->getHistory().hasMeasuredSamples());
    processor.releaseResources();
}

TEST_F (MeterEditorTest, EveryControlHasATooltipInBothLanguagesAndTheChoiceChangesThemAtOnce)
{
    auto& e = *editor;
    juce::Component* controls[] = { e.integrated.get(), e.momentary.get(), e.shortTerm.get(), e.range.get(), e.truePeakMax.get(),
                                    e.history.get(), e.inMeter.get(), e.targetKnob.get(), e.truePeakLimitKnob.get(),
                                    e.resetButton.get() };

    juce::StringArray german;
    for (auto* c : controls)
    {
        german.add (gui::tooltipOf (*c));
        EXPECT_FALSE (german.strings.getLast().startsWith ("tooltip.")) << german.strings.getLast();
    }
    EXPECT_EQ (gui::tooltipOf (*e.resetButton), "Reset: integrierte Lautheit, Bereich und True-Peak-Maximum neu messen");

    editor->setLanguage ("en");
    for (size_t i = 0; i < std::size (controls); ++i)
    {
        const auto english = gui::tooltipOf (*controls[i]);
        EXPECT_FALSE (english.startsWith ("tooltip.")) << english;
        EXPECT_NE (english, german[(int) i]);
    }
    EXPECT_EQ (gui::tooltipOf (*e.resetButton), "Reset: measure integrated loudness, range and true-peak maximum anew");
    EXPECT_EQ (gui::tooltipOf (*e.bottomBar.bypassToggle), "Bypass: let the signal through unprocessed");
}

TEST (MeterEditorTexts, AreCompleteInEveryLanguageOfTheShell)
{
    expectCompleteOwnTexts (plugins::veltmeter::editorTexts());
}
} // namespace
} // namespace velt::test
