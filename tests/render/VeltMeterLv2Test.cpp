// The built VeltMeter.lv2 in Debian's lilv tools and library: its description, the validator, and
// lv2apply running audio through it.
#include "LilvPresets.h"
#include "ProgramRun.h"
#include "plugins/VeltMeter/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>

#include <cstring>
#include <set>

namespace
{
const juce::String uri { "https://velt-audio.example/plugins/VeltMeter" };
const juce::File bundle = juce::File (VELT_METER_LV2_FOLDER).getChildFile ("VeltMeter.lv2");
const juce::String lv2Path = juce::File (VELT_METER_LV2_FOLDER).getFullPathName() + ":/usr/lib/lv2";

velt::test::ProgramRun runLilv (juce::StringArray command)
{
    command.insert (0, "LV2_PATH=" + lv2Path);
    command.insert (0, "env");
    return velt::test::ProgramRun::of (command);
}
} // namespace

TEST (VeltMeterLv2, LilvListsAnAnalyserWithTwoControlPortsAndTheFactoryPresets)
{
    const auto info = runLilv ({ "lv2info", uri });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (info.output.contains ("Name:              VeltMeter")) << info.output;
    EXPECT_TRUE (info.output.contains ("Class:             Analyser Plugin")) << info.output;

    ::setenv ("LV2_PATH", lv2Path.toRawUTF8(), 1);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* pluginUri = lilv_new_uri (world, uri.toRawUTF8());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    ASSERT_NE (plugin, nullptr);

    struct Port
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, fallback;
        const char* unitSymbol;
    };
    const Port ports[] { { "targetLoudness", "Target Loudness", -36.0f, -5.0f, -14.0f, "LUFS" },
                         { "truePeakLimit", "True Peak Limit", -9.0f, 0.0f, -1.0f, "dBTP" } };
    LilvNode* unitPredicate = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* unitSymbolPredicate = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#symbol");

    for (const auto& expected : ports)
    {
        LilvNode* symbol = lilv_new_string (world, expected.symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr) << expected.symbol;

        LilvNode* name = lilv_port_get_name (plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), expected.name);
        lilv_node_free (name);

        LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &fallback, &minimum, &maximum);
        ASSERT_TRUE (fallback != nullptr && minimum != nullptr && maximum != nullptr) << expected.symbol;
        EXPECT_FLOAT_EQ (lilv_node_as_float (minimum), expected.minimum) << expected.symbol;
        EXPECT_FLOAT_EQ (lilv_node_as_float (maximum), expected.maximum) << expected.symbol;
        EXPECT_FLOAT_EQ (lilv_node_as_float (fallback), expected.fallback) << expected.symbol;
        for (auto* node : { fallback, minimum, maximum })
            lilv_node_free (node);

        // The loudness units have no name among LV2's units: each port carries a unit of its own.
        LilvNodes* units = lilv_port_get_value (plugin, port, unitPredicate);
        ASSERT_EQ (lilv_nodes_size (units), 1u) << expected.symbol;
        LilvNode* unitSymbol = lilv_world_get (world, lilv_nodes_get_first (units), unitSymbolPredicate, nullptr);
        ASSERT_NE (unitSymbol, nullptr) << expected.symbol;
        EXPECT_STREQ (lilv_node_as_string (unitSymbol), expected.unitSymbol);
        lilv_node_free (unitSymbol);
        lilv_nodes_free (units);
    }
    lilv_node_free (unitPredicate);
    lilv_node_free (unitSymbolPredicate);
    EXPECT_EQ (lilv_plugin_get_num_ports (plugin), 11u) << "4 audio, 2 message, latency, freewheeling, enabled and 2 controls";

    // Nine delivery targets: two empty lists must not pass as equal.
    const auto factory = velt::test::namesOf (velt::plugins::veltmeter::makeFactoryPresets());
    EXPECT_EQ (factory.size(), 9u);
    EXPECT_EQ (velt::test::presetLabels (world, plugin), factory);

    lilv_node_free (pluginUri);
    lilv_world_free (world);
}

TEST (VeltMeterLv2, TheBundlePassesLv2Validate)
{
    juce::StringArray command { "lv2_validate" };
    for (const char* file : { "manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl" })
    {
        ASSERT_TRUE (bundle.getChildFile (file).existsAsFile()) << file;
        command.add (bundle.getChildFile (file).getFullPathName());
    }
    const auto run = velt::test::ProgramRun::of (command);
    EXPECT_TRUE (run.output.contains ("Found 0 errors")) << run.output;
}

TEST (VeltMeterLv2, Lv2applyPassesAFileThroughBitForBit)
{
    // lilv's lv2apply gives the plug-in no features, no message buffers and the whole file at once.
    const auto folder = juce::File::createTempFile ("lv2apply");
    folder.createDirectory();
    const auto input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
    juce::AudioBuffer<float> audio (2, 96000);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 1.5f * (random.nextFloat() * 2.0f - 1.0f));
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    const auto run = runLilv ({ "lv2apply", "-i", input.getFullPathName(), "-o", output.getFullPathName(), "-c", "targetLoudness", "-23", uri });
    EXPECT_EQ (run.exitCode, 0) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    ASSERT_NE (reader, nullptr) << run.output;
    EXPECT_TRUE (reader->usesFloatingPointData);
    juce::AudioBuffer<float> passed (2, (int) reader->lengthInSamples);
    reader->read (&passed, 0, passed.getNumSamples(), 0, true, true);
    ASSERT_EQ (passed.getNumSamples(), audio.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (passed.getReadPointer (c), audio.getReadPointer (c), sizeof (float) * (size_t) audio.getNumSamples()), 0) << c;
    folder.deleteRecursively();
}
