// The built VeltMeter.vst3, loaded through JUCE's VST3 hosting exactly as a host loads it, alone and
// next to the limiter in one process.
#include "HostTestSupport.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using velt::host::PluginHost;
using velt::test::Loaded;
using velt::test::meterBundle;
using velt::test::occurrences;
using velt::test::sameBits;

namespace
{
// The seed fixes the sequence, so equal arguments give equal buffers. In every 4800 samples the
// first half peaks at up to 1.8, above full scale, and the second at up to 0.18, so a limiter has
// to both work and recover, and a meter has to pass values beyond 1 unchanged.
juce::AudioBuffer<float> noise (int samples, int seed)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 1.8f * (random.nextFloat() * 2.0f - 1.0f) * (i % 4800 < 2400 ? 1.0f : 0.1f));
    return buffer;
}

// Processes the buffer in place, in consecutive blocks no longer than the size given to prepare.
// The last block takes what is left: 44100 samples in blocks of 256 end with one of 68.
void runInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The view refers to the buffer's own samples, so what processBlock writes replaces the
        // input there. A caller that compares the two has to copy the input first.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (blockSize, buffer.getNumSamples() - start));
        instance.processBlock (view, midi);
    }
}

/** A plug-in's diagnostic logs of this process: its log file for this process id. */
juce::Array<juce::File> logsOf (const juce::String& plugin)
{
    // The pattern has no wildcard, so the result holds one file at most, and none if the plug-in
    // has written no log in this process.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velt Audio/diag")
        .findChildFiles (juce::File::findFiles, false, plugin + "-" + juce::String (::getpid()) + ".log");
}

} // namespace

TEST (VeltMeterVst3, TheScanFindsOneAnalyzerWithOurIdentity)
{
    PluginHost host;
    const auto found = host.scan (meterBundle);

    ASSERT_EQ (found.size(), 1) << meterBundle.getFullPathName();
    const auto& description = *found.getFirst();
    EXPECT_EQ (description.name, "VeltMeter");
    EXPECT_EQ (description.manufacturerName, VELT_PLUGIN_VENDOR);
    EXPECT_EQ (description.version, VELT_PLUGIN_VERSION);
    EXPECT_EQ (description.category, "Fx|Analyzer");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (VeltMeterVst3, TheHostSeesTargetTruePeakLimitAndBypass)
{
    Loaded loaded (48000.0, 512, meterBundle);
    ASSERT_NE (loaded.instance, nullptr);
    const auto& parameters = loaded.instance->getParameters();
    ASSERT_EQ (parameters.size(), 3);

    // A new instance's defaults, in the order the host indexes them; the state test below relies
    // on that order for indices 0 and 1.
    const std::pair<const char*, const char*> expected[] = { { "Target Loudness", "-14.0 LUFS" }, { "True Peak Limit", "-1.0 dBTP" }, { "Bypass", "Off" } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (64), juce::String (expected[i].first));
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), juce::String (expected[i].second));
    }
    EXPECT_EQ (loaded.instance->getBypassParameter(), parameters[2]);
}

TEST (VeltMeterVst3, NoLatencyAndTheAudioPassesBitForBitBypassedOrNot)
{
    for (const bool bypass : { false, true })
    {
        Loaded loaded (44100.0, 256, meterBundle);
        ASSERT_NE (loaded.instance, nullptr);
        PluginHost::prepare (*loaded.instance, 44100.0, 256);
        EXPECT_EQ (loaded.instance->getLatencySamples(), 0);
        loaded.instance->getBypassParameter()->setValueNotifyingHost (bypass ? 1.0f : 0.0f);

        const auto input = noise (44100, 4);
        auto output = input;
        runInBlocks (*loaded.instance, output, 256);
        // The comparison starts at the first sample, right after the switch is set, so even a
        // short fade or a delay of one sample would fail here.
        EXPECT_TRUE (sameBits (input, output)) << "bypass " << bypass;
    }
}

TEST (VeltMeterVst3, StateSavedFromOneInstanceRestoresInAnother)
{
    Loaded first (48000.0, 512, meterBundle);
    ASSERT_NE (first.instance, nullptr);
    auto& parameters = first.instance->getParameters();
    // Both values differ from the defaults of -14.0 and -1.0, so the second instance can show them
    // only if the state carried them over.
    parameters[0]->setValueNotifyingHost (parameters[0]->getValueForText ("-23.0 LUFS"));
    parameters[1]->setValueNotifyingHost (parameters[1]->getValueForText ("-2.0 dBTP"));

    juce::MemoryBlock state;
    first.instance->getStateInformation (state);

    Loaded second (48000.0, 512, meterBundle);
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (state.getData(), (int) state.getSize());
    PluginHost::pumpMessages (50);

    EXPECT_EQ (second.instance->getParameters()[0]->getCurrentValueAsText(), "-23.0 LUFS");
    EXPECT_EQ (second.instance->getParameters()[1]->getCurrentValueAsText(), "-2.0 dBTP");
}

