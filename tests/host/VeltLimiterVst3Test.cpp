// The built VeltLimiter.vst3, loaded through JUCE's VST3 hosting exactly as a host loads it.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

using velt::host::PluginHost;
using velt::test::bundle;
using velt::test::Loaded;

namespace
{
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

/** Sets a parameter by its value text, as a host's generic editor does. */
void setByText (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    auto* parameter = parameterNamed (instance, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

juce::AudioBuffer<float> loudNoise (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 1.8f * (random.nextFloat() * 2.0f - 1.0f) * (i % 4800 < 2400 ? 1.0f : 0.2f));

    return buffer;
}

void runInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start,
                                       std::min (blockSize, buffer.getNumSamples() - start));
        instance.processBlock (view, midi);
    }
}

int openDescriptors()
{
    int count = 0;

    if (DIR* descriptors = ::opendir ("/proc/self/fd"))
    {
        while (const dirent* entry = ::readdir (descriptors))
            count += entry->d_name[0] != '.' ? 1 : 0;

        ::closedir (descriptors);
    }

    return count - 1; // the listing's own
}

std::size_t heapInUse()
{
    const auto heap = ::mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

/** Loads the bundle, runs an instance as a host does and lets it all go again, library included.
    JUCE's hosting keeps every module it opened until the host shuts down; that shutdown's first
    step (deleting what is deleted at shutdown) ends the module and closes its library, as a host
    that unloads plug-ins does. */
void loadRunAndUnload()
{
    {
        Loaded loaded;
        ASSERT_NE (loaded.instance, nullptr);
        PluginHost::prepare (*loaded.instance, 48000.0, 512);
        auto buffer = loudNoise (4800);
        runInBlocks (*loaded.instance, buffer, 512);
        juce::MemoryBlock state;
        loaded.instance->getStateInformation (state);
        loaded.instance->setStateInformation (state.getData(), (int) state.getSize());
        PluginHost::pumpMessages (20);
    }

    juce::DeletedAtShutdown::deleteAll();
}

} // namespace

TEST (VeltLimiterVst3, TheScanFindsOnePluginWithOurIdentity)
{
    PluginHost host;
    const auto found = host.scan (bundle);

    ASSERT_EQ (found.size(), 1) << bundle.getFullPathName();
    const auto& description = *found.getFirst();
    EXPECT_EQ (description.name, VELT_PLUGIN_NAME);
    EXPECT_EQ (description.manufacturerName, VELT_PLUGIN_VENDOR);
    EXPECT_EQ (description.version, VELT_PLUGIN_VERSION);
    EXPECT_EQ (description.category, "Fx|Dynamics");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (VeltLimiterVst3, TheHostSeesSixParametersInOrderTheModeOf110Last)
{
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);
    const auto& parameters = loaded.instance->getParameters();
    ASSERT_EQ (parameters.size(), 6);

    const std::pair<const char*, const char*> expected[] = {
        { "Gain", "0.0 dB" },  { "Ceiling", "-1.0 dB" }, { "Release", "100 ms" },
        { "True Peak", "On" }, { "Bypass", "Off" },      { "True Peak Mode", "Oversampled" },
    };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (64), juce::String (expected[i].first));
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), juce::String (expected[i].second)) << expected[i].first;
        EXPECT_EQ (parameters[i]->getDefaultValue(), parameters[i]->getValue()) << expected[i].first;
    }

    // The host's own bypass switch is the plug-in's "Bypass".
    EXPECT_EQ (loaded.instance->getBypassParameter(), parameters[4]);

    // The mode is a choice of two, which the host can set by its texts.
    auto* mode = parameters[5];
    EXPECT_EQ (mode->getNumSteps(), 2);
    EXPECT_EQ (mode->getText (0.0f, 64), "Estimate");
    EXPECT_EQ (mode->getText (1.0f, 64), "Oversampled");
    setByText (*loaded.instance, "True Peak Mode", "Estimate");
    EXPECT_EQ (mode->getValue(), 0.0f);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Estimate");
}

TEST (VeltLimiterVst3, TheLatencyReachesTheHostAfterPrepare)
{
    for (const auto& [rate, latency] : { std::pair { 48000.0, 72 }, std::pair { 44100.0, 66 } })
    {
        Loaded loaded (rate, 512);
        ASSERT_NE (loaded.instance, nullptr);
        PluginHost::prepare (*loaded.instance, rate, 512);
        EXPECT_EQ (loaded.instance->getLatencySamples(), latency) << rate;
    }
}

TEST (VeltLimiterVst3, LoudMaterialComesOutBelowTheCeiling)
{
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);
    setByText (*loaded.instance, "Gain", "12.0 dB");
    setByText (*loaded.instance, "Ceiling", "-3.0 dB");
    setByText (*loaded.instance, "True Peak", "Off");
    PluginHost::prepare (*loaded.instance, 48000.0, 512);

    auto buffer = loudNoise (48000);
    runInBlocks (*loaded.instance, buffer, 512);

    const float ceiling = juce::Decibels::decibelsToGain (-3.0f);
    const float peak = std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
    EXPECT_LT (peak, ceiling);
    EXPECT_GT (peak, 0.5f * ceiling);
}

TEST (VeltLimiterVst3, TheHostsBypassFadesToTheDelayedInput)
{
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);
    PluginHost::prepare (*loaded.instance, 48000.0, 256);
    loaded.instance->getBypassParameter()->setValueNotifyingHost (1.0f);

    const auto input = loudNoise (9600);
    auto output = input;
    runInBlocks (*loaded.instance, output, 256);

    for (int i = 1440; i < 9600; ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - 72)) << i;
}

