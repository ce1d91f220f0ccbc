#pragma once

#include "core/processor/ProcessorBase.h"

namespace velt::core::lv2
{

/** Adds what JUCE's Turtle generator does not write to the bundle folder it has just written:
    - in dsp.ttl, an input control port for every offered parameter (range, default, unit; switches
      lv2:toggled), numbered after the wrapper's ports, then an output control port for every
      figure a host can read (ProcessorBase::getHostReadouts);
    - presets.ttl, every factory preset as an LV2 preset with its port values and its name in its
      state, and an entry for each in manifest.ttl.
    Numbers are written locale-independently. Returns an error text, empty on success. */
juce::String writeTurtleAdditions (core::ProcessorBase& processor, const juce::String& pluginUri, const juce::File& bundle);

/** The URI of a factory preset in the bundle: the plug-in's URI, "#preset-" and the name in lower
    case with every run of other characters than letters and digits turned into one "-". */
juce::String presetUri (const juce::String& pluginUri, const juce::String& presetName);

} // namespace velt::core::lv2
