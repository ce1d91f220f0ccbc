// The built VeltLimiter.lv2 in Debian's lilv tools and library, LV2 hosts that nobody here wrote,
// and in a small host of the test's own that also opens the plug-in's UI as hosts do.
#include "AudioThreadGuard.h"
#include "FactoryPresets.h"
#include "ProgramRun.h"
#include "LibEbur128.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <limits>
#include <map>
#include <set>

namespace
{
const juce::String uri { "https://velt-audio.example/plugins/VeltLimiter" };
const juce::File bundle = juce::File (VELT_LV2_FOLDER).getChildFile ("VeltLimiter.lv2");

/** The build's LV2 folders (the limiter's, the meter's), then the system's, where the LV2
    specifications that name the plug-in classes lie, as in a host's path. */
const juce::String lv2Path = juce::File (VELT_LV2_FOLDER).getFullPathName() + ":" + juce::File (VELT_METER_LV2_FOLDER).getFullPathName()
                             + ":/usr/lib/lv2";

/** Runs a lilv tool with LV2_PATH pointing at the build's LV2 folder. */
velt::test::ProgramRun runLilv (juce::StringArray command)
{
    command.insert (0, "LV2_PATH=" + lv2Path);
    command.insert (0, "env");
    return velt::test::ProgramRun::of (command);
}

using Values = std::map<std::string, float>;

/** The values of a state chunk of the plug-in's, by parameter id. */
Values valuesOfChunk (const juce::MemoryBlock& chunk)
{
    Values values;
    const auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
    for (const auto& entry : tree)
        values[entry.getProperty ("id").toString().toStdString()] = (float) (double) entry.getProperty ("value");
    return values;
}

void expectValues (const Values& actual, const Values& expected, const std::string& what)
{
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ (actual.count (id), 1u) << what << ": " << id;
        EXPECT_NEAR (actual.at (id), value, 1.0e-4f) << what << ": " << id;
    }
}

using velt::test::samplePeakOf;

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

/** The symbols of the plug-in's control ports. */
const char* const controlSymbols[] { "inGain", "ceiling", "release", "truePeak", "truePeakMode" };
} // namespace

