// The built VeltLimiter.lv2 in jalv, Debian's LV2 host, on JACK's dummy backend: what a real host
// shows of the plug-in's control ports and presets, through jalv's console (its "controls",
// "presets" and "preset" commands).
#include "RunningProgram.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <sys/file.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

using velt::test::RunningProgram;

namespace
{
const std::string uri = "https://velt-audio.example/plugins/VeltLimiter";

using Values = std::map<std::string, float>;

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

/** The last whole listing of the controls in `printed`, from the gain's line to the end of the
    true-peak mode's; empty if there is none. */
std::string lastControlsBlock (const std::string& printed)
{
    for (auto start = printed.rfind ("inGain = "); start != std::string::npos; start = start == 0 ? std::string::npos : printed.rfind ("inGain = ", start - 1))
    {
        const auto last = printed.find ("truePeakMode = ", start);
        const auto end = last == std::string::npos ? std::string::npos : printed.find ('\n', last);
        if (end != std::string::npos)
            return printed.substr (start, end + 1 - start);
    }
    return {};
}

/** jackd with its dummy backend under a name of this test's own, and jalv's console on it; both end
    with the object. */
class JalvSession
{
public:
    explicit JalvSession (const std::vector<std::string>& jalvOptions)
    {
        const auto server = "velt-test-" + std::to_string (::getpid());
        environment = { "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1", "JACK_NO_AUDIO_RESERVATION=1",
                        "LV2_PATH=" + juce::File (VELT_LV2_FOLDER).getFullPathName().toStdString() };
        // A server that does not come up is started once more: jackd on a busy machine sometimes
        // misses jack_wait's ten seconds.
        for (int attempt = 0; attempt < 2 && ! serverReady; ++attempt)
        {
            jack = std::make_unique<RunningProgram> (
                std::vector<std::string> { "jackd", "-n", server, "-r", "-d", "dummy", "-r", "48000", "-p", "512" }, environment);

            RunningProgram wait ({ "jack_wait", "-s", server, "-w", "-t", "10" }, environment);
            serverReady = wait.waitFor ([] (const std::string& text) { return text.find ("server is available") != std::string::npos; }, 12000);
        }

        std::vector<std::string> command { "stdbuf", "-oL", "jalv" };
        command.insert (command.end(), jalvOptions.begin(), jalvOptions.end());
        jalv = std::make_unique<RunningProgram> (command, environment);
    }

    /** Types a command and returns what jalv printed until `done` held for it, or the time ran out. */
    std::string ask (const std::string& command, const std::function<bool (const std::string&)>& done)
    {
        const auto from = jalv->output().size();
        jalv->send (command);
        jalv->waitFor ([&] (const std::string& text) { return done (text.substr (from)); }, 20000);
        return jalv->output().substr (from);
    }

    /** The input controls' values, as jalv's "controls" command prints them ("symbol = value"). */
    Values controls() { return valuesOf (ask ("controls", hasControlsBlock)); }

    /** Whether `printed` holds a whole listing of the controls: jalv prints one for "controls" and
        one after applying a preset, from the first control port (the gain) to the last (the
        true-peak mode). A command that prints one is waited for until it has, so that its listing
        never stands in for the next command's. */
    static bool hasControlsBlock (const std::string& printed) { return ! lastControlsBlock (printed).empty(); }

    /** Types a command that prints one value ("set symbol value") and waits for that line. */
    void set (const std::string& symbol, const std::string& value)
    {
        ask ("set " + symbol + " " + value, [&] (const std::string& printed)
             {
                 const auto at = printed.find (symbol + " = ");
                 return at != std::string::npos && printed.find ('\n', at) != std::string::npos;
             });
    }

    static Values valuesOf (const std::string& printed)
    {
        const auto text = lastControlsBlock (printed);
        Values values;
        for (size_t at = 0; (at = text.find (" = ", at)) != std::string::npos; at += 3)
        {
            const auto start = text.rfind ('\n', at) == std::string::npos ? 0 : text.rfind ('\n', at) + 1;
            float value = 0.0f;
            const auto valueText = text.substr (at + 3, text.find ('\n', at) - at - 3);
            // A line may begin with the console's prompt, "> ".
            auto name = text.substr (start, at - start);
            name.erase (0, name.find_first_not_of ("> "));
            if (std::from_chars (valueText.data(), valueText.data() + valueText.size(), value).ec == std::errc())
                values[name] = value;
        }
        return values;
    }

    const std::string& output() const { return jalv->output(); }

    /** jalv first, then the server, which is given the time to unregister itself: a server ended
        by SIGKILL keeps its place in JACK's registry of shared memory, which holds eight. */
    ~JalvSession()
    {
        if (jalv != nullptr)
            jalv->stop();
        if (jack != nullptr)
            jack->stop (15000);
    }

    bool serverReady = false;

private:
    OneJackAtATime lock;
    std::vector<std::string> environment;
    std::unique_ptr<RunningProgram> jack, jalv;
};

void expectValues (const Values& received, const Values& expected, const std::string& output)
{
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ (received.count (id), 1u) << id << "\n" << output;
        EXPECT_NEAR (received.at (id), value, 1.0e-4f) << id << "\n" << output;
    }
}
} // namespace

TEST (VeltLimiterInJalv, TheHostShowsEveryStartingValueAndOnlyItsOwnBypass)
{
    JalvSession jalv ({ uri });
    ASSERT_TRUE (jalv.serverReady);

    const auto values = jalv.controls();
    expectValues (values, { { "inGain", 0.0f }, { "ceiling", -1.0f }, { "release", 100.0f }, { "truePeak", 1.0f }, { "truePeakMode", 1.0f } },
                  jalv.output());
    EXPECT_EQ (values.count ("bypass"), 0u) << jalv.output();
}

TEST (VeltLimiterInJalv, TheHostListsTheFactoryPresetsAndOneSetsItsControls)
{
    JalvSession jalv ({ "-c", "ceiling=-6.5", "-c", "truePeakMode=0", uri });
    ASSERT_TRUE (jalv.serverReady);
    expectValues (jalv.controls(), { { "ceiling", -6.5f }, { "truePeakMode", 0.0f } }, jalv.output());

    const auto countPresets = [] (const std::string& printed)
    {
        int presets = 0;
        for (size_t at = 0; (at = printed.find (uri + "#preset-", at)) != std::string::npos; ++at)
            ++presets;
        return presets;
    };
    const auto listed = jalv.ask ("presets", [&] (const std::string& printed) { return countPresets (printed) >= 17; });
    EXPECT_EQ (countPresets (listed), 17) << listed;

    // jalv lists the controls after applying a preset; the listing is what the host then holds.
    const auto applied = jalv.ask ("preset " + uri + "#preset-master-cd-sample-peak", JalvSession::hasControlsBlock);
    // The preset sets its four values and leaves the true-peak mode, which it does not name.
    const Values preset { { "inGain", 3.0f }, { "ceiling", -0.2f }, { "release", 80.0f }, { "truePeak", 0.0f }, { "truePeakMode", 0.0f } };
    expectValues (JalvSession::valuesOf (applied), preset, jalv.output());
    expectValues (jalv.controls(), preset, jalv.output());

    // The console sets the mode by its symbol.
    jalv.set ("truePeakMode", "1");
    expectValues (jalv.controls(), { { "truePeakMode", 1.0f } }, jalv.output());
}
