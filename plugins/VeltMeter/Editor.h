#pragma once

#include "gui/controls/Knob.h"
#include "gui/meters/HistoryGraph.h"
#include "gui/meters/LevelMeter.h"
#include "gui/meters/UiTicker.h"
#include "gui/meters/ValueReadout.h"
#include "gui/shell/EditorShell.h"

#include <cstdint>
#include <memory>

namespace velt::plugins::veltmeter
{

class Processor;

/** The loudness meter's window, inside the family's editor shell: the integrated loudness as the
    largest figure, momentary and short-term loudness, loudness range and the true-peak maximum,
    each coloured against the target; a minute of short-term loudness with the target line; the
    input level; the target and true-peak limit knobs and the reset button. */
class Editor final : public gui::EditorShell,
                     public juce::Timer
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    static constexpr juce::uint32 accentArgb = 0xff1f9e7a;
    static constexpr int baseWidth = 560, baseHeight = 480;

    /** Loudness within this many LU of the target counts as on target. */
    static constexpr float onTargetLu = 1.0f;
    /** Loudness more than this many LU under the target is well below it. */
    static constexpr float wellBelowLu = 3.0f;
    /** The colour of loudness well below the target. */
    static constexpr juce::uint32 coolArgb = 0xff4a72b5;

    /** A loudness figure's colour against the target: on target green, above it warm, well below
        it cool, a little below it the plain text colour; not measured, the secondary text colour. */
    static juce::Colour loudnessColour (const gui::Theme&, float lufs, float targetLufs) noexcept;
    /** The true-peak maximum's colour: red above the limit, green at or below it. */
    static juce::Colour truePeakColour (const gui::Theme&, float truePeakDb, float limitDb) noexcept;

    /** The short-term history: 60 s in steps of 200 ms, on a scale of 0 to -48 LUFS. */
    static constexpr int historyLength = 300;
    static constexpr double historyStepMs = 200.0;

    /** Takes the processor's figures into the readouts and the target into the history. */
    void timerCallback() override;

    std::unique_ptr<gui::ValueReadout> integrated, momentary, shortTerm, range, truePeakMax;
    std::unique_ptr<gui::HistoryGraph> history;
    std::unique_ptr<gui::LevelMeter> inMeter;
    std::unique_ptr<gui::Knob> targetKnob, truePeakLimitKnob;
    std::unique_ptr<juce::TextButton> resetButton;
    /** The meters' one clock: the window's display refresh. */
    std::unique_ptr<gui::UiTicker> meterClock;

private:
    void applyLanguage() override;

    Processor& meter;
    std::uint32_t seenResets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace velt::plugins::veltmeter
