#pragma once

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

    /** The file of the user preset with this name in the folder, or an empty File when the name
        holds no character a file name can keep. Never a file outside the folder. */
    static juce::File fileFor (const juce::File& folder, const juce::String& name);

    /** The (id, plain value) entries of a preset file, in document order. Entries without an id,
        for "bypass", or whose value is missing or not a finite number are left out. Nothing when
        the file cannot be read as XML. */
    static std::optional<Values> read (const juce::File& file);

    /** The names of the preset files in a folder, in natural order (case ignored, numbers by
        value); empty when the folder does not exist. */
    static juce::StringArray namesIn (const juce::File& folder);

    static inline const juce::String extension { ".veltpreset" };
    /** The one parameter presets never hold. */
    static inline const juce::String bypassId { "bypass" };
};

} // namespace velt::core
