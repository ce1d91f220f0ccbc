// Host state chunks: any bytes a host hands back must be refused or restored without a crash, a
// hang or an allocation out of proportion to their size, and must leave valid parameter values.
#include "BareProcessor.h"
#include "core/processor/ParameterFactory.h"
#include "core/state/StateManager.h"

#include <cmath>
#include <cstdlib>

namespace
{
/** A bare processor that owns a state manager with the family's kinds of parameters. */
class ChunkProcessor final : public velt::test::BareProcessor
{
public:
    ChunkProcessor() : state (2, *this, makeLayout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        using velt::core::ParameterFactory;
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (ParameterFactory::makeDb ("inGain", 1, "Gain", 0.0f, 24.0f, 0.0f));
        layout.add (ParameterFactory::makeDb ("ceiling", 1, "Ceiling", -24.0f, -0.1f, -1.0f));
        layout.add (ParameterFactory::makeMs ("release", 1, "Release", 10.0f, 1000.0f, 100.0f, 120.0f));
        layout.add (ParameterFactory::makeSwitch ("truePeak", 1, "True Peak", true));
        layout.add (ParameterFactory::makeSwitch ("bypass", 1, "Bypass", false));
        return layout;
    }

    void getStateInformation (juce::MemoryBlock& dest) override { state.getState (dest); }
    void setStateInformation (const void* data, int size) override { state.setState (data, size); }

    velt::core::StateManager state;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    ChunkProcessor processor;
    processor.setStateInformation (data, static_cast<int> (size));

    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();

        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            std::abort();
    }

    // Whatever was restored is saved as a chunk that a new instance restores to the same values,
    // as a project reopened in a new session.
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    ChunkProcessor reopened;
    reopened.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    for (int i = 0; i < processor.getParameters().size(); ++i)
        if (reopened.getParameters()[i]->getValue() != processor.getParameters()[i]->getValue())
            std::abort();

    return 0;
}
