#include "core/state/StateManager.h"

#include "core/state/NumberText.h"
#include "core/state/ValueTreeStreamCheck.h"

#include <cmath>
#include <optional>

namespace velt::core
{

namespace
{
/** An entry's id as text; a value of another kind names no parameter. */
juce::String idOf (const juce::ValueTree& entry, const juce::Identifier& idProperty)
{
    const auto& id = entry.getProperty (idProperty);
    return id.isString() ? id.toString() : juce::String();
}

/** Removes the numbers that are not finite from a tree and its children. JUCE writes a NaN as text
    through a conversion to int that is undefined, and it does so for every id it looks up. */
void removeNonFiniteNumbers (juce::ValueTree tree)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i);

        if (const auto& value = tree.getProperty (name); value.isDouble() && ! std::isfinite (static_cast<double> (value)))
            tree.removeProperty (name, nullptr);
    }

    for (auto child : tree)
        removeNonFiniteNumbers (child);
}
} // namespace

StateManager::StateManager (int version, juce::AudioProcessor& processor,
                            juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : stateVersion (version), apvts (processor, &undoManager, stateType, std::move (layout))
{
    // JUCE creates the parameter children in the order of its id lookup table; put them in the
    // order the host sees the parameters, which is the order chunks and preset files list them.
    int position = 0;

    for (auto* parameter : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const int index = apvts.state.indexOf (apvts.state.getChildWithProperty ("id", ranged->paramID));

            if (index >= 0)
                apvts.state.moveChild (index, position++, nullptr);
        }
    }
}

void StateManager::upgradeState (juce::ValueTree&, int)
{
}

juce::ValueTree StateManager::copyLiveState (juce::AudioProcessorValueTreeState& tree)
{
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };
    auto copy = tree.copyState().createCopy();

    for (auto child : copy)
    {
        const auto* raw = tree.getRawParameterValue (child.getProperty (idProperty).toString());

        // Compared as the processor reads them: an entry restored with more digits than a float
        // holds keeps them.
        if (raw != nullptr && static_cast<float> (child.getProperty (valueProperty)) != raw->load())
            child.setProperty (valueProperty, static_cast<double> (raw->load()), nullptr);
    }

    return copy;
}

void StateManager::getState (juce::MemoryBlock& dest)
{
    auto copy = copyLiveState (apvts);
    copy.setProperty (stateVersionProperty, stateVersion, nullptr);
    copy.setProperty (editorScaleProperty, static_cast<double> (editorScale.load()), nullptr);

    juce::MemoryOutputStream out (dest, false);
    copy.writeToStream (out);
}

void StateManager::setState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1
        || ! ValueTreeStreamCheck::isReadable (data, static_cast<std::size_t> (sizeInBytes)))
        return;

    juce::MemoryInputStream in (data, static_cast<std::size_t> (sizeInBytes), false);
    auto tree = juce::ValueTree::readFromStream (in);

    if (! tree.isValid() || ! tree.hasType (stateType))
        return;

    // Read as a number first: JUCE converts a double beyond int's range to int without a check.
    const double storedVersion = tree.getProperty (stateVersionProperty, 1);
    const int version = std::isfinite (storedVersion) && std::abs (storedVersion) < 1.0e9 ? static_cast<int> (storedVersion) : 1;

    if (version < stateVersion)
        upgradeState (tree, version);

    editorScale.store (static_cast<float> (static_cast<double> (tree.getProperty (editorScaleProperty, 1.0))));
    apvts.replaceState (withOneEntryPerParameter (tree));
}

juce::ValueTree StateManager::withOneEntryPerParameter (const juce::ValueTree& restored) const
{
    static const juce::Identifier paramType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    juce::ValueTree clean (stateType);
    clean.copyPropertiesFrom (restored, nullptr);
    juce::StringArray known;

    for (auto* each : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);

        if (parameter == nullptr)
            continue;

        known.add (parameter->paramID);
        juce::ValueTree entry (paramType);
        entry.setProperty (idProperty, parameter->paramID, nullptr);

        if (parameter->paramID == keptAtDefault)
        {
            const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
            entry.setProperty (valueProperty, static_cast<double> (defaultValue), nullptr);
            clean.appendChild (entry, nullptr);
            continue;
        }

        bool named = false;

        for (const auto& child : restored)
        {
            if (! child.hasType (paramType) || idOf (child, idProperty) != parameter->paramID)
                continue;

            named = true;
            const auto& value = child.getProperty (valueProperty);
            std::optional<double> number;

            if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
                number = static_cast<double> (value);
            else if (value.isString())
                number = NumberText::parseFinite (value.toString());

            if (number && std::isfinite (*number))
                entry.setProperty (valueProperty, *number, nullptr);

            break;
        }

        // A state saved before the parameter existed stands for the value it was made with.
        if (const auto absent = valuesWhenAbsent.find (parameter->paramID); ! named && absent != valuesWhenAbsent.end())
            entry.setProperty (valueProperty, static_cast<double> (absent->second), nullptr);

        clean.appendChild (entry, nullptr);
    }

    // Entries of parameters this build does not have are kept for a later build to read, which
    // reads the first entry of an id, as this one does. They travel with every save, A/B switch and
    // preset, so only so many are kept.
    juce::StringArray unknown;

    for (const auto& child : restored)
    {
        if (unknown.size() >= maxUnknownEntries)
            break;

        const auto id = idOf (child, idProperty);

        if (child.hasType (paramType) && id.isNotEmpty() && ! known.contains (id) && ! unknown.contains (id))
        {
            unknown.add (id);
            clean.appendChild (child.createCopy(), nullptr);
        }
    }

    // Entries of unknown parameters and the root's properties are kept as restored, but for
    // numbers that no state can hold.
    removeNonFiniteNumbers (clean);
    return clean;
}

juce::RangedAudioParameter& StateManager::getParameterOrPlaceholder (const juce::String& id)
{
    if (auto* parameter = apvts.getParameter (id))
        return *parameter;

    if (placeholder == nullptr)
        placeholder = std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { placeholderId, 1 }, "Missing", juce::NormalisableRange<float> { 0.0f, 1.0f, 0.0f, 1.0f },
            0.0f);

    return *placeholder;
}

void StateManager::beginUndoTransaction()
{
    undoManager.beginNewTransaction();
}

void StateManager::storeAbSlot (int slot)
{
    abSlots[static_cast<size_t> (clampSlot (slot))] = copyLiveState (apvts);
}

const juce::ValueTree& StateManager::getAbSlot (int slot) const
{
    return abSlots[static_cast<size_t> (clampSlot (slot))];
}

} // namespace velt::core
