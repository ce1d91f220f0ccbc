#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <span>
#include <string_view>

namespace velt::gui
{

/** One language of the editor: its code (as the language file holds it) and its table of every
    text the editor shows, under keys shared by all languages. A text may hold "{}", which the
    caller replaces with a number. */
struct EditorLanguage
{
    struct Entry
    {
        std::string_view key;
        const char* text; // UTF-8
    };

    const char* code;
    std::span<const Entry> entries;
    /** Where the texts that this table lacks come from: a plug-in's own table of a language lies
        over the shell's table of it. */
    const EditorLanguage* shared = nullptr;

    /** The text under `key`, from this table or the shared one; the key itself when neither has it
        (the tests see that every key is in every table). */
    juce::String text (std::string_view key) const;

    /** The text with its "{}" replaced by `value`. */
    juce::String text (std::string_view key, const juce::String& value) const;

    /** The language's own name for itself, as the menu lists it. */
    juce::String name() const { return text ("language.name"); }
};

/** Every language the editor speaks, with the shell's own texts; the first (German) is the
    default. */
std::span<const EditorLanguage> editorLanguages() noexcept;

/** The language of a code; the default one when the editor has none of that code. */
const EditorLanguage& editorLanguage (const juce::String& code) noexcept;

/** The table of `code` among a plug-in's own tables; an empty table of that code when there is
    none. */
EditorLanguage languageTable (std::span<const EditorLanguage> tables, const char* code) noexcept;

/** Sets the text the editor shows while the mouse rests on `component`. */
void setTooltipText (juce::Component& component, const juce::String& text);

/** The text set with setTooltipText; empty when there is none. */
juce::String tooltipOf (const juce::Component& component);

} // namespace velt::gui
