#include "ParameterIds.h"
#include "Processor.h"
#include "core/processor/ParameterFactory.h"

namespace velt::plugins::veltlimiter
{

juce::AudioProcessorValueTreeState::ParameterLayout Processor::makeParameterLayout()
{
    using core::ParameterFactory;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (ParameterFactory::makeDb (ids::inGain, 1, "Gain", 0.0f, 24.0f, defaultInGainDb));
    layout.add (ParameterFactory::makeDb (ids::ceiling, 1, "Ceiling", -24.0f, -0.1f, defaultCeilingDb));
    layout.add (ParameterFactory::makeMs (ids::release, 1, "Release", 10.0f, 1000.0f, defaultReleaseMs, 120.0f));
    layout.add (ParameterFactory::makeSwitch (ids::truePeak, 1, "True Peak", defaultTruePeak));
    return layout;
}

core::ProcessorBase::AddedParameters Processor::makeAddedParameters()
{
    core::ProcessorBase::AddedParameters added;
    added.push_back (core::ParameterFactory::makeChoice (ids::truePeakMode, 2, "True Peak Mode", { "Estimate", "Oversampled" },
                                                         static_cast<int> (defaultTruePeakMode)));
    return added;
}

} // namespace velt::plugins::veltlimiter
