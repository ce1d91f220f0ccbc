#include "gui/text/EditorLanguage.h"

namespace velt::gui
{

namespace
{
using Entry = EditorLanguage::Entry;

// The texts are UTF-8: both embedded typefaces carry the German letters.
constexpr Entry german[] = {
    { "language.name", "Deutsch" },
    { "menu.language", "Sprache / Language" },
    { "menu.latency", "Latenz: {} Samples" },
    { "menu.size", "Größe {} %" },
    { "edit.cut", "Ausschneiden" },
    { "edit.copy", "Kopieren" },
    { "edit.paste", "Einfügen" },
    { "edit.delete", "Löschen" },
    { "edit.selectAll", "Alles auswählen" },
    { "presets.namePrompt", "Preset-Name..." },
    { "presets.nameTaken", "Name ist vergeben" },
    { "presets.save", "Sichern" },
    { "presets.delete", "Löschen" },
    { "presets.factoryTag", "WERK" },
    { "caption.gain", "gain" },
    { "caption.ceiling", "ceiling" },
    { "caption.release", "release" },
    { "caption.truePeak", "true peak" },
    { "caption.section", "limiter" },
    { "caption.in", "in" },
    { "caption.out", "out" },
    { "caption.gainReduction", "gr" },
    { "caption.maximum", "max" },
    { "tooltip.bypass", "Bypass: Signal unbearbeitet durchlassen" },
    { "tooltip.delta", "Delta: nur den bearbeiteten Anteil hören" },
    { "tooltip.gain", "Gain: Eingangspegel 0 bis +24 dB" },
    { "tooltip.ceiling", "Ceiling: maximaler Ausgangspegel -24 bis -0.1 dB" },
    { "tooltip.release", "Release: Erholzeit 10 bis 1000 ms" },
    { "tooltip.truePeak", "True Peak: adaptiver Inter-Sample-Sicherheitsabstand (dBTP)" },
    { "tooltip.gainReduction", "Pegelreduktion (Gain Reduction) in dB, Skala 0 bis -24 dB (Klick: Max-Anzeige zurücksetzen)" },
    { "tooltip.inputMeter", "Eingangspegel (Klick: Clip-Anzeige zurücksetzen)" },
    { "tooltip.outputMeter", "Ausgangspegel (Klick: Clip-Anzeige zurücksetzen)" },
};

constexpr Entry english[] = {
    { "language.name", "English" },
    { "menu.language", "Sprache / Language" },
    { "menu.latency", "latency: {} samples" },
    { "menu.size", "size {} %" },
    { "edit.cut", "Cut" },
    { "edit.copy", "Copy" },
    { "edit.paste", "Paste" },
    { "edit.delete", "Delete" },
    { "edit.selectAll", "Select all" },
    { "presets.namePrompt", "Preset name..." },
    { "presets.nameTaken", "Name is taken" },
    { "presets.save", "Save" },
    { "presets.delete", "Delete" },
    { "presets.factoryTag", "FACTORY" },
    { "caption.gain", "gain" },
    { "caption.ceiling", "ceiling" },
    { "caption.release", "release" },
    { "caption.truePeak", "true peak" },
    { "caption.section", "limiter" },
    { "caption.in", "in" },
    { "caption.out", "out" },
    { "caption.gainReduction", "gr" },
    { "caption.maximum", "max" },
    { "tooltip.bypass", "Bypass: let the signal through unprocessed" },
    { "tooltip.delta", "Delta: hear only what the processing changes" },
    { "tooltip.gain", "Gain: input level, 0 to +24 dB" },
    { "tooltip.ceiling", "Ceiling: highest output level, -24 to -0.1 dB" },
    { "tooltip.release", "Release: recovery time, 10 to 1000 ms" },
    { "tooltip.truePeak", "True Peak: adaptive margin for peaks between the samples (dBTP)" },
    { "tooltip.gainReduction", "Gain reduction in dB, scale 0 to -24 dB (click: reset the max readout)" },
    { "tooltip.inputMeter", "Input level (click: reset the clip lamp)" },
    { "tooltip.outputMeter", "Output level (click: reset the clip lamp)" },
};

constexpr EditorLanguage languages[] = {
    { "de", german },
    { "en", english },
};

constexpr const char* tooltipProperty = "veltTooltip";
} // namespace

juce::String EditorLanguage::text (std::string_view key) const
{
    for (const auto& entry : entries)
        if (entry.key == key)
            return juce::String::fromUTF8 (entry.text);

    return juce::String::fromUTF8 (key.data(), (int) key.size());
}

juce::String EditorLanguage::text (std::string_view key, const juce::String& value) const
{
    return text (key).replace ("{}", value);
}

std::span<const EditorLanguage> editorLanguages() noexcept
{
    return languages;
}

const EditorLanguage& editorLanguage (const juce::String& code) noexcept
{
    for (const auto& language : languages)
        if (code == language.code)
            return language;

    return languages[0];
}

void setTooltipText (juce::Component& component, const juce::String& text)
{
    component.getProperties().set (tooltipProperty, text);
}

juce::String tooltipOf (const juce::Component& component)
{
    return component.getProperties()[tooltipProperty].toString();
}

} // namespace velt::gui
