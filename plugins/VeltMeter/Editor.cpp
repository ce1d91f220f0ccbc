/*
 * Builds the loudness meter's window and keeps it in step with the processor's loudness tap. The
 * constructor creates the controls, hands the moving parts to one clock and fills everything once;
 * from then on timerCallback() copies the tap's figures into the readouts and picks their colours
 * through the two static colour functions. User input goes back through the knobs, bound to the
 * processor's state, and through the reset button, whose effect returns as a changed reset count.
 */
#include "Editor.h"

#include "EditorTexts.h"
#include "ParameterIds.h"
#include "Processor.h"

#include "gui/meters/MeterTiming.h"

#include <cmath>

namespace velt::plugins::veltmeter
{

namespace
{
const gui::HistoryGraph::Scale historyScale { 0.0f, -48.0f, 6.0f };
} // namespace

// Taking the current reset count here means that resets made before the window opened do not count
// as new ones at the first timerCallback().
Editor::Editor (Processor& p)
    : gui::EditorShell (p, juce::Colour (accentArgb), baseWidth, baseHeight, editorTexts()),
      meter (p),
      seenResets (p.loudnessTap.resets.load())
{
    // The captions are the same words in every language the editor has; they come from the table
    // once, the tooltips whenever the language changes (applyLanguage).
    const auto& texts = getLanguage();
    auto readout = [&] (const char* caption, const char* unit, float valueHeight) {
        return std::make_unique<gui::ValueReadout> (theme, texts.text (caption), unit, valueHeight);
    };

    integrated = readout ("caption.integrated", "LUFS", 46.0f);
    momentary = readout ("caption.momentary", "LUFS", 22.0f);
    shortTerm = readout ("caption.shortTerm", "LUFS", 22.0f);
    range = readout ("caption.range", "LU", 22.0f);
    truePeakMax = readout ("caption.truePeakMax", "dBTP", 22.0f);

    auto& tap = p.loudnessTap;
    // The callback holds a reference to the processor's tap, so the graph must not outlive the
    // processor.
    history = std::make_unique<gui::HistoryGraph> (theme, historyScale, [&tap] { return tap.shortTermLufs.load(); },
                                                   historyLength, historyStepMs);
    history->setUnit ("LUFS");
    inMeter = std::make_unique<gui::LevelMeter> (p.inputTap, theme, 2, texts.text ("caption.in"));

    auto& state = p.getStateManager();
    const auto knob = [&] (const juce::String& id, const char* caption) {
        return std::make_unique<gui::Knob> (state, id, texts.text (caption), theme, false, juce::String(), gui::Knob::Size::Small);
    };
    targetKnob = knob (ids::targetLoudness, "caption.target");
    truePeakLimitKnob = knob (ids::truePeakLimit, "caption.truePeakLimit");

    resetButton = std::make_unique<juce::TextButton> (texts.text ("caption.reset"));
    // The click only asks the processor for a reset; the graph is cleared later, when
    // timerCallback() sees the count change.
    resetButton->onClick = [this] { meter.requestReset(); };

    for (auto* control : std::initializer_list<juce::Component*> { integrated.get(), momentary.get(), shortTerm.get(), range.get(),
                                                                   truePeakMax.get(), history.get(), inMeter.get(), targetKnob.get(),
                                                                   truePeakLimitKnob.get(), resetButton.get() })
        content.addAndMakeVisible (control);

    // Content is 560 x 380 base units: the figures on top, the history under them with the two
    // knobs and the reset button beside it, the input meter along the right edge.
    integrated->setBounds (16, 12, 192, 100);
    momentary->setBounds (216, 12, 130, 46);
    shortTerm->setBounds (354, 12, 130, 46);
    range->setBounds (216, 66, 130, 46);
    truePeakMax->setBounds (354, 66, 130, 46);
    // The graph and the input meter share a bottom edge at 376 (122 + 254 and 12 + 364). The right
    // readout column and the knobs end at x = 484, 12 units before the meter at 496, so a change
    // to one of these widths affects its neighbours.
    history->setBounds (16, 122, 380, 254);
    targetKnob->setBounds (404, 122, 80, 104);
    truePeakLimitKnob->setBounds (404, 232, 80, 104);
    resetButton->setBounds (412, 348, 64, 24);
    inMeter->setBounds (496, 12, 44, 364);

    meterClock = std::make_unique<gui::UiTicker> (*this);
    meterClock->drive (*history, gui::MeterTiming::tickIntervalMs);
    meterClock->drive (*inMeter, gui::MeterTiming::tickIntervalMs);
    meterClock->drive (*this, gui::MeterTiming::tickIntervalMs);
    // Fills the readouts and the target line at once, so that the window does not wait for its
    // first tick. Like applyLanguage() below, it dereferences the controls and so has to come
    // after their creation.
    timerCallback();
    applyLanguage();
}

Editor::~Editor()
{
    // The clock drives the graph, the input meter and this editor, so it goes before any of them
    // is destroyed.
    meterClock.reset();
    stopTimer();

    resetButton.reset();
    truePeakLimitKnob.reset();
    targetKnob.reset();
    inMeter.reset();
    history.reset();
    truePeakMax.reset();
    range.reset();
    shortTerm.reset();
    momentary.reset();
    integrated.reset();
}

// The tests run from loud to quiet, each relying on the ones before it, and both limits of the
// target band belong to it. With a target of -14 LUFS, -12.5 is hot, -13 to -15 is on target, -16
// and -17 take the plain text colour, and -17.5 is cool. An unmeasured value is caught first, so
// it is never compared with the target.
juce::Colour Editor::loudnessColour (const gui::Theme& theme, float lufs, float targetLufs) noexcept
{
    if (! core::LoudnessTap::isMeasured (lufs))
        return theme.textSecondary;

    const float fromTarget = lufs - targetLufs;
    if (fromTarget > onTargetLu)
        return theme.meterHot;
    if (fromTarget >= -onTargetLu)
        return theme.meterLow;
    if (fromTarget >= -wellBelowLu)
        return theme.textPrimary;
    return juce::Colour (coolArgb);
}

// A peak exactly at the limit still passes: with a limit of -1 dBTP, -1.0 gets the low colour and
// -0.9 the clip colour.
juce::Colour Editor::truePeakColour (const gui::Theme& theme, float truePeakDb, float limitDb) noexcept
{
    if (! core::LoudnessTap::isMeasured (truePeakDb))
        return theme.textSecondary;

    return truePeakDb > limitDb ? theme.clip : theme.meterLow;
}

void Editor::timerCallback()
{
    const auto& tap = meter.loudnessTap;
    const float target = meter.targetLufs();

    // Comparing for inequality catches any change in the count, and several resets between two
    // ticks clear the graph once.
    if (const auto resets = tap.resets.load(); resets != seenResets)
    {
        seenResets = resets;
        history->clear();
    }

    // Each figure is loaded once, so a number and its colour come from the same value. The loads
    // are separate, however, so the figures together are not one snapshot of the tap.
    const float m = tap.momentaryLufs.load(), s = tap.shortTermLufs.load(), i = tap.integratedLufs.load();
    const float tp = tap.truePeakMaxDb.load();
    integrated->setValue (i, loudnessColour (theme, i, target));
    momentary->setValue (m, loudnessColour (theme, m, target));
    shortTerm->setValue (s, loudnessColour (theme, s, target));
    range->setValue (tap.rangeLu.load(), theme.textPrimary);
    truePeakMax->setValue (tp, truePeakColour (theme, tp, meter.truePeakLimitDb()));
    history->setTarget (target);
}

// Replaces the tooltips only; the captions keep the text they were built with.
void Editor::applyLanguage()
{
    const auto& texts = getLanguage();
    gui::setTooltipText (*integrated, texts.text ("tooltip.integrated"));
    gui::setTooltipText (*momentary, texts.text ("tooltip.momentary"));
    gui::setTooltipText (*shortTerm, texts.text ("tooltip.shortTerm"));
    gui::setTooltipText (*range, texts.text ("tooltip.range"));
    gui::setTooltipText (*truePeakMax, texts.text ("tooltip.truePeakMax"));
    gui::setTooltipText (*history, texts.text ("tooltip.history"));
    gui::setTooltipText (*inMeter, texts.text ("tooltip.inputMeter"));
    targetKnob->setTooltipText (texts.text ("tooltip.target"));
    truePeakLimitKnob->setTooltipText (texts.text ("tooltip.truePeakLimit"));
    gui::setTooltipText (*resetButton, texts.text ("tooltip.reset"));

    gui::EditorShell::applyLanguage();
}

} // namespace velt::plugins::veltmeter
