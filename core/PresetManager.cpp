#include "core/PresetManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace velt::core
{

namespace
{
const juce::String bypassId { "bypass" };
constexpr float changeTolerance = 1.0e-6f;

/** A finite number written as the whole of a text (surrounding blanks allowed), or nothing. */
std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (begin, &end);

    if (end == begin || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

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
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velt Audio")
        .getChildFile (pluginName)
        .getChildFile ("Presets");
}

juce::File PresetManager::fileFor (const juce::String& name) const
{
    const auto legalName = juce::File::createLegalFileName (name);

    // Names made only of characters a file name cannot hold would give a hidden ".veltpreset".
    if (legalName.isEmpty())
        return {};

    // Not getChildFile: it reads a name that starts with "~" as a path in a home folder.
    const auto folder = getPresetFolder (pluginName);
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + legalName + fileExtension);

    // The legal name has no separators, so this holds; it is checked because it must.
    if (file.getParentDirectory() != folder)
        return {};

    return file;
}

bool PresetManager::isFactoryName (const juce::String& name) const
{
    return std::any_of (factoryPresets.begin(), factoryPresets.end(),
                        [&] (const FactoryPreset& preset) { return preset.name == name; });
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
    juce::StringArray names;
    const auto folder = getPresetFolder (pluginName);

    if (! folder.isDirectory())
        return names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + fileExtension))
        if (file.getFileName().endsWith (fileExtension))
            names.add (file.getFileNameWithoutExtension());

    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    return names;
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    auto names = getFactoryPresetNames();
    names.addArray (getUserPresetNames());
    return names;
}

void PresetManager::applyPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    // Where every parameter must end: its default, or the preset's value snapped to its steps.
    std::map<juce::String, float> targets;

    for (auto* each : apvts.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each); parameter != nullptr && parameter->paramID != bypassId)
            targets[parameter->paramID] = parameter->getDefaultValue();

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

void PresetManager::captureLoadedValues()
{
    loadedValues.clear();

    for (auto* each : apvts.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each))
            loadedValues[parameter->paramID] = parameter->getValue();
}

void PresetManager::setCurrentPreset (const juce::String& name)
{
    currentPresetName = name;
    captureLoadedValues();
    sendChangeMessage();
}

bool PresetManager::loadPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets)
    {
        if (preset.name != name)
            continue;

        applyPreset (preset.values);
        setCurrentPreset (name);
        return true;
    }

    const auto file = fileFor (name);

    if (file == juce::File() || ! file.existsAsFile())
        return false;

    // Parsed from text, so that the document cannot pull in other files as external entities.
    const auto xml = juce::XmlDocument::parse (file.loadFileAsString());

    if (xml == nullptr)
        return false;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return false;

    std::vector<std::pair<juce::String, float>> values;

    for (const auto& child : tree)
    {
        const auto id = child.getProperty ("id").toString();

        if (id.isEmpty() || id == bypassId || ! child.hasProperty ("value"))
            continue;

        // Values that are not finite numbers are skipped like missing ones.
        if (const auto value = parseFiniteNumber (child.getProperty ("value").toString()))
            values.emplace_back (id, static_cast<float> (*value));
    }

    applyPreset (values);
    setCurrentPreset (name);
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

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    auto tree = apvts.copyState().createCopy();
    removeEntriesWithId (tree, bypassId);

    const auto xml = tree.createXml();

    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    currentPresetName = name;
    captureLoadedValues();
    sendChangeMessage();
    return true;
}

void PresetManager::deleteUserPreset (const juce::String& name)
{
    if (isFactoryName (name))
        return;

    if (const auto file = fileFor (name); file != juce::File())
        file.deleteFile();

    if (currentPresetName == name)
        currentPresetName = {};

    sendChangeMessage();
}

void PresetManager::stepPreset (int delta)
{
    const auto all = getAllPresetNames();
    const int count = all.size();

    if (count == 0)
        return;

    const int index = all.indexOf (currentPresetName);
    const int target = index >= 0 ? ((index + delta) % count + count) % count : 0;
    loadPreset (all[target]);
}

} // namespace velt::core
