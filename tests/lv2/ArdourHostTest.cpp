// The built VeltLimiter.lv2 in Ardour 7, the main LV2 host on Linux, run without its GUI
// (ardour7-lua, Debian's headless Lua host) on the Dummy backend, whose inputs play white noise.
// ardour-host.lua does what a user does in Ardour and prints what Ardour shows; a session it saved
// is opened once more.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>

namespace
{
/** What one run of the script printed: "key value" and "step name=value" lines. */
struct ArdourRun
{
    velt::test::ProgramRun run;
    std::map<std::string, float> numbers;

    /** Runs a script (the limiter's unless named) for a session folder and a step. */
    static ArdourRun of (const juce::File& session, const char* step, const char* script = VELT_ARDOUR_SCRIPT)
    {
        ArdourRun result;
        result.run = velt::test::ProgramRun::of ({ "env",
                                                   "LV2_PATH=" + juce::File (VELT_LV2_FOLDER).getFullPathName() + ":"
                                                       + juce::File (VELT_METER_LV2_FOLDER).getFullPathName() + ":/usr/lib/lv2",
                                                   "VELT_SESSION=" + session.getFullPathName(), juce::String ("VELT_STEP=") + step,
                                                   "VELT_ARDOUR_ENGINE=" + juce::File (VELT_ARDOUR_SCRIPT).getSiblingFile ("ardour-engine.lua").getFullPathName(),
                                                   "ardour7-lua", script },
                                                 180000);
        for (const auto& line : juce::StringArray::fromLines (result.run.output))
        {
            const auto key = line.upToFirstOccurrenceOf ("=", false, false).replaceCharacter (' ', ':');
            if (line.containsChar ('='))
                result.numbers[key.toStdString()] = line.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            else if (line.startsWith ("controls ") || line.startsWith ("latency "))
                result.numbers[line.upToFirstOccurrenceOf (" ", false, false).toStdString()] = line.fromFirstOccurrenceOf (" ", false, false).getFloatValue();
        }
        return result;
    }

    void expect (const std::map<std::string, float>& expected, float tolerance = 1.0e-3f) const
    {
        for (const auto& [key, value] : expected)
        {
            ASSERT_EQ (numbers.count (key), 1u) << key << "\n" << run.output;
            EXPECT_NEAR (numbers.at (key), value, tolerance) << key << "\n" << run.output;
        }
    }
};
/** The parameter values in the plug-in's newest saved state under a session's "plugins" folder: JUCE's
    state chunk, which the LV2 wrapper keeps base64-encoded as its StateString. */
std::map<std::string, float> savedPluginValues (const juce::File& session)
{
    juce::File newest;
    for (const auto& state : session.getChildFile ("plugins").findChildFiles (juce::File::findFiles, true, "state.ttl"))
        if (newest == juce::File() || state.getLastModificationTime() >= newest.getLastModificationTime())
            newest = state;

    const auto text = newest.loadFileAsString();
    const auto encoded = text.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock chunk;
    std::map<std::string, float> values;
    if (! chunk.fromBase64Encoding (encoded))
        return values;

    for (const auto& entry : juce::ValueTree::readFromData (chunk.getData(), chunk.getSize()))
        values[entry.getProperty ("id").toString().toStdString()] = (float) (double) entry.getProperty ("value");
    return values;
}
} // namespace

