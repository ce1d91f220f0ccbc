/*
 * Loads a VST3 bundle in this process: the constructor registers the one format, load instantiates
 * the first description scan finds, and prepare configures the instance, then runs the message
 * loop so that late reports arrive.
 */
#include "PluginHost.h"

namespace velt::host
{

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::OwnedArray<juce::PluginDescription> PluginHost::scan (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;

    // Format 0 is the VST3 one added in the constructor. A missing bundle leaves the list empty,
    // which load turns into its error.
    if (auto* format = formats.getFormat (0); format != nullptr && bundle.exists())
        format->findAllTypesForFile (found, bundle.getFullPathName());

    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::File& bundle, double sampleRate,
                                                             int blockSize, juce::String& error)
{
    const auto found = scan (bundle);

    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);

    // A reason already given by the format manager is kept.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be created";

    return instance;
}

// Call it on the message thread, which it blocks while dispatching.
void PluginHost::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void PluginHost::prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.enableAllBuses();
    instance.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);

    // The plug-in reports its latency through the host's message thread.
    const int before = instance.getLatencySamples();

    // Ends at the first change, or after 50 rounds of 20 ms: a latency that stays at `before`
    // costs the full second.
    for (int waited = 0; waited < 1000 && instance.getLatencySamples() == before; waited += 20)
        pumpMessages (20);

    pumpMessages (20);
}

} // namespace velt::host
