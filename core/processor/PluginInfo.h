#pragma once

#include <juce_core/juce_core.h>

namespace velt::core
{

/** Description of a plug-in of the family, handed to ProcessorBase and kept by value. */
struct PluginInfo
{
    juce::String name;          ///< returned by getName(); names the log, dump and preset folders
    juce::String version;       ///< written to the log and shown in the editor
    int stateVersion = 1;       ///< version of the state chunk this build writes
    bool stereoOnly = false;    ///< true: only stereo layouts; false: mono as well
};

} // namespace velt::core