TEST (VeltLimiterLv2, TheTruePeakModeIsTheLastPortAnIntegerEnumerationOfTwoNamedPoints)
{
    const auto info = runLilv ({ "lv2info", uri });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (info.output.contains ("truePeakMode")) << info.output;
    EXPECT_TRUE (info.output.contains ("Estimate") && info.output.contains ("Oversampled")) << info.output;

    ::setenv ("LV2_PATH", lv2Path.toRawUTF8(), 1);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* pluginUri = lilv_new_uri (world, uri.toRawUTF8());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    ASSERT_NE (plugin, nullptr);

    LilvNode* symbol = lilv_new_string (world, "truePeakMode");
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
    lilv_node_free (symbol);
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (lilv_port_get_index (plugin, port), 13u);

    for (const char* property : { LV2_CORE__integer, LV2_CORE__enumeration })
    {
        LilvNode* node = lilv_new_uri (world, property);
        EXPECT_TRUE (lilv_port_has_property (plugin, port, node)) << property;
        lilv_node_free (node);
    }

    std::map<float, std::string> points;
    LilvScalePoints* scalePoints = lilv_port_get_scale_points (plugin, port);
    LILV_FOREACH (scale_points, i, scalePoints)
    {
        const auto* point = lilv_scale_points_get (scalePoints, i);
        points[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
    }
    lilv_scale_points_free (scalePoints);
    EXPECT_EQ (points, (std::map<float, std::string> { { 0.0f, "Estimate" }, { 1.0f, "Oversampled" } }));

    lilv_node_free (pluginUri);
    lilv_world_free (world);
}

namespace
{
/** Makes DISPLAY name an X server of the test program's own (Xvfb, with a display number it picks
    itself), started at the first call: no window of another test that runs at the same time lies
    over the editor or takes the input meant for it. The program keeps a connection to it until it
    ends, and the server (-terminate) ends when its last client has gone. False when none started. */
bool usePrivateDisplay()
{
    static const bool started = []
    {
        int fds[2] = { -1, -1 };
        if (::pipe (fds) != 0)
            return false;
        ::fcntl (fds[0], F_SETFD, FD_CLOEXEC);

        std::string fd = std::to_string (fds[1]);
        std::vector<std::string> args { "Xvfb", "-displayfd", fd, "-terminate", "-screen", "0", "1024x768x24", "-nolisten", "tcp" };
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (arg.data());
        argv.push_back (nullptr);
        pid_t pid = 0;
        const bool spawned = ::posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
        ::close (fds[1]);

        // Xvfb writes the number of its display once it accepts connections.
        std::string number;
        pollfd ready { fds[0], POLLIN, 0 };
        char c = 0;
        while (spawned && ::poll (&ready, 1, 10000) > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);

        if (number.empty())
            return false;

        ::setenv ("DISPLAY", (":" + number).c_str(), 1);
        return XOpenDisplay (nullptr) != nullptr;
    }();
    return started;
}
} // namespace

namespace
{
/** A small LV2 host on lilv: URID mapping, block-length options, a buffer for every port, state
    and presets restored through lilv as jalv and Ardour do, and the plug-in's own UI on an X
    window of its own, driven through its idle interface. */
class LilvHost
{
public:
    static constexpr int blockSize = 512;

    /** The limiter, or another plug-in of the build's LV2 folder. */
    explicit LilvHost (double rate, const juce::String& pluginToLoad = uri) : pluginUri (pluginToLoad), sampleRate ((float) rate)
    {
        // Before the plug-in's library is loaded: its copy of JUCE keeps the X server it first
        // connects to for as long as the program runs.
        usePrivateDisplay();
        ::setenv ("LV2_PATH", lv2Path.toRawUTF8(), 1);
        world = lilv_world_new();
        lilv_world_load_all (world);

        LilvNode* uriNode = lilv_new_uri (world, pluginUri.toRawUTF8());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);

        if (plugin == nullptr)
            return;

        mapFeatureData = { this, [] (LV2_URID_Map_Handle handle, const char* text) { return static_cast<LilvHost*> (handle)->map (text); } };
        const LV2_URID intType = map (LV2_ATOM__Int), floatType = map (LV2_ATOM__Float);
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

        mapFeature = { LV2_URID__map, &mapFeatureData };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, rate, features);

        // Control ports start at their defaults.
        const uint32_t ports = lilv_plugin_get_num_ports (plugin);
        controlValues.assign (ports, 0.0f);
        std::vector<float> minimum (ports), maximum (ports);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), controlValues.data());
        for (auto& value : controlValues)
            value = std::isnan (value) ? 0.0f : value;
    }

    ~LilvHost()
    {
        if (ui != nullptr)
            uiDescriptor->cleanup (ui);
        if (parentWindow != 0)
            XDestroyWindow (display, parentWindow);
        if (display != nullptr)
            XCloseDisplay (display);
        if (instance != nullptr)
            lilv_instance_free (instance);
        lilv_world_free (world);
    }

    bool loaded() const { return instance != nullptr; }

    uint32_t portIndex (const std::string& symbol) const
    {
        LilvNode* name = lilv_new_string (world, symbol.c_str());
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        return port != nullptr ? lilv_port_get_index (plugin, port) : std::numeric_limits<uint32_t>::max();
    }

    float& control (const std::string& symbol) { return controlValues.at (portIndex (symbol)); }

    /** Sets a control port as a host's own control does: the port, and the UI is told. */
    void setControl (const std::string& symbol, float value)
    {
        control (symbol) = value;
        if (ui != nullptr)
            uiDescriptor->port_event (ui, portIndex (symbol), sizeof (float), 0, &value);
    }

    /** Restores a state chunk of the plug-in's through its state interface, as a host restores a
        saved session; false when lilv could not read the state. */
    bool restore (const juce::MemoryBlock& chunk)
    {
        const auto turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                            "<urn:velt:session> a pset:Preset ; lv2:appliesTo <" + pluginUri + "> ;\n"
                            "\tstate:state [ <" + pluginUri + ":StateString> \"" + chunk.toBase64Encoding() + "\" ] .\n";
        return apply (lilv_state_new_from_string (world, &mapFeatureData, turtle.toRawUTF8()));
    }

    /** Restores a state that a host saved with lilv (as jalv and Ardour do) from its folder. */
    bool restoreState (const juce::File& folder)
    {
        return apply (lilv_state_new_from_file (world, &mapFeatureData, nullptr,
                                                folder.getChildFile ("state.ttl").getFullPathName().toRawUTF8()));
    }

    /** Loads the preset of the bundle with that label, ports and state, as a host's preset menu
        does; false when there is none. */
    bool loadPreset (const juce::String& label)
    {
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNode* labelPredicate = lilv_new_uri (world, LILV_NS_RDFS "label");
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        LilvState* state = nullptr;

        LILV_FOREACH (nodes, i, presets)
        {
            const auto* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, preset);
            LilvNodes* labels = lilv_world_find_nodes (world, preset, labelPredicate, nullptr);
            if (labels != nullptr && label == lilv_node_as_string (lilv_nodes_get_first (labels)))
                state = lilv_state_new_from_world (world, &mapFeatureData, preset);
            lilv_nodes_free (labels);
        }

        lilv_nodes_free (presets);
        lilv_node_free (labelPredicate);
        lilv_node_free (presetClass);
        return apply (state);
    }

    /** The values of the state the plug-in saves now, by parameter id. */
    Values savedValues()
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return {};

        savedChunk.clear();
        state->save (lilv_instance_get_handle (instance),
                     [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t) -> LV2_State_Status
                     {
                         static_cast<juce::String*> (handle)->operator= (juce::String::fromUTF8 (static_cast<const char*> (value), (int) size - 1));
                         return LV2_STATE_SUCCESS;
                     },
                     &savedChunk, 0, nullptr);
        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (savedChunk);
        return valuesOfChunk (chunk);
    }

    /** Runs stereo audio through the plug-in in blocks with the control ports as they stand;
        returns the latency it reported. Message ports are connected unless `messagePorts` is false,
        as a simple host leaves them. */
    float process (juce::AudioBuffer<float>& audio, bool messagePorts = true)
    {
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* latencyDesignation = lilv_new_uri (world, LV2_CORE__latency);

        std::array<std::vector<float>, 4> audioBuffers;
        for (auto& buffer : audioBuffers)
            buffer.assign (blockSize, 0.0f);
        std::vector<std::vector<uint64_t>> atomBuffers;
        std::vector<std::pair<LV2_Atom_Sequence*, bool>> sequences;
        int audioIn = 0, audioOut = 2;
        float latency = -1.0f;
        const auto* latencyPort = lilv_plugin_get_port_by_designation (plugin, nullptr, latencyDesignation);

        for (uint32_t p = 0; p < lilv_plugin_get_num_ports (plugin); ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, p);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);

            if (lilv_port_is_a (plugin, port, audioClass))
                lilv_instance_connect_port (instance, p, audioBuffers[(size_t) (isInput ? audioIn++ : audioOut++)].data());
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atomBuffers.emplace_back (atomBytes / sizeof (uint64_t), 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers.back().data());
                sequences.emplace_back (sequence, isInput);
                lilv_instance_connect_port (instance, p, messagePorts ? sequence : nullptr);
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
                sequence->atom.size = isInput ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : atomBytes - (uint32_t) sizeof (LV2_Atom);
                sequence->body = { 0, 0 };
            }

            for (int c = 0; c < 2; ++c)
                std::copy (audio.getReadPointer (c, start), audio.getReadPointer (c, start) + n, audioBuffers[(size_t) c].begin());

            size_t locks = 0;
            {
                const velt::test::AudioThreadGuard guard;
                lilv_instance_run (instance, (uint32_t) n);
                runAllocations += guard.allocations();
                locks = guard.locks();
            }
            runLocks.push_back (locks);

            for (const auto& [sequence, isInput] : sequences)
                if (! isInput && messagePorts)
                    countParameterMessages (*sequence);

            for (int c = 0; c < 2; ++c)
                std::copy (audioBuffers[(size_t) c + 2].begin(), audioBuffers[(size_t) c + 2].begin() + n, audio.getWritePointer (c, start));
        }

        lilv_instance_deactivate (instance);

        for (auto* node : { audioClass, atomClass, inputClass, latencyDesignation })
            lilv_node_free (node);

        return latency;
    }

    /** patch:Set messages the plug-in sent on its message output. */
    int parameterMessages = 0;
    /** Heap allocations made inside the plug-in's run(). */
    size_t runAllocations = 0;
    /** Locks taken inside each run(), in order. */
    std::vector<size_t> runLocks;

    /** Opens the plug-in's UI from the bundle's library on a window of the host's. */
    bool openUi()
    {
        if (! usePrivateDisplay())
            return false;
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        parentWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 500, 0, 0, 0);
        XMapWindow (display, parentWindow);
        XSync (display, False);

        auto* library = dlopen (bundle.getChildFile ("libVeltLimiter.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        const auto descriptorOf = library != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor")) : nullptr;
        uiDescriptor = descriptorOf != nullptr ? descriptorOf (0) : nullptr;
        if (uiDescriptor == nullptr)
            return false;

        LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (parentWindow) };
        LV2_Feature access { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
        LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &parent, &access, &idleFeature, nullptr };
        LV2UI_Widget widget = nullptr;

        ui = uiDescriptor->instantiate (uiDescriptor, pluginUri.toRawUTF8(), bundle.getFullPathName().toRawUTF8(),
                                        [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
                                        {
                                            auto& host = *static_cast<LilvHost*> (controller);
                                            if (protocol == 0 && size == sizeof (float))
                                                host.writtenByUi.push_back ({ port, *static_cast<const float*> (buffer) });
                                        },
                                        this, &widget, features);
        if (ui == nullptr)
            return false;

        // A host tells a new UI every control port's value.
        for (uint32_t p = 0; p < controlValues.size(); ++p)
            uiDescriptor->port_event (ui, p, sizeof (float), 0, &controlValues[p]);

        uiIdle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
        return uiIdle != nullptr;
    }

    /** A few of the host's UI idle calls, as hosts make them many times a second. */
    void idleUi()
    {
        for (int i = 0; i < 5; ++i)
        {
            uiIdle->idle (ui);
            juce::Thread::sleep (10);
        }
    }

    /** Closes the UI as a host does when its window goes, with no idle call before. */
    void closeUi()
    {
        uiDescriptor->cleanup (ui);
        ui = nullptr;
    }

    /** Turns the mouse wheel over a point of the editor, as a user does over a knob, by X's test
        extension; the UI's next idle calls see it. Up for positive clicks. */
    void turnWheelAt (int x, int y, int clicks)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, parentWindow, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
        // From beside the point onto it, so that the window sees the pointer arrive.
        XTestFakeMotionEvent (display, -1, rootX - 5, rootY - 5, CurrentTime);
        XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
        for (int i = 0; i < std::abs (clicks); ++i)
        {
            XTestFakeButtonEvent (display, clicks > 0 ? 4 : 5, True, CurrentTime);
            XTestFakeButtonEvent (display, clicks > 0 ? 4 : 5, False, CurrentTime);
        }
        XSync (display, False);
    }

    /** The editor's pixels in an area of its window, as the X server holds them. */
    std::vector<unsigned long> pixelsOf (int x, int y, int width, int height)
    {
        std::vector<unsigned long> pixels;
        if (auto* image = XGetImage (display, parentWindow, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels.push_back (XGetPixel (image, column, row));
            XDestroyImage (image);
        }
        return pixels;
    }

    /** The value of each port the UI wrote, by symbol; the last write of a port counts. */
    Values writtenValues()
    {
        Values written;
        for (const auto& [port, value] : writtenByUi)
            for (const auto* symbol : controlSymbols)
                if (port == portIndex (symbol))
                    written[symbol] = value;
        return written;
    }

    /** What the UI wrote into control ports: the port and the value, in order. */
    std::vector<std::pair<uint32_t, float>> writtenByUi;

private:
    static constexpr uint32_t atomBytes = 16384;

    bool apply (LilvState* state)
    {
        if (state == nullptr)
            return false;

        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        lilv_state_restore (state, instance,
                            [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
                            {
                                if (size == sizeof (float))
                                    static_cast<LilvHost*> (self)->setControl (symbol, *static_cast<const float*> (value));
                            },
                            this, 0, features);
        lilv_state_free (state);
        return true;
    }

    void countParameterMessages (const LV2_Atom_Sequence& sequence)
    {
        if (sequence.atom.type != map (LV2_ATOM__Sequence))
            return;

        const auto* bytes = reinterpret_cast<const uint8_t*> (&sequence.body);
        for (uint32_t at = sizeof (LV2_Atom_Sequence_Body); at + sizeof (LV2_Atom_Event) <= sequence.atom.size;)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (bytes + at);
            at += (uint32_t) sizeof (LV2_Atom_Event) + ((event->body.size + 7u) & ~7u);
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (event->body.type == map (LV2_ATOM__Object) && object->body.otype == map (LV2_PATCH__Set))
                ++parameterMessages;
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

    const juce::String pluginUri;
    float sampleRate;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> controlValues;
    std::vector<std::string> mapped;
    LV2_URID_Map mapFeatureData {};
    int32_t minBlock = 1, maxBlock = blockSize;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    juce::String savedChunk;

    Display* display = nullptr;
    Window parentWindow = 0;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* uiIdle = nullptr;
};

// Saved before the true-peak mode existed: it restores as the estimate that 1.0.0 made.
const Values storedValues { { "inGain", 7.5f }, { "ceiling", -2.300001144f }, { "release", 345.0f }, { "truePeak", 0.0f }, { "truePeakMode", 0.0f } };
} // namespace

TEST (VeltLimiterLv2, TheCeilingIsTheOneItsPortHoldsAndNoParameterIsSentAsAMessage)
{
    for (const float ceiling : { -1.0f, -6.0f })
    {
        LilvHost host (48000.0);
        ASSERT_TRUE (host.loaded());
        host.control ("ceiling") = ceiling;

        auto audio = loudNoise (5);
        EXPECT_EQ (host.process (audio), 72.0f);
        EXPECT_LT (samplePeakOf (audio), juce::Decibels::decibelsToGain (ceiling)) << ceiling;
        EXPECT_GT (samplePeakOf (audio), juce::Decibels::decibelsToGain (ceiling - 5.0f)) << ceiling;
        expectValues (host.savedValues(), { { "ceiling", ceiling } }, "saved");
        EXPECT_EQ (host.parameterMessages, 0);
    }
}

TEST (VeltLimiterLv2, RunsThatApplyChangedPortsAllocateNothing)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    juce::AudioBuffer<float> audio (2, LilvHost::blockSize);
    audio.clear();
    host.process (audio);

    // Every port changed before each of 94 blocks, the host's output buffer filled with the
    // wrapper's messages and emptied of them.
    auto noise = loudNoise (12);
    for (int block = 0; block < noise.getNumSamples() / LilvHost::blockSize; ++block)
    {
        juce::AudioBuffer<float> part (noise.getArrayOfWritePointers(), 2, block * LilvHost::blockSize, LilvHost::blockSize);
        host.control ("inGain") = (float) (block % 24);
        host.control ("ceiling") = -1.0f - (float) (block % 7);
        host.control ("release") = 20.0f + (float) block;
        host.control ("truePeak") = (float) (block % 2);
        host.runAllocations = 0;
        host.process (part);
        ASSERT_EQ (host.runAllocations, 0u) << "block " << block;
    }
    EXPECT_EQ (host.parameterMessages, 0);
}

