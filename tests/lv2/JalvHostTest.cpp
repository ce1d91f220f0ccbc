// The built VeltLimiter.lv2 in jalv, Debian's LV2 host, with its generic controls (jalv.gtk3 -g,
// under the test run's Xvfb) on JACK's dummy backend: what a real host learns of the parameters.
// jalv's dump (-d) prints every message between the plug-in and the host's controls; the value a
// control shows is the one in the plug-in's last patch:Set for its parameter.
#include "Processor.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

using velt::test::RunningProgram;

namespace
{
const std::string uri = "https://velt-audio.example/plugins/VeltLimiter";
const std::vector<std::string> offeredIds { "inGain", "ceiling", "release", "truePeak" };
const std::string getMessage = "## UI => Plugin (8 bytes) ##\n[]\n\ta patch:Get .";

using Values = std::map<std::string, float>;

/** The last value of each parameter in the plug-in's patch:Set messages, from `from` on. Numbers
    read "-1.0"^^xsd:float; switches read true or false and count as 1 and 0. */
Values valuesFromPlugin (const std::string& dump, size_t from = 0)
{
    Values values;
    const std::string header = "## Plugin => UI", property = "patch:property <" + uri + ":", value = "patch:value ";

    for (auto at = dump.find (header, from); at != std::string::npos; at = dump.find (header, at + 1))
    {
        const auto message = dump.substr (at, dump.find ("## ", at + header.size()) - at);
        const auto p = message.find (property), v = message.find (value);

        if (message.find ("a patch:Set") == std::string::npos || p == std::string::npos || v == std::string::npos)
            continue;

        const auto idStart = p + property.size();
        const auto id = message.substr (idStart, message.find ('>', idStart) - idStart);
        const auto text = message.substr (v + value.size());
        float parsed = 0.0f;

        if (text.rfind ("true", 0) == 0 || text.rfind ("false", 0) == 0)
            values[id] = text[0] == 't' ? 1.0f : 0.0f;
        else if (text.size() > 1 && std::from_chars (text.data() + 1, text.data() + text.size(), parsed).ec == std::errc())
            values[id] = parsed;
    }

    return values;
}

bool hasAll (const Values& values)
{
    return std::all_of (offeredIds.begin(), offeredIds.end(), [&] (const auto& id) { return values.count (id) == 1; });
}

/** Holds a lock that one test process of this build at a time gets: JACK servers started at the
    same moment share its registry of shared memory, and a client then sometimes cannot attach to
    its own. The lock file lies in the build folder, private to whoever built it; a process that
    cannot get it within two minutes fails its test and says why rather than wait for ever. */
class OneJackAtATime
{
public:
    OneJackAtATime() : fd (::open (VELT_JACK_LOCK, O_CREAT | O_RDWR | O_CLOEXEC, 0600))
    {
        if (fd < 0)
        {
            ADD_FAILURE() << "cannot open the lock " << VELT_JACK_LOCK << ": " << std::strerror (errno);
            return;
        }

        const auto deadline = juce::Time::getMillisecondCounter() + 120000u;
        while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() > deadline)
            {
                ADD_FAILURE() << "another test process held " << VELT_JACK_LOCK << " for two minutes";
                return;
            }
            juce::Thread::sleep (50);
        }
    }

    ~OneJackAtATime()
    {
        if (fd >= 0)
            ::close (fd);
    }

private:
    const int fd;
};

/** jackd with its dummy backend under a name of this test's own, and jalv.gtk3 on it; both end
    with the object. */
class JalvSession
{
public:
    explicit JalvSession (const std::vector<std::string>& jalvOptions)
    {
        const auto server = "velt-test-" + std::to_string (::getpid());
        environment = { "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1", "JACK_NO_AUDIO_RESERVATION=1",
                        "LV2_PATH=" + juce::File (VELT_LV2_FOLDER).getFullPathName().toStdString(), "NO_AT_BRIDGE=1" };
        jack = std::make_unique<RunningProgram> (
            std::vector<std::string> { "jackd", "-n", server, "-r", "-d", "dummy", "-r", "48000", "-p", "512" }, environment);

        RunningProgram wait ({ "jack_wait", "-s", server, "-w", "-t", "10" }, environment);
        serverReady = wait.waitFor ([] (const std::string& text) { return text.find ("server is available") != std::string::npos; }, 12000);

        std::vector<std::string> command { "stdbuf", "-oL", "jalv.gtk3", "-g", "-d" };
        command.insert (command.end(), jalvOptions.begin(), jalvOptions.end());
        jalv = std::make_unique<RunningProgram> (command, environment);
    }

    /** Waits until jalv has asked for the values (patch:Get) and the plug-in has answered with all
        of them; returns the last value of each parameter from the plug-in, then or when the time
        ran out. */
    Values valuesAfterHostAsked (int timeoutMs = 20000)
    {
        jalv->waitFor ([] (const std::string& text)
                       {
                           const auto asked = text.find (getMessage);
                           return asked != std::string::npos && hasAll (valuesFromPlugin (text, asked));
                       },
                       timeoutMs);
        return valuesFromPlugin (dump());
    }

