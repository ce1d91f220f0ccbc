#include "gui/text/EditorLanguage.h"

namespace velt::gui
{

namespace
{
using Entry = EditorLanguage::Entry;

// The shell's own texts (menus, presets, text editing, the bottom bar); a plug-in's editor brings
// the texts of its controls in a table of its own. UTF-8: both embedded typefaces carry the German
// letters.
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
    { "tooltip.bypass", "Bypass: Signal unbearbeitet durchlassen" },
    { "tooltip.delta", "Delta: nur den bearbeiteten Anteil hören" },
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
    { "tooltip.bypass", "Bypass: let the signal through unprocessed" },
    { "tooltip.delta", "Delta: hear only what the processing changes" },
};

constexpr EditorLanguage languages[] = {
    { "de", german },
    { "en", english },
};

constexpr const char* tooltipProperty = "veltTooltip";
} // namespace

juce::String EditorLanguage::text (std::string_view key) const
{
    for (const auto* table = this; table != nullptr; table = table->shared)
        for (const auto& entry : table->entries)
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

EditorLanguage languageTable (std::span<const EditorLanguage> tables, const char* code) noexcept
{
    for (const auto& table : tables)
        if (std::string_view (table.code) == code)
            return table;

    return { code, {} };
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
