#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velt::core
{

/** Makes the family's parameters, so that every decibel and time parameter shares one value step,
    one skew rule and one style of value text, and every switch reads back as exactly off or on. */
class ParameterFactory final
{
public:
    ParameterFactory() = delete;

    /** Linear range with a 0.01 step; text with one decimal and the unit, " dB" unless a level
        on another decibel scale names its own ("LUFS", "dBTP"). */
    static std::unique_ptr<juce::AudioParameterFloat> makeDb (const juce::String& id, int versionHint,
                                                              const juce::String& name, float min,
                                                              float max, float defaultValue,
                                                              const juce::String& unit = "dB");

    /** Range with a 0.01 step, skewed so that `centre` sits at the middle of the travel. */
    static std::unique_ptr<juce::AudioParameterFloat> makeMs (const juce::String& id, int versionHint,
                                                              const juce::String& name, float min,
                                                              float max, float defaultValue, float centre);

    /** An on/off switch whose value, as the host reads it, is always exactly 0 or 1: a host may
        set any normalised value, and one in between would otherwise be read back, saved and
        restored as a value the switch never holds. */
    static std::unique_ptr<juce::AudioParameterBool> makeSwitch (const juce::String& id, int versionHint,
                                                                 const juce::String& name, bool defaultValue);

    /** A choice among named values, read by hosts as an integer from 0. */
    static std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, int versionHint,
                                                                   const juce::String& name,
                                                                   const juce::StringArray& choices, int defaultIndex);

    /** The value texts, exposed so that editors can format values the same way. */
    static juce::String dbText (float value, const juce::String& unit = "dB");
    static juce::String msText (float value);
};

} // namespace velt::core
