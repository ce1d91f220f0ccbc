// The built VeltLimiter.lv2 in Debian's lilv tools, an LV2 host that nobody here wrote.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <array>
#include <limits>
#include <map>

namespace
{
const juce::String uri { "https://velt-audio.example/plugins/VeltLimiter" };

/** Runs a lilv tool with LV2_PATH pointing at the build's LV2 folder. */
velt::test::ProgramRun runLilv (juce::StringArray command)
{
    command.insert (0, "LV2_PATH=" + juce::File (VELT_LV2_FOLDER).getFullPathName());
    command.insert (0, "env");
    return velt::test::ProgramRun::of (command);
}
} // namespace

TEST (VeltLimiterLv2, LilvListsThePluginWithItsParameters)
{
    const auto run = runLilv ({ "lv2info", uri });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Name:              VeltLimiter")) << run.output;
    EXPECT_TRUE (run.output.contains ("Has latency:       yes")) << run.output;

    // JUCE's LV2 plug-ins offer their parameters as patch properties, which lv2info writes into
    // the plug-in's Turtle description rather than its port list.
    const auto description = juce::File::createTempFile (".ttl");
    const auto dump = runLilv ({ "lv2info", "-p", description.getFullPathName(), uri });
    ASSERT_EQ (dump.exitCode, 0) << dump.output;
    const auto turtle = description.loadFileAsString();
    const auto writable = turtle.fromFirstOccurrenceOf ("patch#writable>", false, false).upToFirstOccurrenceOf (";", false, false);

    for (const char* id : { "inGain", "ceiling", "release", "truePeak" })
        EXPECT_TRUE (writable.contains (uri + ":" + id + ">")) << id << "\n" << turtle;

    // The bypass is the host's own switch, the lv2:enabled port; no second one is offered.
    EXPECT_FALSE (turtle.contains (uri + ":bypass>")) << turtle;
    EXPECT_TRUE (turtle.contains ("lv2:designation lv2:enabled")) << turtle;

    description.deleteFile();

    // Their names, as hosts show them.
    const auto bundleTurtle = juce::File (VELT_LV2_FOLDER).getChildFile ("VeltLimiter.lv2/dsp.ttl").loadFileAsString();
    for (const char* name : { "Gain", "Ceiling", "Release", "True Peak" })
        EXPECT_TRUE (bundleTurtle.contains ("rdfs:label \"" + juce::String (name) + "\"")) << name;
}

TEST (VeltLimiterLv2, TruePeakIsASwitchAndTheOtherParametersAreNumbers)
{
    ::setenv ("LV2_PATH", juce::File (VELT_LV2_FOLDER).getFullPathName().toRawUTF8(), 1);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* pluginUri = lilv_new_uri (world, uri.toRawUTF8());
    lilv_world_load_resource (world, pluginUri);
    LilvNode* range = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#range");
    LilvNode* portProperty = lilv_new_uri (world, LV2_CORE__portProperty);

    const std::pair<const char*, const char*> expected[] { { "inGain", LV2_ATOM__Float }, { "ceiling", LV2_ATOM__Float },
                                                           { "release", LV2_ATOM__Float }, { "truePeak", LV2_ATOM__Bool } };
    for (const auto& [id, type] : expected)
    {
        LilvNode* parameter = lilv_new_uri (world, (uri + ":" + id).toRawUTF8());
        LilvNode* found = lilv_world_get (world, parameter, range, nullptr);
        ASSERT_NE (found, nullptr) << id;
        EXPECT_STREQ (lilv_node_as_uri (found), type) << id;
        // Port properties belong to ports; a parameter that carries them fails validation.
        EXPECT_FALSE (lilv_world_ask (world, parameter, portProperty, nullptr)) << id;
        lilv_node_free (found);
        lilv_node_free (parameter);
    }

    lilv_node_free (portProperty);
    lilv_node_free (range);
    lilv_node_free (pluginUri);
    lilv_world_free (world);
}

TEST (VeltLimiterLv2, TheBundlePassesLv2Validate)
{
    const auto bundle = juce::File (VELT_LV2_FOLDER).getChildFile ("VeltLimiter.lv2");
    const auto run = velt::test::ProgramRun::of ({ "lv2_validate", bundle.getChildFile ("manifest.ttl").getFullPathName(),
                                                   bundle.getChildFile ("dsp.ttl").getFullPathName(),
                                                   bundle.getChildFile ("ui.ttl").getFullPathName() });
    EXPECT_TRUE (run.output.contains ("Found 0 errors")) << run.output;
    EXPECT_FALSE (bundle.getChildFile ("dsp.ttl").loadFileAsString().contains ("foaf:mbox <>"));
}