TEST (VeltLimiterLv2, HostsThatLeaveTheMessagePortsUnconnectedRunIt)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    host.control ("ceiling") = -3.0f;

    auto audio = loudNoise (6);
    EXPECT_EQ (host.process (audio, false), 72.0f);
    EXPECT_LT (samplePeakOf (audio), juce::Decibels::decibelsToGain (-3.0f));
    EXPECT_GT (samplePeakOf (audio), juce::Decibels::decibelsToGain (-8.0f));
}

TEST (VeltLimiterLv2, Lv2applyLimitsAFileToTheCeilingSetByPort)
{
    // lilv's lv2apply gives the plug-in no features at all, no message buffers and runs the whole
    // file at once.
    const auto folder = juce::File::createTempFile ("lv2apply");
    folder.createDirectory();
    const auto input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
    const auto noise = loudNoise (7);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }

    const auto run = runLilv ({ "lv2apply", "-i", input.getFullPathName(), "-o", output.getFullPathName(), "-c", "ceiling", "-6", uri });
    EXPECT_EQ (run.exitCode, 0) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    ASSERT_NE (reader, nullptr) << run.output;
    juce::AudioBuffer<float> limited (2, (int) reader->lengthInSamples);
    reader->read (&limited, 0, limited.getNumSamples(), 0, true, true);
    EXPECT_EQ (limited.getNumSamples(), noise.getNumSamples());
    EXPECT_LT (samplePeakOf (limited), juce::Decibels::decibelsToGain (-6.0f));
    EXPECT_GT (samplePeakOf (limited), juce::Decibels::decibelsToGain (-11.0f));
    folder.deleteRecursively();
}