    const std::string& dump() const { return jalv->output(); }

    bool serverReady = false;

private:
    OneJackAtATime lock;
    std::vector<std::string> environment;
    std::unique_ptr<RunningProgram> jack, jalv;
};

/** A state folder for jalv's -l holding the plug-in's state chunk. */
juce::File writeStateFolder (const juce::MemoryBlock& state)
{
    const auto folder = juce::File::createTempFile ("state.lv2");
    folder.createDirectory();
    folder.getChildFile ("state.ttl").replaceWithText (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n"
        "\tstate:state [\n\t\t<" + uri + ":StateString> \"" + state.toBase64Encoding().toStdString() + "\"\n\t] .\n");
    return folder;
}

void expectValues (const Values& received, const Values& expected, const std::string& dump)
{
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ (received.count (id), 1u) << id << "\n" << dump;
        EXPECT_NEAR (received.at (id), value, 1.0e-4f) << id << "\n" << dump;
    }
}
} // namespace

TEST (VeltLimiterInJalv, TheHostSeesEveryStartingValueRightAfterAddingThePlugin)
{
    JalvSession jalv ({ uri });
    ASSERT_TRUE (jalv.serverReady);

    expectValues (jalv.valuesAfterHostAsked(),
                  { { "inGain", 0.0f }, { "ceiling", -1.0f }, { "release", 100.0f }, { "truePeak", 1.0f } }, jalv.dump());

    // The bypass is the host's own enable switch: the plug-in reports no parameter of that name.
    EXPECT_EQ (valuesFromPlugin (jalv.dump()).count ("bypass"), 0u) << jalv.dump();

    // True Peak arrives as the boolean its description declares, not as a number.
    EXPECT_NE (jalv.dump().find ("VeltLimiter:truePeak> ;\n\tpatch:value true ."), std::string::npos) << jalv.dump();
}

namespace
{
/** jalv started from a state folder holding `state`, as a host reopens a session: the values the
    plug-in reported once the host asked, and jalv's dump. */
std::pair<Values, std::string> valuesInJalvRestoredFrom (const juce::MemoryBlock& state)
{
    const auto folder = writeStateFolder (state);
    EXPECT_TRUE (folder.getChildFile ("state.ttl").existsAsFile());
    std::pair<Values, std::string> result;
    {
        JalvSession jalv ({ "-l", folder.getFullPathName().toStdString(), uri });
        EXPECT_TRUE (jalv.serverReady);
        result = { jalv.valuesAfterHostAsked(), jalv.dump() };
    }
    folder.deleteRecursively();
    return result;
}
} // namespace

TEST (VeltLimiterInJalv, TheHostSeesAFactoryPresetRestoredThroughThePluginState)
{
    // The state a host saves after the user picked "Master - CD Sample Peak" in the plug-in.
    velt::plugins::veltlimiter::Processor processor;
    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Master - CD Sample Peak"));
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto [values, dump] = valuesInJalvRestoredFrom (state);
    expectValues (values, { { "inGain", 3.0f }, { "ceiling", -0.2f }, { "release", 80.0f }, { "truePeak", 0.0f } }, dump);
}

TEST (VeltLimiterInJalv, AStateSavedWithTheInnerBypassOnLoadsWithoutIt)
{
    // A chunk whose "bypass" switch is on, as the VST3 build saves it while bypassed: the host's
    // enable switch is the LV2 build's bypass, so the switch inside would bypass behind its back.
    velt::plugins::veltlimiter::Processor processor;
    auto& parameters = processor.getParameters();
    parameters.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    parameters.getParameter ("ceiling")->setValueNotifyingHost (parameters.getParameter ("ceiling")->convertTo0to1 (-4.0f));
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto [values, dump] = valuesInJalvRestoredFrom (state);
    expectValues (values, { { "ceiling", -4.0f } }, dump);

    // Restoring the switch on would have sent its change to the host like any parameter's.
    EXPECT_EQ (valuesFromPlugin (dump).count ("bypass"), 0u) << dump;
}

TEST (VeltLimiterInJalv, ValuesTheHostSetsReadBackAsSet)
{
    // jalv names a parameter after the end of its URI; its -c sends a patch:Set before it asks
    // for the values. A switch takes the nearer of off and on.
    JalvSession jalv ({ "-c", "VeltLimiter_ceiling=-6.5", "-c", "VeltLimiter_release=250", "-c", "VeltLimiter_truePeak=0.3", uri });
    ASSERT_TRUE (jalv.serverReady);

    expectValues (jalv.valuesAfterHostAsked(),
                  { { "inGain", 0.0f }, { "ceiling", -6.5f }, { "release", 250.0f }, { "truePeak", 0.0f } }, jalv.dump());
    EXPECT_NE (jalv.dump().find ("VeltLimiter:ceiling> ;\n\tpatch:value \"-6.5\""), std::string::npos) << jalv.dump();
}
