#include "core/state/PresetManager.h"

#include "core/state/StateManager.h"

#include <algorithm>
#include <cmath>

namespace velt::core
{

namespace
{
const juce::String& bypassId = PresetFile::bypassId;
constexpr float changeTolerance = 1.0e-6f;

void setNotifyingHost (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, juce::String name,
                              std::vector<FactoryPreset> presets)
    : apvts (tree), pluginName (std::move (name)), factoryPresets (std::move (presets))
{
    captureLoadedValues();
}

juce::File PresetManager::getPresetFolder (const juce::String& pluginName)
{
    return PresetFile::folderFor (pluginName);
}

juce::File PresetManager::fileFor (const juce::String& name) const
{
    return PresetFile::fileFor (getPresetFolder (pluginName), name);
}

bool PresetManager::isFactoryPreset (const juce::String& name) const
{
    return std::any_of (factoryPresets.begin(), factoryPresets.end(),
                        [&] (const FactoryPreset& preset) { return preset.name == name; });
}

bool PresetManager::isFactoryName (const juce::String& name) const
{
    if (isFactoryPreset (name))
        return true;

    const auto file = fileFor (name);
    return file != juce::File() && isFactoryPreset (file.getFileNameWithoutExtension());
}

juce::StringArray PresetManager::getFactoryPresetNames() const
{
    juce::StringArray names;

    for (const auto& preset : factoryPresets)
        names.add (preset.name);

    return names;
}

juce::StringArray PresetManager::getUserPresetNames() const
{
    return PresetFile::namesIn (getPresetFolder (pluginName));
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    auto names = getFactoryPresetNames();
    names.addArray (getUserPresetNames());
    return names;
}

void PresetManager::applyPreset (const std::vector<std::pair<juce::String, float>>& values, bool factory)
{
    // Where every parameter must end: its default, or the preset's value snapped to its steps.
    std::map<juce::String, float> targets;

    for (auto* each : apvts.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each); parameter != nullptr && parameter->paramID != bypassId)
            targets[parameter->paramID] = parameter->getDefaultValue();

    for (const auto& added : addedParameters)
    {
        if (auto* parameter = apvts.getParameter (added.id))
        {
            if (factory)
                targets.erase (added.id);
            else
                targets[added.id] = parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (added.valueWhenAbsent));
        }
    }

    for (const auto& [id, plainValue] : values)
    {
        if (auto* parameter = apvts.getParameter (id); parameter != nullptr && id != bypassId)
        {
            const auto& range = parameter->getNormalisableRange();
            targets[id] = range.convertTo0to1 (range.snapToLegalValue (plainValue));
        }
    }

    // Only parameters whose value changes are set, so reloading a preset tells the host nothing.
    for (auto* each : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);

        if (parameter == nullptr)
            continue;

        if (const auto target = targets.find (parameter->paramID);
            target != targets.end() && std::abs (parameter->getValue() - target->second) > changeTolerance)
            setNotifyingHost (*parameter, target->second);
    }
}

std::map<juce::String, float> PresetManager::valuesOf (const juce::AudioProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* each : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each))
            values[parameter->paramID] = parameter->getValue();

    return values;
}

void PresetManager::captureLoadedValues()
{
    loadedValues = valuesOf (apvts.processor);
}

void PresetManager::noteFactoryPresetApplied (const juce::String& name, std::map<juce::String, float> valuesSet)
{
    currentPresetName = name;
    currentIsUsers = false;
    loadedValues = std::move (valuesSet);
    sendChangeMessage();
}

void PresetManager::setCurrentPreset (const juce::String& name, bool users)
{
    currentPresetName = name;
    currentIsUsers = users;
    captureLoadedValues();
    sendChangeMessage();
}

bool PresetManager::loadPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets)
    {
        if (preset.name != name)
            continue;

        applyPreset (preset.values, true);
        setCurrentPreset (name, false);
        return true;
    }

    return loadUserPreset (name);
}

bool PresetManager::loadUserPreset (const juce::String& name)
{
    const auto values = PresetFile::read (fileFor (name));

    if (! values)
        return false;

    applyPreset (*values, false);
    setCurrentPreset (name, true);
    return true;
}

void PresetManager::removeEntriesWithId (juce::ValueTree& tree, const juce::String& id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).getProperty ("id").toString() == id)
            tree.removeChild (i, nullptr);
}

bool PresetManager::saveUserPreset (const juce::String& name)
{
    const auto file = fileFor (name);

    if (file == juce::File() || isFactoryName (name) || ! file.getParentDirectory().createDirectory())
        return false;

    auto tree = StateManager::copyLiveState (apvts);
    removeEntriesWithId (tree, bypassId);

    if (! PresetFile::write (tree, file))
        return false;

    setCurrentPreset (name, true);
    return true;
}

void PresetManager::deleteUserPreset (const juce::String& name)
{
    const auto file = fileFor (name);

    // Factory presets cannot be deleted; only a file of the user's own under such a name can.
    if (isFactoryPreset (name) && ! file.existsAsFile())
        return;

    if (file != juce::File())
        file.deleteFile();

    if (currentIsUsers && currentPresetName == name)
        currentPresetName = {};

    sendChangeMessage();
}

void PresetManager::stepPreset (int delta)
{
    const auto factoryNames = getFactoryPresetNames();
    const auto userNames = getUserPresetNames();
    const int factoryCount = factoryNames.size();
    const int count = factoryCount + userNames.size();

    if (count == 0)
        return;

    // A user file may carry a factory preset's name; the current preset is found in its own list.
    const int userIndex = userNames.indexOf (currentPresetName);
    const int index = currentIsUsers ? (userIndex >= 0 ? factoryCount + userIndex : -1)
                                     : factoryNames.indexOf (currentPresetName);
    const int target = index >= 0 ? ((index + delta) % count + count) % count : 0;

    if (target < factoryCount)
        loadPreset (factoryNames[target]);
    else
        loadUserPreset (userNames[target - factoryCount]);
}

} // namespace velt::core
