#include "EditorShots.h"

#include "Editor.h"
#include "Processor.h"
#include "tools/host/LoudAudio.h"


namespace
{
using namespace velt::plugins::veltlimiter;

/** A loud, drum-like signal in steps of 33 ms, each followed by the meters' poll, so that the
    limiter works, the meters move and the gain-reduction history fills as it does on screen. */
class LoudAudio
{
public:
    explicit LoudAudio (Processor& p) : processor (p) { processor.prepareToPlay (rate, block); }

    void play (Editor* editor, int steps)
    {
        for (int step = 0; step < steps; ++step)
        {
            for (int b = 0; b < 3; ++b)
                processBlock();

            if (editor == nullptr)
                continue;

            editor->grMeter->timerCallback();
            editor->inMeter->timerCallback();
            editor->outMeter->timerCallback();
            juce::Thread::sleep (33);
        }
    }

private:
    void processBlock()
    {
        drums.fill (buffer);
        processor.processBlock (buffer, midi);
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 528;
    Processor& processor;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    velt::host::LoudDrums drums { 0.9f };
};

juce::Image snapshot (Editor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace

bool paintEditorShots (const juce::File& folder, float scale,
                       const std::function<bool (const juce::Image&, const juce::File&)>& writePng)
{
    Processor processor;
    LoudAudio audio (processor);

    auto parameter = [&processor] (const char* id) { return processor.getParameters().getParameter (id); };
    parameter ("inGain")->setValueNotifyingHost (parameter ("inGain")->convertTo0to1 (9.0f));

    Editor editor (processor);
    editor.setSize (juce::roundToInt (560.0f * scale), juce::roundToInt (480.0f * scale));
    audio.play (&editor, 130);

    const juce::String suffix = juce::String (juce::roundToInt (scale * 100.0f)) + ".png";
    bool ok = writePng (snapshot (editor), folder.getChildFile ("editor-limiting-" + suffix));

    editor.presetPanel.setVisible (true);
    editor.presetPanel.list.selectRow (2);
    ok = writePng (snapshot (editor), folder.getChildFile ("editor-presets-" + suffix)) && ok;

    // A factory preset's name is refused, with the hint in the name field (nothing is written).
    editor.presetPanel.nameEditor.setText (editor.presetPanel.items[2], false);
    editor.presetPanel.saveButton.onClick();
    ok = writePng (snapshot (editor), folder.getChildFile ("editor-presets-factory-name-" + suffix)) && ok;
    editor.presetPanel.setVisible (false);

    editor.tooltipLayer.toggleHelpMode();
    editor.tooltipLayer.showFor (editor.ceilingKnob.get(), velt::gui::tooltipOf (*editor.ceilingKnob));
    ok = writePng (snapshot (editor), folder.getChildFile ("editor-tooltip-" + suffix)) && ok;

    // The same tooltip once English is chosen: it changes while it shows.
    editor.setLanguage ("en");
    ok = writePng (snapshot (editor), folder.getChildFile ("editor-english-tooltip-" + suffix)) && ok;
    editor.setLanguage ("de");
    editor.tooltipLayer.toggleHelpMode();

    parameter ("bypass")->setValueNotifyingHost (1.0f);
    ok = writePng (snapshot (editor), folder.getChildFile ("editor-bypassed-" + suffix)) && ok;

    // Inside the LV2 wrapper the host's enable switch is the bypass: no power button, and the veil
    // while the host has the plug-in switched off.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    Processor lv2;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    lv2.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    lv2.processBlockBypassed (silence, midi);

    Editor lv2Editor (lv2);
    lv2Editor.setSize (juce::roundToInt (560.0f * scale), juce::roundToInt (480.0f * scale));
    ok = writePng (snapshot (lv2Editor), folder.getChildFile ("editor-lv2-host-off-" + suffix)) && ok;
    return ok;
}
