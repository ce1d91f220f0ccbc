#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velt::host
{

/** Loads a VST3 bundle the way a host does: scans it, instantiates its first plug-in and waits,
    pumping the message loop, for what the plug-in announces asynchronously. */
class PluginHost final
{
public:
    PluginHost();

    /** The plug-ins the bundle declares; empty when it cannot be read. */
    juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

    /** A new instance of the bundle's first plug-in, or null with the reason in `error`. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

    /** Lets queued messages (such as a latency change) reach the host side. */
    static void pumpMessages (int milliseconds);

    /** Prepares the instance with a stereo layout and waits until its reported latency settles. */
    static void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

private:
    juce::AudioPluginFormatManager formats;
};

} // namespace velt::host
