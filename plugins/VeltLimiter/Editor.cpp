#include "Editor.h"

#include "ParameterIds.h"
#include "Processor.h"

#include "gui/meters/MeterTiming.h"

namespace velt::plugins::veltlimiter
{

Editor::Editor (Processor& p) : gui::EditorShell (p, juce::Colour (accentArgb), baseWidth, baseHeight)
{
    grMeter = std::make_unique<gui::GainReductionMeter> (p.gainReductionTap, theme, -24.0f);
    inMeter = std::make_unique<gui::LevelMeter> (p.inputTap, theme, 2, "in");
    outMeter = std::make_unique<gui::LevelMeter> (p.outputTap, theme, 2, "out");
    grMeter->getProperties().set ("veltTooltip", "Pegelreduktion (Gain Reduction) in dB, Skala 0 bis -24 dB "
                                                 "(Klick: Max-Anzeige zuruecksetzen)");
    inMeter->getProperties().set ("veltTooltip", "Eingangspegel (Klick: Clip-Anzeige zuruecksetzen)");
    outMeter->getProperties().set ("veltTooltip", "Ausgangspegel (Klick: Clip-Anzeige zuruecksetzen)");

    auto& state = p.getStateManager();
    const auto knob = [&] (const juce::String& id, const juce::String& label, const juce::String& tooltip) {
        return std::make_unique<gui::Knob> (state, id, label, theme, false, tooltip, gui::Knob::Size::Large);
    };

    sectionLabel = std::make_unique<gui::SectionLabel> ("limiter", theme);
    gainKnob = knob (ids::inGain, "gain", "Gain: Eingangspegel 0 bis +24 dB");
    ceilingKnob = knob (ids::ceiling, "ceiling", "Ceiling: maximaler Ausgangspegel -24 bis -0.1 dB");
    releaseKnob = knob (ids::release, "release", "Release: Erholzeit 10 bis 1000 ms");
    truePeakToggle = std::make_unique<gui::Toggle> (state, ids::truePeak, "true peak",
                                                    "True Peak: adaptiver Inter-Sample-Sicherheitsabstand (dBTP)");

    for (auto* control : std::initializer_list<juce::Component*> { grMeter.get(), inMeter.get(), outMeter.get(), sectionLabel.get(),
                                                                   gainKnob.get(), ceilingKnob.get(), releaseKnob.get() })
        content.addAndMakeVisible (control);

    grMeter->setBounds (16, 12, 412, 200);
    inMeter->setBounds (440, 12, 44, 215);
    outMeter->setBounds (496, 12, 44, 215);
    sectionLabel->setBounds (16, 216, 412, 16);
    gainKnob->setBounds (88, 236, 96, 140);
    ceilingKnob->setBounds (232, 236, 96, 140);
    releaseKnob->setBounds (376, 236, 96, 140);

    bottomBar.setCentreControl (truePeakToggle.get(), 0);

    meterClock = std::make_unique<gui::UiTicker> (*this);
    meterClock->drive (*grMeter, gui::MeterTiming::tickIntervalMs);
    meterClock->drive (*inMeter, gui::MeterTiming::tickIntervalMs);
    meterClock->drive (*outMeter, gui::MeterTiming::tickIntervalMs);
}

Editor::~Editor()
{
    meterClock.reset();

    // The controls go first, so the shell's bottom bar never sees a destroyed centre control.
    bottomBar.setCentreControl (nullptr, 0);
    truePeakToggle.reset();
    releaseKnob.reset();
    ceilingKnob.reset();
    gainKnob.reset();
    sectionLabel.reset();
    outMeter.reset();
    inMeter.reset();
    grMeter.reset();
}

} // namespace velt::plugins::veltlimiter
