#include "ParameterIds.h"
#include "Processor.h"
#include "core/processor/ParameterFactory.h"

namespace velt::plugins::veltmeter
{

juce::AudioProcessorValueTreeState::ParameterLayout Processor::makeParameterLayout()
{
    using core::ParameterFactory;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (ParameterFactory::makeDb (ids::targetLoudness, 1, "Target Loudness", -36.0f, -5.0f, defaultTargetLufs, "LUFS"));
    layout.add (ParameterFactory::makeDb (ids::truePeakLimit, 1, "True Peak Limit", -9.0f, 0.0f, defaultTruePeakLimitDb, "dBTP"));
    return layout;
}

} // namespace velt::plugins::veltmeter