TEST (VeltLimiterLv2, Lv2applyInTheOversampledModeHoldsTheCeilingInTruePeakOnClippedSquareBursts)
{
    // A 1 kHz square clipped at full scale, in bursts, driven 12 dB into a ceiling of -1 dB, one
    // sample at a time as lv2apply runs the plug-in.
    const auto folder = juce::File::createTempFile ("lv2apply");
    folder.createDirectory();
    const auto input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
    juce::AudioBuffer<float> bursts (2, 48000);
    for (int i = 0; i < bursts.getNumSamples(); ++i)
    {
        const bool on = (i / 2400) % 2 == 0 && i > 480 && i < 48000 - 4800;
        for (int c = 0; c < 2; ++c)
            bursts.setSample (c, i, on ? ((i / 24) % 2 == 0 ? 1.0f : -1.0f) : 0.0f);
    }
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (bursts, 0, bursts.getNumSamples());
    }

    const auto truePeakOf = [&] (const char* mode)
    {
        const auto run = runLilv ({ "lv2apply", "-i", input.getFullPathName(), "-o", output.getFullPathName(), "-c", "inGain", "12",
                                    "-c", "truePeakMode", mode, uri });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
        juce::AudioBuffer<float> limited (2, reader != nullptr ? (int) reader->lengthInSamples : 0);
        if (reader != nullptr)
            reader->read (&limited, 0, limited.getNumSamples(), 0, true, true);
        EXPECT_LT (samplePeakOf (limited), juce::Decibels::decibelsToGain (-1.0f)) << mode;
        return std::pair { velt::test::ebur128TruePeakDb (limited, 48000.0), velt::test::TruePeakReference::dbtp (limited) };
    };

    const auto [oversampledMeter, oversampledReference] = truePeakOf ("1");
    EXPECT_LE (oversampledMeter, -1.0);
    EXPECT_LE (oversampledReference, -1.0 + 0.1);

    // The estimate of 1.0 lets these peaks through; the switch is the port's.
    const auto [estimateMeter, estimateReference] = truePeakOf ("0");
    EXPECT_GT (estimateReference, oversampledReference + 0.5);
    folder.deleteRecursively();
}