namespace
{
/** The smallest LV2 host lilv allows for a JUCE plug-in: URID mapping, block-length options and
    empty atom sequences on the plug-in's message ports. */
class LilvHost
{
public:
    static constexpr int blockSize = 512;

    explicit LilvHost (double rate) : sampleRate ((float) rate)
    {
        ::setenv ("LV2_PATH", juce::File (VELT_LV2_FOLDER).getFullPathName().toRawUTF8(), 1);
        world = lilv_world_new();
        lilv_world_load_all (world);

        LilvNode* uriNode = lilv_new_uri (world, uri.toRawUTF8());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);

        if (plugin == nullptr)
            return;

        mapFeatureData = { this, [] (LV2_URID_Map_Handle handle, const char* text) { return static_cast<LilvHost*> (handle)->map (text); } };
        const LV2_URID intType = map (LV2_ATOM__Int), floatType = map (LV2_ATOM__Float);
        minBlock = 1;
        maxBlock = blockSize;
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

        mapFeature = { LV2_URID__map, &mapFeatureData };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, rate, features);
    }

    /** Restores a state chunk of the plug-in's through its state interface, as a host restores a
        saved session; false when lilv could not read the state. */
    bool restore (const juce::MemoryBlock& chunk)
    {
        const auto turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                            "<urn:velt:session> a pset:Preset ; lv2:appliesTo <" + uri + "> ;\n"
                            "\tstate:state [ <" + uri + ":StateString> \"" + chunk.toBase64Encoding() + "\" ] .\n";
        return apply (lilv_state_new_from_string (world, &mapFeatureData, turtle.toRawUTF8()));
    }

    ~LilvHost()
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
        lilv_world_free (world);
    }

    /** Restores a state that a host saved with lilv (as jalv and Ardour do) from its folder. */
    bool restoreState (const juce::File& folder)
    {
        return apply (lilv_state_new_from_file (world, &mapFeatureData, nullptr,
                                                folder.getChildFile ("state.ttl").getFullPathName().toRawUTF8()));
    }

    /** Runs stereo audio through the plug-in in blocks, with the control ports named in `controls`
        (by symbol) held at the given values; returns the latency it reported. */
    float process (juce::AudioBuffer<float>& audio, const std::map<std::string, float>& controls = {})
    {
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* latencyDesignation = lilv_new_uri (world, LV2_CORE__latency);

        const uint32_t ports = lilv_plugin_get_num_ports (plugin);
        // Control ports start at their defaults (JUCE's "enabled" port bypasses the plug-in at 0).
        std::vector<float> controlValues (ports, 0.0f), minimum (ports), maximum (ports);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), controlValues.data());
        for (auto& value : controlValues)
            value = std::isnan (value) ? 0.0f : value;
        for (const auto& [symbol, value] : controls)
        {
            LilvNode* name = lilv_new_string (world, symbol.c_str());
            if (const auto* port = lilv_plugin_get_port_by_symbol (plugin, name))
                controlValues[lilv_port_get_index (plugin, port)] = value;
            lilv_node_free (name);
        }
        std::array<std::vector<float>, 4> audioBuffers;
        for (auto& buffer : audioBuffers)
            buffer.assign (blockSize, 0.0f);
        std::vector<std::vector<uint8_t>> atomBuffers;
        std::vector<std::pair<LV2_Atom_Sequence*, bool>> sequences;
        int audioIn = 0, audioOut = 2;
        float latency = -1.0f;
        const auto* latencyPort = lilv_plugin_get_port_by_designation (plugin, nullptr, latencyDesignation);

        for (uint32_t p = 0; p < ports; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, p);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);

            if (lilv_port_is_a (plugin, port, audioClass))
                lilv_instance_connect_port (instance, p, audioBuffers[(size_t) (isInput ? audioIn++ : audioOut++)].data());
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atomBuffers.emplace_back (8192, 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers.back().data());
                sequences.emplace_back (sequence, isInput);
                lilv_instance_connect_port (instance, p, sequence);
            }
            else
                lilv_instance_connect_port (instance, p, port == latencyPort ? &latency : &controlValues[p]);
        }

        lilv_instance_activate (instance);

        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, audio.getNumSamples() - start);

            for (auto& [sequence, isInput] : sequences)
            {
                sequence->atom.type = map (isInput ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
                sequence->atom.size = isInput ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : 8192 - (uint32_t) sizeof (LV2_Atom);
                sequence->body = { 0, 0 };
            }

            for (int c = 0; c < 2; ++c)
                std::copy (audio.getReadPointer (c, start), audio.getReadPointer (c, start) + n, audioBuffers[(size_t) c].begin());

            lilv_instance_run (instance, (uint32_t) n);

            for (const auto& [sequence, isInput] : sequences)
                if (! isInput)
                    readMessages (*sequence);

            for (int c = 0; c < 2; ++c)
                std::copy (audioBuffers[(size_t) c + 2].begin(), audioBuffers[(size_t) c + 2].begin() + n, audio.getWritePointer (c, start));
        }

        lilv_instance_deactivate (instance);

        for (auto* node : { audioClass, atomClass, inputClass, latencyDesignation })
            lilv_node_free (node);

        return latency;
    }

    bool loaded() const { return instance != nullptr; }

    /** A value the plug-in sent the host (patch:Set on its output port): the parameter's URI and
        the value, a number or a boolean (1 and 0); NaN for any other type. */
    struct Message
    {
        std::string property;
        float value;
        bool isBoolean;
    };
    std::vector<Message> sentToHost;

