#pragma once

#include "core/processor/ProcessorBase.h"

#include <optional>
#include <vector>

namespace velt::core::lv2
{

/** The parameters the LV2 build offers its host, one input control port each, in port order: every
    parameter but the bypass, whose place the host's own enable port (lv2:enabled) takes. A port's
    symbol is its parameter's id. */
inline std::vector<juce::RangedAudioParameter*> offeredParameters (core::ProcessorBase& processor)
{
    std::vector<juce::RangedAudioParameter*> offered;

    for (auto* parameter : processor.juce::AudioProcessor::getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->paramID != core::ProcessorBase::bypassId)
            offered.push_back (ranged);

    return offered;
}

/** The index of the first control port. JUCE's wrapper numbers its ports first: the audio inputs
    and outputs, then its message input and output, latency, freewheeling and enable ports. */
inline uint32_t firstControlPort (const juce::AudioProcessor& processor)
{
    return (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels() + 5);
}

/** The wrapper's message input and output ports. */
inline uint32_t messageInputPort (const juce::AudioProcessor& processor) { return firstControlPort (processor) - 5; }
inline uint32_t messageOutputPort (const juce::AudioProcessor& processor) { return firstControlPort (processor) - 4; }

/** The value a control port carries for a parameter's current value: plain, switches 0 or 1. */
inline float portValueOf (const juce::RangedAudioParameter& parameter)
{
    const float plain = parameter.convertFrom0to1 (parameter.getValue());
    return parameter.isBoolean() ? (plain >= 0.5f ? 1.0f : 0.0f) : plain;
}

/** A parameter's plain value under a factory preset: the preset's, else the parameter's default;
    nothing for a parameter added after the preset, which the preset leaves as it is. */
inline std::optional<float> presetValueOf (const core::ProcessorBase& processor, const core::FactoryPreset& preset,
                                           const juce::RangedAudioParameter& parameter)
{
    for (const auto& [id, plain] : preset.values)
        if (id == parameter.paramID)
            return plain;

    if (processor.getInfo().findAdded (parameter.paramID) != nullptr)
        return std::nullopt;

    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

/** The key under which a preset of the bundle names the factory preset it is. */
inline juce::String factoryPresetKey (const juce::String& pluginUri) { return pluginUri + "#factoryPreset"; }

} // namespace velt::core::lv2
