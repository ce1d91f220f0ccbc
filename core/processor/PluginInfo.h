#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace velt::core
{

/** Description of a plug-in of the family, handed to ProcessorBase and kept by value. */
struct PluginInfo
{
    juce::String name;          ///< returned by getName(); names the log, dump and preset folders
    juce::String version;       ///< written to the log and shown in the editor
    int stateVersion = 1;       ///< version of the state chunk this build writes
    bool stereoOnly = false;    ///< true: only stereo layouts; false: mono as well

    /** A parameter that a later release added. What was saved before it existed (states, user
        presets, sessions) stands for `valueWhenAbsent` (plain), so that it sounds as it did; a
        factory preset that does not name it leaves it as it is, as it leaves the bypass. */
    struct AddedParameter
    {
        juce::String id;
        float valueWhenAbsent = 0.0f;
    };
    std::vector<AddedParameter> addedParameters;

    /** The value that files without an entry for this parameter stand for, or nothing for a
        parameter of the first release. */
    const AddedParameter* findAdded (const juce::String& id) const noexcept
    {
        for (const auto& added : addedParameters)
            if (added.id == id)
                return &added;
        return nullptr;
    }
};

} // namespace velt::core