TEST (VeltMeterVst3, TwoMetersAndTwoLimitersRunAndCloseTogetherInOneProcess)
{
    // Each plug-in binary keeps one diagnostic log per process and one typeface cache for all its
    // editors, however many instances of either plug-in the host holds.
    const auto typefaceBuilds = [] (const char* plugin)
    {
        const auto logs = logsOf (plugin);
        return logs.isEmpty() ? 0 : occurrences (logs[0].loadFileAsString(), "typeface cache BUILD");
    };
    // Earlier tests in this process may already have written to these logs, so builds are counted
    // as a difference from here.
    const int meterBuildsBefore = typefaceBuilds ("VeltMeter"), limiterBuildsBefore = typefaceBuilds ("VeltLimiter");

    std::vector<std::unique_ptr<Loaded>> meters, limiters;
    for (int i = 0; i < 2; ++i)
    {
        meters.push_back (std::make_unique<Loaded> (48000.0, 512, meterBundle));
        limiters.push_back (std::make_unique<Loaded> (48000.0, 512, velt::test::bundle));
    }

    std::vector<juce::AudioPluginInstance*> all;
    // Meters go in first, so indices 0 and 1 are meters and 2 and 3 limiters, which the audio
    // threads rely on to choose their check. The pointers do not own their instances and are valid
    // only until the groups are cleared below.
    for (auto* group : { &meters, &limiters })
        for (auto& loaded : *group)
        {
            ASSERT_NE (loaded->instance, nullptr);
            PluginHost::prepare (*loaded->instance, 48000.0, 512);
            all.push_back (loaded->instance.get());
        }

    {
        // Every instance's editor open while each runs audio on a thread of its own.
        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
        for (auto* instance : all)
        {
            editors.emplace_back (instance->createEditorIfNeeded());
            ASSERT_NE (editors.back(), nullptr);
            editors.back()->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editors.back()->setVisible (true);
        }

        // The threads only set these to true, and they are read after the joins, so the order in
        // which the threads finish does not matter.
        std::atomic<bool> meterOutputChanged { false }, limiterOverCeiling { false };
        std::vector<std::thread> audio;
        // k is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference, which holds because the joins come before any of it
        // leaves scope.
        for (size_t k = 0; k < all.size(); ++k)
            audio.emplace_back ([&, k]
            {
                const bool isMeter = k < 2;
                for (int round = 0; round < 20; ++round)
                {
                    // Seeds do not repeat between instances: instance 2 in round 5 uses 205, and
                    // rounds stay below 100.
                    const auto input = noise (4800, (int) k * 100 + round);
                    auto output = input;
                    runInBlocks (*all[k], output, 512);
                    if (isMeter && ! sameBits (input, output))
                        meterOutputChanged = true;
                    // The limiters run at their default ceiling, -1 dB.
                    if (! isMeter && std::max (output.getMagnitude (0, 0, 4800), output.getMagnitude (1, 0, 4800))
                                         >= juce::Decibels::decibelsToGain (-1.0f))
                        limiterOverCeiling = true;
                }
            });

        // The editors belong to this thread, so it keeps dispatching messages while audio runs and
        // joins only afterwards. They are then closed before the instances they show are
        // destroyed.
        PluginHost::pumpMessages (600);
        for (auto& thread : audio)
            thread.join();
        EXPECT_FALSE (meterOutputChanged.load());
        EXPECT_FALSE (limiterOverCeiling.load());
        editors.clear();
        PluginHost::pumpMessages (100);
    }

    meters.clear();
    limiters.clear();
    PluginHost::pumpMessages (100);

    // The instances have to be gone by now, or their DTOR lines would be missing. The log may also
    // hold lines of earlier tests, hence at least 2 constructions, while beginnings and ends must
    // balance over the whole file.
    for (const auto* plugin : { "VeltMeter", "VeltLimiter" })
    {
        const auto logs = logsOf (plugin);
        ASSERT_EQ (logs.size(), 1) << plugin;
        const auto text = logs[0].loadFileAsString();
        EXPECT_GE (occurrences (text, juce::String ("processor CTOR ") + plugin), 2) << plugin;
        EXPECT_EQ (occurrences (text, juce::String ("processor CTOR ") + plugin), occurrences (text, juce::String ("processor DTOR ") + plugin)) << plugin;
        EXPECT_EQ (occurrences (text, "editor OPEN"), occurrences (text, "editor CLOSE")) << plugin;
    }

    // Two editors of each, one typeface cache of each binary built for them.
    EXPECT_EQ (typefaceBuilds ("VeltMeter") - meterBuildsBefore, 1);
    EXPECT_EQ (typefaceBuilds ("VeltLimiter") - limiterBuildsBefore, 1);
}
