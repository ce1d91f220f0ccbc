// What lilv's tools and library, and the LV2 validator, read of each built bundle: one table of the
// family's plug-ins, each checked the same way.
#include "LilvPresets.h"
#include "ProgramRun.h"
#include "plugins/VeltLimiter/FactoryPresets.h"
#include "plugins/VeltMeter/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
/** An input control port as its bundle must describe it. The unit is either one of LV2's (by URI)
    or a unit of the bundle's own, known by its symbol (the loudness units have no name in LV2). */
struct ControlPort
{
    std::string symbol, name;
    float minimum, maximum, fallback;
    bool toggled;
    std::string unitUri, unitSymbol;
    /** An output port: a figure the host reads. */
    bool output = false;
};

struct Bundle
{
    std::string plugin, folder, className;
    /** Whether it reports a latency: the limiter's lookahead; the meter reports its zero. */
    bool latency;
    uint32_t ports;
    std::vector<ControlPort> controls;
    std::function<std::vector<velt::core::FactoryPreset>()> factoryPresets;
    size_t presetCount;

    juce::File path() const { return juce::File (folder).getChildFile (plugin + ".lv2"); }
    juce::String uri() const { return "https://velt-audio.example/plugins/" + plugin; }
    /** The build's LV2 folder, then the system's, where the specifications that name the plug-in
        classes lie, as in a host's path. */
    juce::String lv2Path() const { return juce::File (folder).getFullPathName() + ":/usr/lib/lv2"; }
};

void PrintTo (const Bundle& bundle, std::ostream* os)
{
    *os << bundle.plugin;
}

const std::string db = "http://lv2plug.in/ns/extensions/units#db", ms = "http://lv2plug.in/ns/extensions/units#ms";

const Bundle bundles[] {
    { "VeltLimiter", VELT_LV2_FOLDER, "Limiter", true, 14u,
      { { "inGain", "Gain", 0.0f, 24.0f, 0.0f, false, db, {} },
        { "ceiling", "Ceiling", -24.0f, -0.1f, -1.0f, false, db, {} },
        { "release", "Release", 10.0f, 1000.0f, 100.0f, false, ms, {} },
        { "truePeak", "True Peak", 0.0f, 1.0f, 1.0f, true, {}, {} },
        { "truePeakMode", "True Peak Mode", 0.0f, 1.0f, 1.0f, false, {}, {} } },
      velt::plugins::veltlimiter::makeFactoryPresets, 17u },
    { "VeltMeter", VELT_METER_LV2_FOLDER, "Analyser Plugin", true, 16u,
      { { "targetLoudness", "Target Loudness", -36.0f, -5.0f, -14.0f, false, {}, "LUFS" },
        { "truePeakLimit", "True Peak Limit", -9.0f, 0.0f, -1.0f, false, {}, "dBTP" },
        { "momentary", "Momentary Loudness", -120.0f, 10.0f, -120.0f, false, {}, "LUFS", true },
        { "shortTerm", "Short-term Loudness", -120.0f, 10.0f, -120.0f, false, {}, "LUFS", true },
        { "integrated", "Integrated Loudness", -120.0f, 10.0f, -120.0f, false, {}, "LUFS", true },
        { "loudnessRange", "Loudness Range", -1.0f, 100.0f, -1.0f, false, {}, "LU", true },
        { "truePeakMax", "True Peak Maximum", -120.0f, 30.0f, -120.0f, false, {}, "dBTP", true } },
      velt::plugins::veltmeter::makeFactoryPresets, 9u },
};

velt::test::ProgramRun runLilv (const Bundle& bundle, juce::StringArray command)
{
    command.insert (0, "LV2_PATH=" + bundle.lv2Path());
    command.insert (0, "env");
    return velt::test::ProgramRun::of (command);
}

/** lilv's world of a bundle's LV2 path; frees what it made. */
class World
{
public:
    explicit World (const Bundle& bundle)
    {
        ::setenv ("LV2_PATH", bundle.lv2Path().toRawUTF8(), 1);
        world = lilv_world_new();
        lilv_world_load_all (world);
        LilvNode* uri = node (bundle.uri().toStdString());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    }

    ~World()
    {
        for (auto* each : nodes)
            lilv_node_free (each);
        lilv_world_free (world);
    }

    /** A URI node, freed with the world. */
    LilvNode* node (const std::string& uri)
    {
        nodes.push_back (lilv_new_uri (world, uri.c_str()));
        return nodes.back();
    }