TEST (VeltLimiterLv2, TheHostsEnableSwitchBypassesWithTheLatencyMatchedCrossfade)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    host.control ("enabled") = 0.0f;

    const auto input = loudNoise (9);
    auto output = input;
    EXPECT_EQ (host.process (output), 72.0f);

    // After the 30 ms fade the output is the input, 72 samples late; during it, it moves from the
    // limited signal towards that.
    const int latency = 72, fadeEnd = latency + 1440 + LilvHost::blockSize;
    for (int c = 0; c < 2; ++c)
        for (int i = fadeEnd; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << c << " " << i;

    // The fade itself: the same input limited with the switch on gives the other end. Over the
    // 1440 samples of the fade, the share of the limited signal falls linearly from 1 to 0.
    LilvHost enabled (48000.0);
    ASSERT_TRUE (enabled.loaded());
    auto limited = input;
    enabled.process (limited);
    int checked = 0;
    for (int i = latency; i < 1440; ++i)
    {
        const float dry = input.getSample (0, i - latency), wet = limited.getSample (0, i);
        if (std::abs (wet - dry) < 0.2f)
            continue;
        const float share = (output.getSample (0, i) - dry) / (wet - dry);
        EXPECT_NEAR (share, 1.0f - (float) i / 1440.0f, 0.01f) << i;
        ++checked;
    }
    EXPECT_GT (checked, 500);
}

