#pragma once

#include "core/processor/FactoryPreset.h"
#include "core/processor/PluginInfo.h"
#include "core/state/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace velt::core
{

/** The preset library of one processor: factory presets compiled in, user presets as XML files in
    the user's application-data folder, the current preset and the values it was loaded with.
    Every operation runs on the message thread; a change message follows every successful load and
    save and every delete. Nothing here ever touches a file outside the preset folder. */
class PresetManager : public juce::ChangeBroadcaster
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& apvts, juce::String pluginName,
                   std::vector<FactoryPreset> factoryPresets);
    ~PresetManager() override = default;

    /** <application data>/Velt Audio/<plug-in name>/Presets */
    static juce::File getPresetFolder (const juce::String& pluginName);

    juce::StringArray getFactoryPresetNames() const;
    const std::vector<FactoryPreset>& getFactoryPresets() const noexcept { return factoryPresets; }
    /** The user preset files' names in natural order (case ignored, numbers by value). */
    juce::StringArray getUserPresetNames() const;
    /** Factory names, then user names; a name in both lists appears twice. */
    juce::StringArray getAllPresetNames() const;

    /** Loads a factory preset by exact name, else the user preset; false when nothing was loaded,
        in which case nothing changed. */
    bool loadPreset (const juce::String& name);
    /** Loads the user preset of that name, also one whose file carries a factory preset's name;
        false when nothing was loaded, in which case nothing changed. */
    bool loadUserPreset (const juce::String& name);
    /** Writes the live parameters (without bypass) as a user preset; false on failure, and for a
        name whose file would be listed under a factory preset's name (see isFactoryName). */
    bool saveUserPreset (const juce::String& name);
    /** Deletes the user preset of that name, also one whose file carries a factory preset's name;
        a factory name without such a file changes nothing and sends no message. */
    void deleteUserPreset (const juce::String& name);
    /** Loads the preset delta places further in the combined list, wrapping at both ends. */
    void stepPreset (int delta);

    /** True for a factory preset's name, and for a name that a saved file would be listed under as
        one (characters a file name cannot hold are left out of it). A user file of such a name could
        be told from the factory preset only by its place in the list, so saving refuses it. */
    bool isFactoryName (const juce::String& name) const;

    /** Makes a factory preset whose values were set elsewhere the current one, with the values it
        set (`valuesOf` right after setting them), and applies nothing: a change made after those
        values were set stays. Message thread. */
    void noteFactoryPresetApplied (const juce::String& name, std::map<juce::String, float> valuesSet);

    /** Parameter id to normalised value, for every parameter of the processor. Any thread. */
    static std::map<juce::String, float> valuesOf (const juce::AudioProcessor& processor);

    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }
    /** Whether the current preset is one of the user's files (a factory name may be both). */
    bool isCurrentPresetTheUsers() const noexcept { return currentIsUsers; }
    /** Parameter id to normalised value, as they were right after the last load or save. */
    const std::map<juce::String, float>& getLoadedValues() const noexcept { return loadedValues; }

private:
    /** The file a user preset of this name lives in, or an empty File when the name gives none. */
    juce::File fileFor (const juce::String& name) const;
    bool isFactoryPreset (const juce::String& name) const;

    /** Every parameter but bypass to its default, or to the preset's plain value where it names
        one; parameters already there are left alone. A parameter added after the preset was made
        (PluginInfo::addedParameters) that it does not name: a factory preset leaves it as it is, a
        user preset sets it to the value that files without it stand for. */
    void applyPreset (const std::vector<std::pair<juce::String, float>>& values, bool factory);

public:
    /** Parameters added by later releases, for presets saved before them. */
    void setAddedParameters (std::vector<PluginInfo::AddedParameter> added) { addedParameters = std::move (added); }

private:
    void setCurrentPreset (const juce::String& name, bool users);
    void captureLoadedValues();
    static void removeEntriesWithId (juce::ValueTree& tree, const juce::String& id);

    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
    std::vector<FactoryPreset> factoryPresets;
    juce::String currentPresetName;
    bool currentIsUsers = false;
    std::map<juce::String, float> loadedValues;
    std::vector<PluginInfo::AddedParameter> addedParameters;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace velt::core
