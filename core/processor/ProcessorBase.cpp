#include "core/processor/ProcessorBase.h"

#include "core/diagnostics/Diagnostics.h"
#include "core/processor/MessageThreadSleeper.h"
#include "core/processor/ParameterFactory.h"

#include <mutex>
#include <utility>

namespace velt::core
{

namespace
{
thread_local ProcessorBase* lastBuiltForLv2 = nullptr;

/** Inside a plug-in binary, the processors keep one MessageThreadSleeper alive between them. */
class SleeperUsers
{
public:
    static bool wanted (juce::AudioProcessor::WrapperType type) noexcept
    {
        return type == juce::AudioProcessor::wrapperType_VST3 || type == juce::AudioProcessor::wrapperType_LV2;
    }

    static void add()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (users++ == 0)
            sleeper = std::make_unique<MessageThreadSleeper>();
    }

    static void remove()
    {
        std::unique_ptr<MessageThreadSleeper> last;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (--users == 0)
                last = std::move (sleeper);
        }
    }

private:
    static inline std::mutex mutex;
    static inline int users = 0;
    static inline std::unique_ptr<MessageThreadSleeper> sleeper;
};
} // namespace

ProcessorBase* ProcessorBase::takeLastBuiltForLv2() noexcept
{
    return std::exchange (lastBuiltForLv2, nullptr);
}

juce::AudioProcessor::BusesProperties ProcessorBase::stereoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

juce::AudioProcessorValueTreeState::ParameterLayout ProcessorBase::withBypass (
    juce::AudioProcessorValueTreeState::ParameterLayout layout, AddedParameters added)
{
    layout.add (ParameterFactory::makeSwitch (bypassId, 1, "Bypass", false));
    layout.add (added.begin(), added.end());
    return layout;
}

ProcessorBase::ProcessorBase (const PluginInfo& pluginInfo,
                              juce::AudioProcessorValueTreeState::ParameterLayout layout,
                              std::vector<FactoryPreset> presets, AddedParameters added)
    : juce::AudioProcessor (stereoBuses()),
      info (pluginInfo),
      stateManager (pluginInfo.stateVersion, *this, withBypass (std::move (layout), std::move (added))),
      presetManager (stateManager.getValueTreeState(), pluginInfo.name, std::move (presets)),
      bypassParam (dynamic_cast<juce::AudioParameterBool*> (getParameters().getParameter (bypassId))),
      bypassIsTheHosts (wrapperType == wrapperType_LV2)
{
    // A state saved with the switch on (by another build, or before the host took the bypass over)
    // would bypass the audio with nothing in the host or the editor to show it or turn it off.
    if (bypassIsTheHosts)
    {
        stateManager.keepAtDefaultOnRestore (bypassId);
        lastBuiltForLv2 = this;
    }

    for (const auto& parameter : info.addedParameters)
        stateManager.setValueWhenAbsent (parameter.id, parameter.valueWhenAbsent);

    presetManager.setAddedParameters (info.addedParameters);

    if (SleeperUsers::wanted (wrapperType))
        SleeperUsers::add();

    diagnostics = &Diagnostics::registerProcessor (info.name);
    diagnostics->log ("processor CTOR %s v%s", info.name.toRawUTF8(), info.version.toRawUTF8());
}

ProcessorBase::~ProcessorBase()
{
    diagnostics->log ("processor DTOR %s", info.name.toRawUTF8());

    if (lastBuiltForLv2 == this)
        lastBuiltForLv2 = nullptr;

    // The last processor of the process deletes the diagnostics object.
    diagnostics = nullptr;
    Diagnostics::unregisterProcessor();
    typefaceKeepAlive.reset();

    if (SleeperUsers::wanted (wrapperType))
        SleeperUsers::remove();
}

void ProcessorBase::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    diagnostics->log ("prepareToPlay sr=%.0f block=%d", sampleRate, maximumExpectedSamplesPerBlock);

    maxSubBlock = maximumExpectedSamplesPerBlock >= 2 ? maximumExpectedSamplesPerBlock : 1;
    prepareDsp (sampleRate, maxSubBlock);
    prepared = true;
}

void ProcessorBase::releaseResources()
{
    prepared = false;
    releaseDsp();
}

juce::AudioProcessorParameter* ProcessorBase::getBypassParameter() const
{
    // JUCE 7.0.5's LV2 wrapper writes the host's enable port into the bypass parameter before every
    // block, which leaves the parameter dead for the host and the editor alike. Without one, it calls
    // processBlockBypassed() while the host bypasses, which crossfades just the same.
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParam;
}

void ProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypassed.store (false, std::memory_order_relaxed);
    processFrame (buffer);
}

void ProcessorBase::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypassed.store (true, std::memory_order_relaxed);
    processFrame (buffer);
}

void ProcessorBase::processFrame (juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedNoDenormals noDenormals;
    diagnostics->beatAudio();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (! prepared || numChannels == 0 || numSamples == 0)
        return;

    if (numSamples <= maxSubBlock)
    {
        processDsp (buffer);
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int offset = 0; offset < numSamples; offset += maxSubBlock)
    {
        juce::AudioBuffer<float> subBlock (channels, numChannels, offset, juce::jmin (maxSubBlock, numSamples - offset));
        processDsp (subBlock);
    }
}

bool ProcessorBase::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();

    if (in != out || in.isDisabled())
        return false;

    return in == juce::AudioChannelSet::stereo() || (! info.stereoOnly && in == juce::AudioChannelSet::mono());
}

void ProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    stateManager.getState (destData);
}

void ProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    stateManager.setState (data, sizeInBytes);
}

} // namespace velt::core