TEST (VeltLimiterInArdour, ShowsTheDefaultsPlaysTheCeilingAppliesAPresetAndReopensASession)
{
    const auto session = juce::File::createTempFile ("ardour-session");

    const auto created = ArdourRun::of (session, "new");
    ASSERT_TRUE (created.run.output.contains ("done")) << created.run.output;

    // Right after the plug-in is added: the defaults and the latency. Of the input controls, JUCE's
    // freewheeling and enable ports are hidden from Ardour's controls (pprop:notOnGUI); the enable
    // port is Ardour's own bypass, and there is no second one.
    created.expect ({ { "latency", 72.0f }, { "new:Gain", 0.0f }, { "new:Ceiling", -1.0f }, { "new:Release", 100.0f }, { "new:True_Peak", 1.0f },
                      { "new:True_Peak_Mode", 1.0f } });
    for (const char* control : { "control Free Wheeling", "control Enabled", "control Gain", "control Ceiling", "control Release", "control True Peak",
                                 "control True Peak Mode" })
        EXPECT_TRUE (created.run.output.contains (control)) << control << "\n" << created.run.output;
    created.expect ({ { "controls", 7.0f } });
    EXPECT_FALSE (created.run.output.containsIgnoreCase ("bypass=")) << created.run.output;

    // White noise pushed 24 dB into the limiter comes out under the ceiling, also under a ceiling
    // lowered through Ardour's control: with the oversampled true peak its samples stay up to 5 dB
    // under it, since the peaks of loud white noise between the samples lie up to 4 dB above them.
    const auto expectPeakUnder = [] (const ArdourRun& run, const std::string& key, float ceiling)
    {
        ASSERT_EQ (run.numbers.count (key), 1u) << key << "\n" << run.run.output;
        EXPECT_LT (run.numbers.at (key), ceiling) << key;
        EXPECT_GT (run.numbers.at (key), ceiling - 5.0f) << key;
    };
    expectPeakUnder (created, "gain24:peak", -1.0f);
    expectPeakUnder (created, "ceiling-12:peak", -12.0f);
    expectPeakUnder (created, "ceiling-20:peak", -20.0f);
    // Ardour's bypass lets the noise through as it comes (its peaks are near -16 dB).
    EXPECT_GT (created.numbers.at ("bypassed:peak"), -18.0f) << created.run.output;

    // A factory preset applied through Ardour's preset API.
    // It leaves the true-peak mode, which no factory preset names.
    created.expect ({ { "preset:Gain", 3.0f }, { "preset:Ceiling", -0.2f }, { "preset:Release", 80.0f }, { "preset:True_Peak", 0.0f },
                      { "preset:True_Peak_Mode", 1.0f } });

    // The session saved with changed values opens with them, and plays them.
    const auto reopened = ArdourRun::of (session, "reopen");
    ASSERT_TRUE (reopened.run.output.contains ("done")) << reopened.run.output;
    reopened.expect ({ { "reopen:Gain", 24.0f }, { "reopen:Ceiling", -9.5f }, { "reopen:Release", 345.0f }, { "reopen:True_Peak", 0.0f },
                       { "reopen:True_Peak_Mode", 0.0f } });
    expectPeakUnder (reopened, "reopened:peak", -9.5f);
    EXPECT_EQ (savedPluginValues (session)["truePeakMode"], 0.0f) << reopened.run.output;

    session.deleteRecursively();
}

TEST (VeltLimiterInArdour, ASessionSavedByTheBuildWithoutControlPortsPlaysWithItsValues)
{
    // Saved by the LV2 build that offered the parameters as patch properties, with Gain 7.5 dB,
    // Ceiling -2.3 dB, Release 345 ms and True Peak off (tests/stored): Ardour holds no port values
    // for it, the plug-in's state holds them all.
    const auto session = juce::File::createTempFile ("ardour-session");
    ASSERT_TRUE (juce::File (VELT_STORED_DIR).getChildFile ("ardour-session").copyDirectoryTo (session));

    const auto reopened = ArdourRun::of (session, "reopen");
    ASSERT_TRUE (reopened.run.output.contains ("done")) << reopened.run.output;

    // The noise (peaks near -16 dB) comes out 7.5 dB louder, under the ceiling: the restored
    // values play, not the defaults that Ardour's controls start from.
    ASSERT_EQ (reopened.numbers.count ("reopened:peak"), 1u) << reopened.run.output;
    EXPECT_GT (reopened.numbers.at ("reopened:peak"), -11.0f) << reopened.run.output;
    EXPECT_LT (reopened.numbers.at ("reopened:peak"), -2.3f) << reopened.run.output;

    // Saved before the true-peak mode existed: it estimates, as it did.
    const auto values = savedPluginValues (session);
    EXPECT_EQ (values.at ("ceiling"), -2.300001144f);
    EXPECT_EQ (values.at ("truePeakMode"), 0.0f);

    // Ardour's controls start from the ports' defaults, for it saved no port values, and LV2 gives
    // the plug-in no way to write them (docs/lv2.md): they show the defaults until the editor is
    // opened once or a control is moved.
    reopened.expect ({ { "reopen:Gain", 0.0f }, { "reopen:Ceiling", -1.0f }, { "reopen:Release", 100.0f }, { "reopen:True_Peak", 1.0f },
                       { "reopen:True_Peak_Mode", 1.0f } });

    session.deleteRecursively();
}

