#include "Editor.h"

#include "EditorTexts.h"
#include "ParameterIds.h"
#include "Processor.h"

#include "gui/meters/MeterTiming.h"

namespace velt::plugins::veltlimiter
{

Editor::Editor (Processor& p) : gui::EditorShell (p, juce::Colour (accentArgb), baseWidth, baseHeight, editorTexts())
{
    // The captions are the same words in every language the editor has; they come from the table
    // once, the tooltips whenever the language changes (applyLanguage).
    const auto& texts = getLanguage();
    grMeter = std::make_unique<gui::GainReductionMeter> (p.gainReductionTap, theme, -24.0f);
    inMeter = std::make_unique<gui::LevelMeter> (p.inputTap, theme, 2, texts.text ("caption.in"));
    outMeter = std::make_unique<gui::LevelMeter> (p.outputTap, theme, 2, texts.text ("caption.out"));

    auto& state = p.getStateManager();
    const auto knob = [&] (const juce::String& id, const char* caption) {
        return std::make_unique<gui::Knob> (state, id, texts.text (caption), theme, false, juce::String(), gui::Knob::Size::Large);
    };

    sectionLabel = std::make_unique<gui::SectionLabel> (texts.text ("caption.section"), theme);
    gainKnob = knob (ids::inGain, "caption.gain");
    ceilingKnob = knob (ids::ceiling, "caption.ceiling");
    releaseKnob = knob (ids::release, "caption.release");
    truePeakToggle = std::make_unique<gui::Toggle> (state, ids::truePeak, texts.text ("caption.truePeak"), juce::String());
    oversampledToggle = std::make_unique<gui::Toggle> (state, ids::truePeakMode, texts.text ("caption.oversampled"), juce::String());
    truePeakToggle->onStateChange = [this] { oversampledToggle->setEnabled (truePeakToggle->getToggleState()); };
    truePeakToggle->onStateChange();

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

    truePeakGroup.addAndMakeVisible (*truePeakToggle);
    truePeakGroup.addAndMakeVisible (*oversampledToggle);
    truePeakToggle->setBounds (0, 0, truePeakWidth, 22);
    oversampledToggle->setBounds (truePeakWidth + truePeakGap, 0, oversampledWidth, 22);
    bottomBar.setCentreControl (&truePeakGroup, truePeakWidth + truePeakGap + oversampledWidth);

    meterClock = std::make_unique<gui::UiTicker> (*this);
    meterClock->drive (*grMeter, gui::MeterTiming::tickIntervalMs);
    meterClock->drive (*inMeter, gui::MeterTiming::tickIntervalMs);
    meterClock->drive (*outMeter, gui::MeterTiming::tickIntervalMs);
    applyLanguage();
}

void Editor::applyLanguage()
{
    const auto& texts = getLanguage();
    grMeter->setCaptions (texts.text ("caption.gainReduction"), texts.text ("caption.maximum"));
    gui::setTooltipText (*grMeter, texts.text ("tooltip.gainReduction"));
    gui::setTooltipText (*inMeter, texts.text ("tooltip.inputMeter"));
    gui::setTooltipText (*outMeter, texts.text ("tooltip.outputMeter"));
    gainKnob->setTooltipText (texts.text ("tooltip.gain"));
    ceilingKnob->setTooltipText (texts.text ("tooltip.ceiling"));
    releaseKnob->setTooltipText (texts.text ("tooltip.release"));
    gui::setTooltipText (*truePeakToggle, texts.text ("tooltip.truePeak"));
    gui::setTooltipText (*oversampledToggle, texts.text ("tooltip.oversampled"));

    gui::EditorShell::applyLanguage();
}

Editor::~Editor()
{
    meterClock.reset();

    // The controls go first, so the shell's bottom bar never sees a destroyed centre control.
    bottomBar.setCentreControl (nullptr, 0);
    truePeakToggle->onStateChange = nullptr;
    oversampledToggle.reset();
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
