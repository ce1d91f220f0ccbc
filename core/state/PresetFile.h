#pragma once

#include "core/state/PresetXml.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <utility>
#include <vector>

namespace velt::core
{

/** Where user presets live and how their files read: shared by the preset manager and by tools
    that apply presets to a hosted plug-in. */
class PresetFile final
{
public:
    PresetFile() = delete;

    using Values = std::vector<std::pair<juce::String, float>>;

    /** <application data>/Velt Audio/<plug-in name>/Presets */
    static juce::File folderFor (const juce::String& pluginName);

    /** The file of the user preset with this name in the folder: the listed file of exactly this
        name where there is one (so that every listed preset can be loaded, overwritten and
        deleted), else the name made legal for a file. An empty File when the name holds no
        character a file name can keep. Never a file outside the folder. */
    static juce::File fileFor (const juce::File& folder, const juce::String& name);

    /** The entries of a preset file (see parse). Only a regular file of at most maxFileBytes is
        read; a device, a pipe or anything larger gives nothing, without blocking. */
    static std::optional<Values> read (const juce::File& file);

    /** The (id, plain value) entries of a preset document: the "id" and "value" attributes of the
        document element's children, whatever the elements are called, in document order. Entries
        without an id, for "bypass", or whose value is missing or not a finite float are left out.
        Nothing when PresetXml refuses the text (not UTF-8, not well-formed XML, nested deeper
        than maxDepth, ...). */
    static std::optional<Values> parse (const juce::String& text);

    /** The same for the bytes of a file, which must be UTF-8 (a byte order mark is allowed). */
    static std::optional<Values> parse (const char* data, size_t size);

    /** Writes a tree as a preset document (JUCE's XML text format), with every number written
        with a point whatever the process's locale; false on failure, leaving an older file intact. */
    static bool write (const juce::ValueTree& tree, const juce::File& file);

    /** The names of the preset files in a folder, in natural order (case ignored, numbers by
        value); empty when the folder does not exist. */
    static juce::StringArray namesIn (const juce::File& folder);

    static inline const juce::String extension { ".veltpreset" };
    /** A preset is a few hundred bytes; anything this large is not one. */
    static constexpr juce::int64 maxFileBytes = 1 << 20;
    /** A preset nests two levels; a document that nests deeper than this is refused. */
    static constexpr int maxDepth = PresetXml::maxDepth;
    /** The one parameter presets never hold. */
    static inline const juce::String bypassId { "bypass" };
};

} // namespace velt::core