TEST (VeltLimiterInArdour, ASessionSavedWithFourControlPortsBeforeTheModePlaysWithTheEstimate)
{
    // Saved by the last build before the true-peak mode (tests/stored/1.0.0-ports) with Gain 9 dB,
    // Ceiling -1.5 dB, Release 80 ms and True Peak on, as port values and in the plug-in's state.
    // Ardour hands the new port its default; the state, which names no mode, wins.
    const auto session = juce::File::createTempFile ("ardour-session");
    ASSERT_TRUE (juce::File (VELT_STORED_DIR).getSiblingFile ("1.0.0-ports").getChildFile ("ardour-session").copyDirectoryTo (session));

    const auto reopened = ArdourRun::of (session, "reopen");
    ASSERT_TRUE (reopened.run.output.contains ("done")) << reopened.run.output;
    // The four stored port values; the new port shows its default (Oversampled) while the plug-in
    // estimates, as docs/lv2.md says, until the editor is opened once or the control is moved.
    reopened.expect ({ { "reopen:Gain", 9.0f }, { "reopen:Ceiling", -1.5f }, { "reopen:Release", 80.0f }, { "reopen:True_Peak", 1.0f },
                       { "reopen:True_Peak_Mode", 1.0f } });

    // The noise (peaks near -16 dB) comes out 9 dB louder, under the ceiling.
    ASSERT_EQ (reopened.numbers.count ("reopened:peak"), 1u) << reopened.run.output;
    EXPECT_GT (reopened.numbers.at ("reopened:peak"), -9.0f) << reopened.run.output;
    EXPECT_LT (reopened.numbers.at ("reopened:peak"), -1.5f) << reopened.run.output;

    const auto values = savedPluginValues (session);
    EXPECT_EQ (values.at ("inGain"), 9.0f);
    EXPECT_EQ (values.at ("ceiling"), -1.5f);
    EXPECT_EQ (values.at ("truePeak"), 1.0f);
    EXPECT_EQ (values.at ("truePeakMode"), 0.0f);

    session.deleteRecursively();
}

TEST (VeltMeterInArdour, ShowsTheWindowsFiguresAsOutputControls)
{
    // Ardour's Dummy backend plays white noise (about -15 LUFS) into a bus with the meter.
    const auto session = juce::File::createTempFile ("ardour-meter-session");
    const auto run = ArdourRun::of (session, "new", VELT_ARDOUR_METER_SCRIPT);
    ASSERT_TRUE (run.run.output.contains ("done")) << run.run.output;

    // The five figures, by the names the bundle gives them, each measured: loud enough to pass the
    // gates, under full scale, and a steady noise's range of a few LU at most.
    for (const auto* label : { "Momentary_Loudness", "Short-term_Loudness", "Integrated_Loudness", "True_Peak_Maximum" })
    {
        const auto key = std::string ("output:") + label;
        ASSERT_EQ (run.numbers.count (key), 1u) << key << "\n" << run.run.output;
        EXPECT_GT (run.numbers.at (key), -40.0f) << key << "\n" << run.run.output;
        EXPECT_LT (run.numbers.at (key), 0.0f) << key << "\n" << run.run.output;
    }
    ASSERT_EQ (run.numbers.count ("output:Loudness_Range"), 1u) << run.run.output;
    EXPECT_GE (run.numbers.at ("output:Loudness_Range"), 0.0f) << run.run.output;
    EXPECT_LT (run.numbers.at ("output:Loudness_Range"), 3.0f) << run.run.output;

    session.deleteRecursively();
}
