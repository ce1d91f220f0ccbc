#pragma once

#include "core/processor/FactoryPreset.h"
#include "core/processor/PluginInfo.h"
#include "core/state/PresetManager.h"
#include "core/state/StateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace velt::gui
{
class TypefaceCache;
}

namespace velt::core
{

class Diagnostics;

/** The audio processor every plug-in of the family derives from.

    It owns the buses and their check, the parameter tree with the appended "bypass" switch, the
    state, and the frame of audio processing: denormal protection, the audio heartbeat, the prepared
    gate, and the split of host blocks into sub-blocks of at most the announced size, handed to the
    derived class through processDsp(). */
class ProcessorBase : public juce::AudioProcessor
{
public:
    using AddedParameters = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

    /** `added`: the parameters of info.addedParameters, which follow the bypass switch so that no
        parameter of an earlier release moves. */
    ProcessorBase (const PluginInfo& info, juce::AudioProcessorValueTreeState::ParameterLayout layout,
                   std::vector<FactoryPreset> factoryPresets, AddedParameters added = {});
    ~ProcessorBase() override;

    //==============================================================================
    const juce::String getName() const override { return info.name; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** A host that bypasses without a bypass parameter: processed like any block, with isBypassed(). */
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }

    // Presets are not host programs. The one program still needs a name: VST3 hosts and the SDK's
    // validator reject a program list with an unnamed entry.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    //==============================================================================
    StateManager& getStateManager() noexcept { return stateManager; }
    juce::AudioProcessorValueTreeState& getParameters() noexcept { return stateManager.getValueTreeState(); }
    const PluginInfo& getInfo() const noexcept { return info; }
    PresetManager& getPresetManager() noexcept { return presetManager; }

    /** Largest number of samples one processDsp() call receives. */
    int getMaxSubBlock() const noexcept { return maxSubBlock; }
    bool isPrepared() const noexcept { return prepared; }

    /** True inside the LV2 wrapper, where the host's enable switch (lv2:enabled) is the only bypass:
        the "bypass" switch is offered to nobody, counts for nothing and is never restored on. */
    bool isBypassTheHosts() const noexcept { return bypassIsTheHosts; }

    /** True while the "bypass" switch is on or the host bypasses the plug-in itself. Audio thread,
        or any thread for what the last block saw. */
    bool isBypassed() const noexcept
    {
        return hostBypassed.load (std::memory_order_relaxed)
               || (! bypassIsTheHosts && bypassParam != nullptr && bypassParam->get());
    }

    /** A figure the plug-in shows that a host can read as well: the LV2 build offers each as an
        output control port after the input controls, in this order (symbol, name, the unit's
        symbol, the port's range). A figure with nothing measured yet, or out of the range, holds
        the range's nearest end, so the minimum doubles as "not measured". */
    struct HostReadout
    {
        juce::String symbol, name, unit;
        float minimum = 0.0f, maximum = 0.0f;
    };

    /** The figures a host can read, the same for every instance; none unless a plug-in has them. */
    virtual std::vector<HostReadout> getHostReadouts() const { return {}; }
    /** The figure at that index now; any non-finite value for "not measured". Any thread, the audio
        thread included: lock-free and allocation-free. */
    virtual float getHostReadoutValue (size_t) const noexcept { return -std::numeric_limits<float>::infinity(); }

    /** The processor that the LV2 wrapper built last on this thread, or null; clears it. The
        plug-in's LV2 entry point takes it right after the wrapper's instantiate, which builds one. */
    static ProcessorBase* takeLastBuiltForLv2() noexcept;

    /** Filled by the first editor, so the shared typefaces live as long as the processor. */
    std::shared_ptr<juce::SharedResourcePointer<gui::TypefaceCache>> typefaceKeepAlive;

    static inline const juce::String bypassId { "bypass" };

    /** The parameters a processor of the family has: its own, then the "bypass" switch. */
    static juce::AudioProcessorValueTreeState::ParameterLayout withBypass (
        juce::AudioProcessorValueTreeState::ParameterLayout layout, AddedParameters added);

protected:
    /** A parameter's raw value (from the tree's getRawParameterValue), or `fallback` while there
        is none or it is not a finite number. Any thread, the audio thread included. */
    static float rawValueOr (const std::atomic<float>* raw, float fallback) noexcept
    {
        if (raw == nullptr)
            return fallback;

        const float value = raw->load (std::memory_order_relaxed);
        return std::isfinite (value) ? value : fallback;
    }

    /** Allocates and resets all processing state; may report latency. Called before prepared. */
    virtual void prepareDsp (double sampleRate, int maxSubBlockSize) = 0;
    /** Processes one sub-block in place on the audio thread; never more than getMaxSubBlock(). */
    virtual void processDsp (juce::AudioBuffer<float>& subBlock) = 0;
    /** Called from releaseResources() after the prepared gate closed. */
    virtual void releaseDsp() {}

private:
    static BusesProperties stereoBuses();
    void processFrame (juce::AudioBuffer<float>& buffer);

    const PluginInfo info;
    StateManager stateManager;
    PresetManager presetManager;
    juce::AudioParameterBool* bypassParam = nullptr;
    const bool bypassIsTheHosts;
    bool prepared = false;
    std::atomic<bool> hostBypassed { false };
    int maxSubBlock = 512;
    /** The process-wide diagnostics, which this processor's registration keeps alive. */
    Diagnostics* diagnostics = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorBase)
};

} // namespace velt::core