TEST (VeltLimiterLv2, RestoredValuesWinOverThePortsAsTheyStoodAndLaterPortChangesApply)
{
    // Saved with lilv, as jalv and Ardour save it, by the 1.0.0 bundle (tests/stored), which had no
    // control ports: the host's ports hold their defaults, the state the user's values.
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    ASSERT_TRUE (host.restoreState (juce::File (VELT_STORED_DIR).getChildFile ("lv2-state")));

    auto audio = loudNoise (10);
    host.process (audio);
    expectValues (host.savedValues(), storedValues, "after the restore");
    EXPECT_LT (samplePeakOf (audio), juce::Decibels::decibelsToGain (-2.3f));

    // A value the host sets afterwards is applied; the others stay as restored.
    host.setControl ("ceiling", -6.0f);
    host.process (audio);
    auto expected = storedValues;
    expected["ceiling"] = -6.0f;
    expectValues (host.savedValues(), expected, "after the port changed");

    // Restored once more, with a port set right after the restore, before the next run: the ports
    // as they stood at the restore give way to the state, the one set afterwards is applied.
    ASSERT_TRUE (host.restoreState (juce::File (VELT_STORED_DIR).getChildFile ("lv2-state")));
    host.setControl ("release", 500.0f);
    host.process (audio);
    expected = storedValues;
    expected["release"] = 500.0f;
    expectValues (host.savedValues(), expected, "after the second restore");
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
    EXPECT_LT (samplePeakOf (audio), juce::Decibels::decibelsToGain (-4.0f));
    EXPECT_GT (samplePeakOf (audio), juce::Decibels::decibelsToGain (-9.0f));
}

TEST (VeltLimiterLv2, EveryFactoryPresetOfTheBundleSetsThePortsAndThePlugin)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    juce::AudioBuffer<float> audio (2, LilvHost::blockSize);

    // The true-peak mode is not part of any factory preset: a preset leaves it as it is.
    host.setControl ("truePeakMode", 0.0f);

    for (const auto& preset : velt::plugins::veltlimiter::makeFactoryPresets())
    {
        // A preset set over a changed port: the preset's values win.
        host.setControl ("release", 999.0f);
        host.process (audio);
        ASSERT_TRUE (host.loadPreset (preset.name)) << preset.name;
        audio.clear();
        host.process (audio);

        Values values;
        for (const auto& [id, value] : preset.values)
        {
            values[id.toStdString()] = value;
            EXPECT_NEAR (host.control (id.toStdString()), value, 1.0e-6f) << preset.name << " " << id;
        }
        expectValues (host.savedValues(), values, preset.name.toStdString());
        expectValues (host.savedValues(), { { "truePeakMode", 0.0f } }, preset.name.toStdString());
        EXPECT_EQ (host.control ("truePeakMode"), 0.0f) << preset.name;
    }
}