private:
    bool apply (LilvState* state)
    {
        if (state == nullptr)
            return false;

        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
        lilv_state_free (state);
        return true;
    }

    void readMessages (const LV2_Atom_Sequence& sequence)
    {
        if (sequence.atom.type != map (LV2_ATOM__Sequence))
            return;

        // Events and object properties are each padded to 8 bytes.
        const auto padded = [] (uint32_t size) { return (size + 7u) & ~7u; };
        const auto* bytes = reinterpret_cast<const uint8_t*> (&sequence.body);

        for (uint32_t at = sizeof (LV2_Atom_Sequence_Body); at + sizeof (LV2_Atom_Event) <= sequence.atom.size;)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (bytes + at);
            at += (uint32_t) sizeof (LV2_Atom_Event) + padded (event->body.size);
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (event->body.type != map (LV2_ATOM__Object) || object->body.otype != map (LV2_PATCH__Set))
                continue;

            const auto* body = reinterpret_cast<const uint8_t*> (&object->body);
            std::string property;
            float value = std::numeric_limits<float>::quiet_NaN();
            bool isBoolean = false;

            for (uint32_t p = sizeof (LV2_Atom_Object_Body); p + sizeof (LV2_Atom_Property_Body) <= object->atom.size;)
            {
                const auto* entry = reinterpret_cast<const LV2_Atom_Property_Body*> (body + p);
                p += (uint32_t) sizeof (LV2_Atom_Property_Body) + padded (entry->value.size);

                if (entry->key == map (LV2_PATCH__property) && entry->value.type == map (LV2_ATOM__URID))
                    property = mapped[reinterpret_cast<const LV2_Atom_URID*> (&entry->value)->body - 1];
                else if (entry->key == map (LV2_PATCH__value) && entry->value.type == map (LV2_ATOM__Float))
                    value = reinterpret_cast<const LV2_Atom_Float*> (&entry->value)->body;
                else if (entry->key == map (LV2_PATCH__value) && entry->value.type == map (LV2_ATOM__Bool))
                {
                    value = reinterpret_cast<const LV2_Atom_Bool*> (&entry->value)->body != 0 ? 1.0f : 0.0f;
                    isBoolean = true;
                }
            }

            sentToHost.push_back ({ property, value, isBoolean });
        }
    }

    LV2_URID map (const char* text)
    {
        const auto found = std::find (mapped.begin(), mapped.end(), text);
        if (found != mapped.end())
            return (LV2_URID) (found - mapped.begin() + 1);
        mapped.push_back (text);
        return (LV2_URID) mapped.size();
    }

    float sampleRate;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<std::string> mapped;
    LV2_URID_Map mapFeatureData {};
    int32_t minBlock = 1, maxBlock = blockSize;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
};

/** One second of stereo noise at 48 kHz, peaking well above full scale. */
juce::AudioBuffer<float> loudNoise (int seed)
{
    juce::AudioBuffer<float> audio (2, 48000);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 1.5f * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}
} // namespace

