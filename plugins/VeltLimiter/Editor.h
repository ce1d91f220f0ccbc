#pragma once

#include "gui/controls/Knob.h"
#include "gui/controls/SectionLabel.h"
#include "gui/controls/Toggle.h"
#include "gui/meters/GainReductionMeter.h"
#include "gui/meters/LevelMeter.h"
#include "gui/meters/UiTicker.h"
#include "gui/shell/EditorShell.h"

#include <memory>

namespace velt::plugins::veltlimiter
{

class Processor;

/** The limiter's window: the gain-reduction history, the input and output meters, the three knobs,
    the true-peak switch and its mode, inside the family's editor shell. */
class Editor final : public gui::EditorShell
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    static constexpr juce::uint32 accentArgb = 0xff2e6fd0;
    static constexpr int baseWidth = 560, baseHeight = 480;
    static constexpr int truePeakWidth = 96, oversampledWidth = 104, truePeakGap = 8;

    std::unique_ptr<gui::GainReductionMeter> grMeter;
    std::unique_ptr<gui::LevelMeter> inMeter;
    std::unique_ptr<gui::LevelMeter> outMeter;
    std::unique_ptr<gui::SectionLabel> sectionLabel;
    std::unique_ptr<gui::Knob> gainKnob;
    std::unique_ptr<gui::Knob> ceilingKnob;
    std::unique_ptr<gui::Knob> releaseKnob;
    std::unique_ptr<gui::Toggle> truePeakToggle;
    /** On: the oversampled true-peak mode; off: the estimate. Dimmed while true peak is off. */
    std::unique_ptr<gui::Toggle> oversampledToggle;
    /** The two switches side by side in the bottom bar's centre. */
    juce::Component truePeakGroup;
    /** The three meters' one clock: the window's display refresh. */
    std::unique_ptr<gui::UiTicker> meterClock;

private:
    void applyLanguage() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace velt::plugins::veltlimiter