TEST (VeltLimiterLv2, TheUiTellsTheHostWhatChangedInsideThePluginAndNothingTheHostChanged)
{
    // A value the host set before the plug-in's first run, as jalv's -c does, with the UI opened
    // before that run: it is not written back over, neither before the run nor after.
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    host.setControl ("ceiling", -3.5f);
    ASSERT_TRUE (host.openUi());
    host.idleUi();
    juce::AudioBuffer<float> audio (2, LilvHost::blockSize);
    audio.clear();
    host.process (audio);
    host.idleUi();
    EXPECT_TRUE (host.writtenByUi.empty());
    expectValues (host.savedValues(), { { "ceiling", -3.5f } }, "saved");

    // A state restored behind the ports: the UI writes every changed value into its port.
    ASSERT_TRUE (host.restoreState (juce::File (VELT_STORED_DIR).getChildFile ("lv2-state")));
    host.process (audio);
    host.idleUi();
    EXPECT_EQ (host.writtenByUi.size(), 5u);
    expectValues (host.writtenValues(), storedValues, "written by the UI");

    // A value the host set later is not written back either, before the plug-in applied it or after.
    host.writtenByUi.clear();
    host.setControl ("ceiling", -6.0f);
    host.idleUi();
    host.process (audio);
    host.idleUi();
    EXPECT_TRUE (host.writtenByUi.empty());
    expectValues (host.savedValues(), { { "ceiling", -6.0f } }, "saved");
}

TEST (VeltLimiterLv2, AFactoryPresetLoadLeavesAPortChangeMadeRightAfterIt)
{
    // With no UI the plug-in's own message thread runs; with one, the host's idle calls run it.
    for (const bool withUi : { false, true })
    {
        SCOPED_TRACE (withUi ? "UI open" : "no UI");
        LilvHost host (48000.0);
        ASSERT_TRUE (host.loaded());
        if (withUi)
        {
            ASSERT_TRUE (host.openUi());
        }

        juce::AudioBuffer<float> silence (2, LilvHost::blockSize);
        silence.clear();
        host.process (silence);

        // "Master - CD Sample Peak": gain 3, ceiling -0.2, release 80, true peak off.
        ASSERT_TRUE (host.loadPreset ("Master - CD Sample Peak"));
        host.setControl ("ceiling", -6.0f);
        host.process (silence);

        // Whatever the message thread does with the preset afterwards leaves the later change.
        for (int i = 0; i < 20; ++i)
        {
            if (withUi)
                host.idleUi();
            else
                juce::Thread::sleep (50);
        }

        auto audio = loudNoise (13);
        host.process (audio);
        expectValues (host.savedValues(), { { "inGain", 3.0f }, { "ceiling", -6.0f }, { "release", 80.0f }, { "truePeak", 0.0f } }, "saved");
        EXPECT_LT (samplePeakOf (audio), juce::Decibels::decibelsToGain (-6.0f));
        EXPECT_GT (samplePeakOf (audio), juce::Decibels::decibelsToGain (-11.0f));
        if (withUi)
        {
            EXPECT_EQ (host.writtenValues().count ("ceiling"), 0u) << "the UI wrote the ceiling back over the host's";
        }
    }
}

TEST (VeltLimiterLv2, TheUiWritesWhatChangedInsideThePluginAtEveryStep)
{
    const auto stored = juce::File (VELT_STORED_DIR).getChildFile ("lv2-state");
    juce::AudioBuffer<float> silence (2, LilvHost::blockSize);
    silence.clear();

    {
        SCOPED_TRACE ("a UI opened after a restore");
        LilvHost host (48000.0);
        ASSERT_TRUE (host.loaded());
        ASSERT_TRUE (host.restoreState (stored));
        host.process (silence);
        ASSERT_TRUE (host.openUi());
        host.idleUi();
        expectValues (host.writtenValues(), storedValues, "written by the UI");
    }
    {
        SCOPED_TRACE ("a restore less than one idle before the UI closes");
        LilvHost host (48000.0);
        ASSERT_TRUE (host.loaded());
        ASSERT_TRUE (host.openUi());
        host.process (silence);
        host.idleUi();
        ASSERT_TRUE (host.writtenByUi.empty());
        ASSERT_TRUE (host.restoreState (stored));
        host.closeUi();
        expectValues (host.writtenValues(), storedValues, "written by the UI as it closed");
    }
}

// A test of its own, so that under CTest it runs in a program of its own: in this test host, after
// editors were opened and closed earlier in the same test, a new editor's window did not take the
// wheel (not understood; hosts open one editor per instance).
TEST (VeltLimiterLv2, AChangeMadeInTheEditorReachesTheHostAndLeavesTheHostsPendingValue)
{
    juce::AudioBuffer<float> silence (2, LilvHost::blockSize);
    silence.clear();
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    ASSERT_TRUE (host.openUi());
    host.process (silence);
    host.idleUi();

    // The host sets the ceiling; before the plug-in runs, the user turns the release knob up.
    // On a busy machine the window may not take input at once: the wheel turns again until
    // the editor has seen it.
    host.setControl ("ceiling", -6.0f);
    for (int i = 0; i < 100 && host.writtenValues().count ("release") == 0; ++i)
    {
        host.turnWheelAt (422, 357, 1);
        host.idleUi();
    }
    host.process (silence);
    host.idleUi();

    const auto written = host.writtenValues();
    ASSERT_EQ (written.count ("release"), 1u) << "the editor's change did not reach the host";
    EXPECT_GT (written.at ("release"), 100.0f);
    EXPECT_EQ (written.count ("ceiling"), 0u) << "the UI wrote the ceiling back over the host's";
    expectValues (host.savedValues(), { { "ceiling", -6.0f }, { "release", written.at ("release") } }, "saved");
}

