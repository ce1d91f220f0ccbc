#pragma once

#include "PluginHost.h"
#include "RenderOptions.h"

#include <functional>
#include <memory>

namespace velt::render
{

/** Runs `function` on the message thread and waits for it; an exception it throws is thrown
    again on the calling thread. JUCE's VST3 hosting creates, configures and prepares plug-ins
    there, while the render threads only process audio. */
void onMessageThread (const std::function<void()>& function);

/** One hosted VeltLimiter for one render thread, used for file after file: loaded with the
    user's settings, prepared and reset on the message thread, processing on the render thread. */
class PluginSession final
{
public:
    /** Loads the bundle and applies the preset and the options. Throws RenderError. */
    explicit PluginSession (const RenderOptions& options);
    ~PluginSession();

    /** Readies the plug-in for a file at this rate, with the settings the user asked for: what
        passes over the last file changed is set back. */
    void beginFile (double sampleRate);

    /** Readies the plug-in for a pass over the file with this input gain and ceiling: the first
        call prepares it, later ones reset it, so that every pass starts from the same state. */
    void beginPass (double gainDb, double ceilingDb);

    juce::AudioPluginInstance& plugin() { return *instance; }
    int latency() const { return latencySamples; }

    double gainDb() const { return currentGainDb; }
    double ceilingDb() const { return currentCeilingDb; }
    /** The range the plug-in allows for input gain and ceiling. */
    juce::Range<double> gainRange() const { return gainLimits; }
    juce::Range<double> ceilingRange() const { return ceilingLimits; }

    /** "gain 8.0 dB, ceiling -0.3 dB, release 60 ms, true peak On", as the plug-in writes its values. */
    juce::String settings();

    /** The bundle used when none is named: the one the build made while the program runs from
        its build folder, else the installed one. */
    static juce::File defaultBundle();

private:
    void applySettings (const RenderOptions& options);

    std::unique_ptr<host::PluginHost> host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate = 0.0;
    int blockSize;
    double userGainDb = 0.0, userCeilingDb = 0.0;
    bool prepared = false;
    int latencySamples = 0;
    double currentGainDb = 0.0, currentCeilingDb = 0.0;
    juce::Range<double> gainLimits, ceilingLimits;
};

} // namespace velt::render