TEST (VeltLimiterLv2, LilvRunsThePluginAndTheOutputStaysBelowTheCeiling)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());

    auto audio = loudNoise (5);
    const float latency = host.process (audio);
    EXPECT_EQ (latency, 72.0f);

    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = std::max (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));

    // The default ceiling is -1 dB.
    EXPECT_LT (peak, juce::Decibels::decibelsToGain (-1.0f));
    EXPECT_GT (peak, juce::Decibels::decibelsToGain (-6.0f));
}

TEST (VeltLimiterLv2, ThePluginTellsTheHostItsStartingValuesUnasked)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());

    juce::AudioBuffer<float> audio (2, LilvHost::blockSize);
    audio.clear();
    host.process (audio);

    // Numbers as numbers, the True Peak switch as the boolean its description declares.
    const auto property = [] (const char* id) { return (uri + ":" + id).toStdString(); };
    const std::map<std::string, std::pair<float, bool>> expected { { property ("inGain"), { 0.0f, false } },
                                                                   { property ("ceiling"), { -1.0f, false } },
                                                                   { property ("release"), { 100.0f, false } },
                                                                   { property ("truePeak"), { 1.0f, true } } };
    std::map<std::string, std::pair<float, bool>> sent;
    for (const auto& message : host.sentToHost)
        sent[message.property] = { message.value, message.isBoolean };
    EXPECT_EQ (sent, expected);
}

TEST (VeltLimiterLv2, TheHostsEnableSwitchBypassesWithTheLatencyMatchedCrossfade)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());

    const auto input = loudNoise (9);
    auto output = input;
    EXPECT_EQ (host.process (output, { { "enabled", 0.0f } }), 72.0f);

    // After the 30 ms fade the output is the input, 72 samples late; during it, it moves from the
    // limited signal towards that.
    const int latency = 72, fadeEnd = latency + 1440 + LilvHost::blockSize;
    for (int c = 0; c < 2; ++c)
        for (int i = fadeEnd; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << c << " " << i;

    // The parameter the other formats' hosts switch is not the host's switch here.
    for (const auto& message : host.sentToHost)
        EXPECT_NE (message.property, (uri + ":bypass").toStdString());
}

TEST (VeltLimiterLv2, AStateSavedByRelease100OpensWithEveryValue)
{
    // Saved with lilv, as jalv and Ardour save it, from the 1.0.0 bundle (tests/stored).
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    ASSERT_TRUE (host.restoreState (juce::File (VELT_STORED_DIR).getChildFile ("lv2-state")));

    juce::AudioBuffer<float> audio (2, LilvHost::blockSize);
    audio.clear();
    host.process (audio);

    std::map<std::string, float> sent;
    for (const auto& message : host.sentToHost)
        sent[message.property] = message.value;

    const std::pair<const char*, float> expected[] = { { "inGain", 7.5f }, { "ceiling", -2.300001144f }, { "release", 345.0f }, { "truePeak", 0.0f } };
    for (const auto& [id, value] : expected)
    {
        const auto property = (uri + ":" + id).toStdString();
        ASSERT_EQ (sent.count (property), 1u) << id;
        EXPECT_EQ (sent[property], value) << id << " is " << juce::String (sent[property], 9);
    }
}

TEST (VeltLimiterLv2, ASessionSavedWithTheBypassSwitchInsideOnLoadsLimiting)
{
    // The chunk the other formats save while their host's bypass switch is on, with the ceiling at
    // -4 dB. The LV2 host cannot see or switch that parameter; only its own enable switch bypasses.
    juce::ValueTree state ("PARAMS");
    state.setProperty ("stateVersion", 2, nullptr);
    state.setProperty ("editorScale", 1.0, nullptr);
    for (const auto& [id, value] : { std::pair { "inGain", 0.0 }, std::pair { "ceiling", -4.0 }, std::pair { "release", 100.0 },
                                     std::pair { "truePeak", 1.0 }, std::pair { "bypass", 1.0 } })
    {
        juce::ValueTree entry ("PARAM");
        entry.setProperty ("id", id, nullptr);
        entry.setProperty ("value", value, nullptr);
        state.appendChild (entry, nullptr);
    }
    juce::MemoryBlock chunk;
    {
        juce::MemoryOutputStream out (chunk, false);
        state.writeToStream (out);
    }

    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    ASSERT_TRUE (host.restore (chunk));

    auto audio = loudNoise (11);
    host.process (audio);

    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = std::max (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));
    EXPECT_LT (peak, juce::Decibels::decibelsToGain (-4.0f));
    EXPECT_GT (peak, juce::Decibels::decibelsToGain (-9.0f));
}