TEST (VeltLimiterLv2, PortChangesWithTheEditorOpenTakeNoLockOnTheAudioThreadAndReachTheEditor)
{
    LilvHost host (48000.0);
    ASSERT_TRUE (host.loaded());
    ASSERT_TRUE (host.openUi());
    juce::AudioBuffer<float> audio (2, LilvHost::blockSize);
    audio.clear();
    host.process (audio);
    host.idleUi();
    host.idleUi();

    // The locks a run takes with nothing changed (the wrapper's own callback lock) are all that a
    // run that applies changed ports may take; and it allocates nothing.
    host.runLocks.clear();
    host.process (audio);
    const auto unchanged = host.runLocks.back();
    const auto ceilingLabel = host.pixelsOf (245, 410, 70, 22);

    for (int block = 0; block < 8; ++block)
    {
        host.setControl ("inGain", (float) (block + 1));
        host.setControl ("ceiling", -2.0f - (float) block);
        host.setControl ("release", 200.0f + 10.0f * (float) block);
        host.setControl ("truePeak", (float) (block % 2));
        host.runAllocations = 0;
        host.runLocks.clear();
        host.process (audio);
        EXPECT_EQ (host.runAllocations, 0u) << "block " << block;
        EXPECT_EQ (host.runLocks.back(), unchanged) << "block " << block;
    }

    // The editor hears of the changes off the audio thread: the ceiling's value under its knob
    // is drawn anew, at one of the host's next idle calls (later on a busy machine).
    for (int i = 0; i < 200 && host.pixelsOf (245, 410, 70, 22) == ceilingLabel; ++i)
        host.idleUi();
    EXPECT_NE (host.pixelsOf (245, 410, 70, 22), ceilingLabel);
    EXPECT_TRUE (host.writtenByUi.empty()) << "the UI wrote the host's own changes back";
    expectValues (host.savedValues(), { { "inGain", 8.0f }, { "ceiling", -9.0f }, { "release", 270.0f }, { "truePeak", 1.0f } }, "saved");
}

TEST (VeltMeterLv2, ItsOutputPortsCarryTheWindowsFiguresAndTheirFloorUntilMeasured)
{
    LilvHost host (48000.0, "https://velt-audio.example/plugins/VeltMeter");
    ASSERT_TRUE (host.loaded());
    struct Figure
    {
        const char* symbol;
        float floor;
    };
    const Figure figures[] { { "momentary", -120.0f }, { "shortTerm", -120.0f }, { "integrated", -120.0f },
                             { "loudnessRange", -1.0f }, { "truePeakMax", -120.0f } };

    // Silence measures nothing: every port holds its floor, whatever the host put there.
    for (const auto& figure : figures)
        host.control (figure.symbol) = 12345.0f;
    // Whole blocks: JUCE's wrapper reallocates its buffer when a run is longer than the one before.
    juce::AudioBuffer<float> silence (2, 94 * LilvHost::blockSize);
    silence.clear();
    host.process (silence);
    for (const auto& figure : figures)
        EXPECT_EQ (host.control (figure.symbol), figure.floor) << figure.symbol;

    // EBU Tech 3341, case 1: a 1 kHz sine at -23 dBFS on both channels for 20 s reads -23.0 LUFS
    // (momentary, short-term and integrated, within 0.1 LU), with a steady range of 0 LU; its true
    // peak is its amplitude, -23 dBTP.
    juce::AudioBuffer<float> tone (2, 20 * 48000);
    const double amplitude = std::pow (10.0, -23.0 / 20.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0)));
    host.runAllocations = 0;
    host.process (tone);
    EXPECT_NEAR (host.control ("momentary"), -23.0f, 0.1f);
    EXPECT_NEAR (host.control ("shortTerm"), -23.0f, 0.1f);
    EXPECT_NEAR (host.control ("integrated"), -23.0f, 0.1f);
    EXPECT_NEAR (host.control ("loudnessRange"), 0.0f, 0.1f);
    EXPECT_NEAR (host.control ("truePeakMax"), -23.0f, 0.1f);
    EXPECT_EQ (host.runAllocations, 0u);
}