TEST (VeltLimiterVst3, StateSavedFromOneInstanceRestoresInAnother)
{
    Loaded first;
    ASSERT_NE (first.instance, nullptr);
    setByText (*first.instance, "Gain", "7.5 dB");
    setByText (*first.instance, "Ceiling", "-2.3 dB");
    setByText (*first.instance, "Release", "345 ms");
    setByText (*first.instance, "True Peak", "Off");
    setByText (*first.instance, "True Peak Mode", "Estimate");
    first.instance->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    first.instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    Loaded second;
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (state.getData(), (int) state.getSize());
    PluginHost::pumpMessages (50);

    const auto& a = first.instance->getParameters();
    const auto& b = second.instance->getParameters();
    for (int i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (b[i]->getValue(), a[i]->getValue()) << a[i]->getName (64);
        EXPECT_EQ (b[i]->getCurrentValueAsText(), a[i]->getCurrentValueAsText());
    }
    EXPECT_EQ (b[0]->getCurrentValueAsText(), "7.5 dB");
    EXPECT_EQ (b[2]->getCurrentValueAsText(), "345 ms");
    EXPECT_EQ (b[5]->getCurrentValueAsText(), "Estimate");
}

TEST (VeltLimiterVst3, AfterARestoreTheHostSeesExactlyTheRestoredValues)
{
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);
    PluginHost::prepare (*loaded.instance, 48000.0, 512);
    auto& instance = *loaded.instance;
    const auto& parameters = instance.getParameters();

    // A host may send a switch any normalised value, and a continuous parameter any value between
    // steps.
    const float sent[] = { 0.123456f, 0.654321f, 0.333333f, 0.71f, 0.71f, 0.29f };
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (sent[i]);
    PluginHost::pumpMessages (50);

    juce::MemoryBlock state;
    instance.getStateInformation (state);

    const float later[] = { 0.9f, 0.1f, 0.8f, 0.59f, 0.59f, 0.81f };
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (later[i]);
    PluginHost::pumpMessages (50);

    instance.setStateInformation (state.getData(), (int) state.getSize());
    PluginHost::pumpMessages (50);

    // What the state holds, as a fresh instance restored from it shows it.
    Loaded fresh;
    ASSERT_NE (fresh.instance, nullptr);
    fresh.instance->setStateInformation (state.getData(), (int) state.getSize());
    PluginHost::pumpMessages (50);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* restored = fresh.instance->getParameters()[i];
        EXPECT_EQ (parameters[i]->getValue(), restored->getValue()) << parameters[i]->getName (64);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), restored->getCurrentValueAsText());
    }

    // Switches read back as exactly off or on.
    EXPECT_EQ (parameters[3]->getValue(), 1.0f);
    EXPECT_EQ (parameters[4]->getValue(), 1.0f);
    EXPECT_EQ (parameters[5]->getValue(), 0.0f);
}

TEST (VeltLimiterVst3, AStateSavedByRelease100OpensWithEveryValue)
{
    // Saved through JUCE's VST3 host from the 1.0.0 bundle (tests/stored).
    juce::MemoryBlock state;
    ASSERT_TRUE (juce::File (VELT_STORED_DIR).getChildFile ("vst3-host-state.bin").loadFileAsData (state));

    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);
    loaded.instance->setStateInformation (state.getData(), (int) state.getSize());
    PluginHost::pumpMessages (50);

    struct Expected
    {
        const char* name;
        float normalised;
        const char* text;
    };
    const Expected expected[] = { { "Gain", 0.3125f, "7.5 dB" }, { "Ceiling", 0.907949746f, "-2.3 dB" }, { "Release", 0.710469186f, "345 ms" },
                                  { "True Peak", 0.0f, "Off" }, { "Bypass", 1.0f, "On" }, { "True Peak Mode", 0.0f, "Estimate" } };

    for (const auto& e : expected)
    {
        const auto* parameter = parameterNamed (*loaded.instance, e.name);
        ASSERT_NE (parameter, nullptr) << e.name;
        EXPECT_EQ (parameter->getValue(), e.normalised) << e.name;
        EXPECT_EQ (parameter->getCurrentValueAsText(), e.text) << e.name;
    }
}

TEST (VeltLimiterVst3, LoadingAndUnloadingTheBundle50TimesGivesBackItsDescriptorsAndMemory)
{
    // Without the allocator's per-thread caches, which hold on to freed blocks, the heap in use
    // says what is really still held. The caches can be turned off only as a process starts, so
    // the rounds run in a new process of this program.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const juce::String previous = ::getenv ("GLIBC_TUNABLES");
    ::setenv ("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);

    const auto rounds = []
    {
        const int descriptors = openDescriptors();

        // The first rounds also bring in what stays for good in any host: the plug-in's library
        // (its unique symbols keep it mapped), the system libraries it uses and their caches, and
        // a few lazily made objects of JUCE's threads whose timing varies with the machine's load.
        // A leak is what grows with every round: over the last 40, less than 16 bytes a round.
        for (int round = 0; round < 10; ++round)
            loadRunAndUnload();
        const auto heap = heapInUse();

        for (int round = 10; round < 50; ++round)
            loadRunAndUnload();

        const bool same = openDescriptors() == descriptors && heapInUse() < heap + 40 * 16;
        std::fprintf (stderr, "descriptors: %d before, %d after; heap after round 10: %zu, at the end: %zu\n",
                      descriptors, openDescriptors(), heap, heapInUse());
        std::_Exit (same ? 0 : 1);
    };

    EXPECT_EXIT (rounds(), ::testing::ExitedWithCode (0), "");

    if (previous.isEmpty())
        ::unsetenv ("GLIBC_TUNABLES");
    else
        ::setenv ("GLIBC_TUNABLES", previous.toRawUTF8(), 1);
}