    const LilvPort* port (const std::string& symbol)
    {
        LilvNode* name = lilv_new_string (world, symbol.c_str());
        const auto* found = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        return found;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

private:
    std::vector<LilvNode*> nodes;
};

class Lv2Bundles : public testing::TestWithParam<Bundle>
{
};

TEST_P (Lv2Bundles, LilvShowsEachControlPortTheFactoryPresetsAndNothingTwice)
{
    const auto& bundle = GetParam();
    const auto info = runLilv (bundle, { "lv2info", bundle.uri() });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (info.output.contains ("Name:              " + bundle.plugin)) << info.output;
    EXPECT_TRUE (info.output.contains ("Class:             " + bundle.className)) << info.output;
    EXPECT_EQ (info.output.contains ("Has latency:       yes"), bundle.latency) << info.output;

    World lilv (bundle);
    ASSERT_NE (lilv.plugin, nullptr);
    const auto* plugin = lilv.plugin;
    auto* controlClass = lilv.node (LV2_CORE__ControlPort);
    auto* inputClass = lilv.node (LV2_CORE__InputPort);
    auto* outputClass = lilv.node (LV2_CORE__OutputPort);
    auto* toggled = lilv.node (LV2_CORE__toggled);
    auto* unitPredicate = lilv.node ("http://lv2plug.in/ns/extensions/units#unit");
    auto* unitSymbolPredicate = lilv.node ("http://lv2plug.in/ns/extensions/units#symbol");

    // One input control port per parameter, with its name, range, default and unit, then one
    // output control port per figure a host can read, in this order after JUCE's ports.
    uint32_t index = bundle.ports - (uint32_t) bundle.controls.size();
    for (const auto& expected : bundle.controls)
    {
        SCOPED_TRACE (expected.symbol);
        const auto* port = lilv.port (expected.symbol);
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (lilv_port_get_index (plugin, port), index++);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, controlClass));
        EXPECT_TRUE (lilv_port_is_a (plugin, port, expected.output ? outputClass : inputClass));

        LilvNode* name = lilv_port_get_name (plugin, port);
        EXPECT_EQ (lilv_node_as_string (name), expected.name);
        lilv_node_free (name);

        LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &fallback, &minimum, &maximum);
        ASSERT_TRUE (fallback != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (minimum), expected.minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (maximum), expected.maximum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (fallback), expected.fallback);
        for (auto* node : { fallback, minimum, maximum })
            lilv_node_free (node);

        EXPECT_EQ (lilv_port_has_property (plugin, port, toggled), expected.toggled);

        LilvNodes* units = lilv_port_get_value (plugin, port, unitPredicate);
        const auto* unit = units != nullptr && lilv_nodes_size (units) == 1 ? lilv_nodes_get_first (units) : nullptr;
        EXPECT_EQ (unit != nullptr, ! expected.unitUri.empty() || ! expected.unitSymbol.empty());
        if (unit != nullptr && ! expected.unitUri.empty())
        {
            EXPECT_EQ (lilv_node_as_uri (unit), expected.unitUri);
        }
        if (unit != nullptr && ! expected.unitSymbol.empty())
        {
            LilvNode* symbol = lilv_world_get (lilv.world, unit, unitSymbolPredicate, nullptr);
            ASSERT_NE (symbol, nullptr);
            EXPECT_EQ (lilv_node_as_string (symbol), expected.unitSymbol);
            lilv_node_free (symbol);
        }
        lilv_nodes_free (units);
    }
    EXPECT_EQ (lilv_plugin_get_num_ports (plugin), bundle.ports) << "4 audio, 2 message, latency, freewheeling, enabled and the controls";
    for (const auto& expected : bundle.controls)
        EXPECT_TRUE (info.output.contains (juce::String (expected.symbol))) << expected.symbol;

    // The message ports may be left unconnected, as simple hosts do.
    auto* atomClass = lilv.node (LV2_ATOM__AtomPort);
    auto* optional = lilv.node (LV2_CORE__connectionOptional);
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports (plugin); ++p)
    {
        if (const auto* port = lilv_plugin_get_port_by_index (plugin, p); lilv_port_is_a (plugin, port, atomClass))
        {
            EXPECT_TRUE (lilv_port_has_property (plugin, port, optional)) << p;
        }
    }

    // Parameters are offered once: as ports, not also as patch properties.
    LilvNodes* properties = lilv_plugin_get_value (plugin, lilv.node (LV2_PATCH__writable));
    EXPECT_EQ (properties, nullptr);
    lilv_nodes_free (properties);

    // The factory presets, each under its name; two empty lists must not pass as equal.
    const auto factory = velt::test::namesOf (bundle.factoryPresets());
    EXPECT_EQ (factory.size(), bundle.presetCount);
    EXPECT_EQ (velt::test::presetLabels (lilv.world, plugin), factory);
    EXPECT_TRUE (info.output.contains (juce::String (*factory.begin()))) << info.output;
}

TEST_P (Lv2Bundles, PassLv2Validate)
{
    const auto& bundle = GetParam();
    juce::StringArray command { "lv2_validate" };
    for (const char* file : { "manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl" })
    {
        ASSERT_TRUE (bundle.path().getChildFile (file).existsAsFile()) << file;
        command.add (bundle.path().getChildFile (file).getFullPathName());
    }
    const auto run = velt::test::ProgramRun::of (command);
    EXPECT_TRUE (run.output.contains ("Found 0 errors")) << run.output;
    EXPECT_FALSE (bundle.path().getChildFile ("dsp.ttl").loadFileAsString().contains ("foaf:mbox <>"));
}

INSTANTIATE_TEST_SUITE_P (Family, Lv2Bundles, testing::ValuesIn (bundles),
                          [] (const testing::TestParamInfo<Bundle>& each) { return each.param.plugin; });
} // namespace
