// Host state chunks: any bytes a host hands back must be refused or restored without a crash, a
// hang or an allocation out of proportion to their size, and must leave valid parameter values.
#include "BareProcessor.h"
#include "Processor.h"
#include "core/state/StateManager.h"

#include <cmath>
#include <cstdlib>

namespace
{
using velt::plugins::veltlimiter::Processor;

/** The limiter's parameters and state version in a state manager, without the processor's DSP,
    editor and diagnostics, which play no part in reading a chunk. */
class ChunkProcessor final : public velt::test::BareProcessor
{
public:
    ChunkProcessor() : state (Processor::stateVersion, *this, velt::core::ProcessorBase::withBypass (Processor::makeParameterLayout(), Processor::makeAddedParameters())) {}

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
