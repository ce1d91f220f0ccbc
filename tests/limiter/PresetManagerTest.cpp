/*
 * Drives the PresetManager of a real Processor through loading, saving, deleting, stepping and
 * listing, with preset files on disk. Each test gets its own Processor and starts with the preset
 * folder deleted; it then checks parameter values, the current name, the files or the
 * notifications. Change messages arrive late, so a test that counts them calls deliver() before
 * reading the counter and zeroes the counter after its own setup. The home directory has to be a
 * temporary one, because the tests delete the preset folder and write below "~".
 */
#include "FactoryPresets.h"
#include "Processor.h"
#include "ScopedLocale.h"
#include "core/state/PresetManager.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using velt::core::PresetManager;
using velt::plugins::veltlimiter::Processor;

namespace
{
/** Counts change messages and parameter notifications to the host. */
struct Observer final : juce::ChangeListener, juce::AudioProcessorListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changeMessages; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterNotifications; }
    // Pure virtual in the JUCE listener, so it needs a body although nothing here is counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int changeMessages = 0;
    int parameterNotifications = 0;
};

class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = PresetManager::getPresetFolder (Processor::makePluginInfo().name);
        // Files left by a run that broke off would otherwise appear in the name lists and be
        // loaded or stepped onto.
        folder.deleteRecursively();
        presets().addChangeListener (&observer);
        processor.addListener (&observer);
    }

    void TearDown() override
    {
        // The observer is declared after the processor and so destroyed before it; without these
        // removals the processor would still hold pointers to a dead listener.
        presets().removeChangeListener (&observer);
        processor.removeListener (&observer);
        folder.deleteRecursively();
    }

    PresetManager& presets() { return processor.getPresetManager(); }

    /** Delivers pending change messages. */
    void deliver() { presets().dispatchPendingMessages(); }

    // Reads the value in the parameter's own units, such as dB, not as 0 to 1.
    float plain (const juce::String& id) { return processor.getParameters().getRawParameterValue (id)->load(); }

    // Takes plain units and converts them, as the host-facing call wants 0 to 1. That call also
    // raises the observer's notification count, so a test that checks the count has to zero it
    // afterwards.
    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = processor.getParameters().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Collects the parameters by id, bypass included, as 0 to 1. Two such maps are compared
    // exactly, so a value that comes back from a file even slightly off counts as a difference.
    std::map<juce::String, float> normalisedValues()
    {
        std::map<juce::String, float> values;
        for (auto* each : processor.getParameters().processor.getParameters())
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each))
                values[parameter->paramID] = parameter->getValue();
        return values;
    }

    // Writes past the PresetManager, so a test can use names and contents that saveUserPreset()
    // would not produce. A failed ASSERT in here ends only this helper; the calling test records
    // the failure but runs on.
    void writePresetFile (const juce::String& name, const juce::String& text)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (name + ".veltpreset").replaceWithText (text));
    }

    /** Every file below the temporary home, to show that nothing outside the folder was touched. */
    juce::StringArray filesUnderHome()
    {
        juce::StringArray paths;
        // Whatever is written to the diag folder is left out of the comparison.
        const auto diagnostics = folder.getParentDirectory().getParentDirectory().getChildFile ("diag");
        // Size and modification time go in with the path, so a file changed in place shows up as
        // well as one added or removed.
        for (const auto& file : juce::File ("~").findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            if (! file.isAChildOf (diagnostics))
                paths.add (file.getFullPathName() + ":" + juce::String (file.getSize()) + ":"
                       + juce::String (file.getLastModificationTime().toMilliseconds()));
        // The order of a directory search is not fixed; sorted, two listings can be compared
        // directly.
        paths.sort (false);
        return paths;
    }

    juce::File folder;
    Processor processor;
    Observer observer;
};
} // namespace

TEST_F (PresetManagerTest, EachFactoryPresetSetsExactlyItsValuesAndLeavesBypassAndTheTruePeakMode)
{
    setPlain ("bypass", 1.0f);
    setPlain ("truePeakMode", 0.0f); // the estimate, not the default

    for (const auto& name : presets().getFactoryPresetNames())
    {
        // No factory preset holds 17 or 999, so a load that skipped either parameter would leave a
        // value that fails below.
        setPlain ("inGain", 17.0f);
        setPlain ("release", 999.0f);
        ASSERT_TRUE (presets().loadPreset (name));
        EXPECT_EQ (presets().getCurrentPresetName(), name);

        const auto factory = velt::plugins::veltlimiter::makeFactoryPresets();
        const auto& entry = *std::find_if (factory.begin(), factory.end(), [&] (const auto& p) { return p.name == name; });

        for (const auto& [id, value] : entry.values)
        {
            auto* parameter = processor.getParameters().getParameter (id);
            EXPECT_FLOAT_EQ (plain (id), parameter->getNormalisableRange().snapToLegalValue (value)) << name << " " << id;
        }

        EXPECT_EQ (plain ("bypass"), 1.0f) << name;
        EXPECT_EQ (plain ("truePeakMode"), 0.0f) << name;
        // The loaded values cover all parameters, including bypass and the true-peak mode that a
        // factory preset does not list.
        EXPECT_EQ (presets().getLoadedValues(), normalisedValues()) << name;
    }
}

TEST_F (PresetManagerTest, ReloadingTheCurrentPresetNotifiesNoParameterButSendsOneChange)
{
    ASSERT_TRUE (presets().loadPreset ("Master - Loud"));
    deliver();
    observer.changeMessages = 0;
    observer.parameterNotifications = 0;

    ASSERT_TRUE (presets().loadPreset ("Master - Loud"));
    deliver();

    // The first load already put the parameters on their targets, so the second has nothing to set
    // and must not tell the host otherwise.
    EXPECT_EQ (observer.parameterNotifications, 0);
    // JUCE merges change messages that are still pending, so one delivery counts as 1.
    EXPECT_EQ (observer.changeMessages, 1);
}

TEST_F (PresetManagerTest, ASavedPresetLoadsBackEveryValueExactly)
{
    juce::Random random (77);

    for (int round = 0; round < 25; ++round)
    {
        // Switches get 0 or 1, since a fraction such as 0.3 names neither of their states. Bypass
        // is skipped because a preset file does not hold it.
        for (auto* each : processor.getParameters().processor.getParameters())
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each); parameter->paramID != "bypass")
                parameter->setValueNotifyingHost (parameter->isBoolean() ? (float) random.nextBool() : random.nextFloat());

        // Read back from the parameters and not taken from the random numbers, as a parameter may
        // snap what it is given to a legal step.
        const auto saved = normalisedValues();
        ASSERT_TRUE (presets().saveUserPreset ("Round " + juce::String (round)));
        EXPECT_EQ (presets().getLoadedValues(), saved);

        // Moves the parameters away first; otherwise the values to be checked would still be in
        // place and a load that did nothing would pass.
        ASSERT_TRUE (presets().loadPreset ("Default"));
        ASSERT_TRUE (presets().loadPreset ("Round " + juce::String (round)));
        EXPECT_EQ (normalisedValues(), saved) << round;
    }
}

TEST_F (PresetManagerTest, TheFileHoldsOneParamPerParameterWithoutBypass)
{
    setPlain ("bypass", 1.0f);
    setPlain ("ceiling", -3.5f);
    ASSERT_TRUE (presets().saveUserPreset ("Shape"));

    const auto file = folder.getChildFile ("Shape.veltpreset");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("\r\n"));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // The order of the entries is checked too. Bypass was switched on above and still must not
    // appear.
    const juce::StringArray expectedIds { "inGain", "ceiling", "release", "truePeak", "truePeakMode" };
    ASSERT_EQ (xml->getNumChildElements(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), "PARAM");
        EXPECT_EQ (xml->getChildElement (i)->getStringAttribute ("id"), expectedIds[i]);
    }

    // -3.5 has an exact binary form, so it can be compared without a tolerance.
    EXPECT_EQ (xml->getChildByAttribute ("id", "ceiling")->getDoubleAttribute ("value"), -3.5);
}

TEST_F (PresetManagerTest, HandEditedAndBrokenFilesAreReadSafely)
{
    struct Case
    {
        const char* name;
        const char* content;
        bool loads;
        float inGain, ceiling, release;
    };

    // A file that parses loads, and what it leaves out or gives as unusable text falls back to the
    // default: 0, -1 and 100. Values out of range go to the nearest limit (99 becomes 24) and
    // values between steps are snapped (3.14159 becomes 3.14). "nan" and "inf" count as unusable,
    // not as out of range. The element names do not matter, only id and value. Text that does not
    // parse changes nothing.
    const Case cases[] = {
        { "bypass entry", R"(<PARAMS><PARAM id="bypass" value="1"/><PARAM id="inGain" value="3"/></PARAMS>)", true, 3, -1, 100 },
        { "unknown id", R"(<PARAMS><PARAM id="nope" value="1"/><PARAM id="ceiling" value="-2"/></PARAMS>)", true, 0, -2, 100 },
        { "empty id", R"(<PARAMS><PARAM id="" value="5"/><PARAM id="release" value="200"/></PARAMS>)", true, 0, -1, 200 },
        { "missing value", R"(<PARAMS><PARAM id="inGain"/><PARAM id="release" value="300"/></PARAMS>)", true, 0, -1, 300 },
        { "out of range", R"(<PARAMS><PARAM id="inGain" value="99"/><PARAM id="ceiling" value="-80"/></PARAMS>)", true, 24, -24, 100 },
        { "between steps", R"(<PARAMS><PARAM id="inGain" value="3.14159"/></PARAMS>)", true, 3.14f, -1, 100 },
        { "nan and text", R"(<PARAMS><PARAM id="inGain" value="nan"/><PARAM id="ceiling" value="loud"/><PARAM id="release" value="inf"/></PARAMS>)", true, 0, -1, 100 },
        { "other element names", R"(<X><Y id="inGain" value="6"/></X>)", true, 6, -1, 100 },
        { "no children", R"(<PARAMS/>)", true, 0, -1, 100 },
        { "not xml", "this is not a preset", false, 0, 0, 0 },
        { "empty file", "", false, 0, 0, 0 },
        { "truncated", R"(<PARAMS><PARAM id="inGain" value=)", false, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        setPlain ("inGain", 11.0f);
        setPlain ("ceiling", -7.0f);
        setPlain ("release", 555.0f);
        setPlain ("bypass", 0.0f);
        // Leaves a known name and the values 10, -0.5 and 25. None of them is a default, so a
        // parameter missing from the file is seen to return to its default and not merely to stay.
        ASSERT_TRUE (presets().loadPreset ("Drums - Room Smash"));
        deliver();
        const auto before = normalisedValues();
        const auto loadedBefore = presets().getLoadedValues();
        observer.changeMessages = 0;

        writePresetFile (c.name, c.content);
        EXPECT_EQ (presets().loadPreset (c.name), c.loads) << c.name;
        deliver();

        if (c.loads)
        {
            EXPECT_FLOAT_EQ (plain ("inGain"), c.inGain) << c.name;
            EXPECT_FLOAT_EQ (plain ("ceiling"), c.ceiling) << c.name;
            EXPECT_FLOAT_EQ (plain ("release"), c.release) << c.name;
            // Holds even for the file that carries a bypass entry of 1, which has to be ignored.
            EXPECT_EQ (plain ("bypass"), 0.0f) << c.name;
            EXPECT_EQ (presets().getCurrentPresetName(), c.name);
            EXPECT_EQ (observer.changeMessages, 1) << c.name;
        }
        else
        {
            // A failed load must leave everything as it was: parameters, current name and loaded
            // values, with no change message sent.
            EXPECT_EQ (normalisedValues(), before) << c.name;
            EXPECT_EQ (presets().getCurrentPresetName(), "Drums - Room Smash") << c.name;
            EXPECT_EQ (presets().getLoadedValues(), loadedBefore) << c.name;
            EXPECT_EQ (observer.changeMessages, 0) << c.name;
        }
    }

    EXPECT_FALSE (presets().loadPreset ("no such preset"));
}

TEST_F (PresetManagerTest, NamesAreShortenedForFilesButKeptAsTyped)
{
    ASSERT_TRUE (presets().saveUserPreset ("Mix/Bus?"));
    EXPECT_TRUE (folder.getChildFile ("MixBus.veltpreset").existsAsFile());
    EXPECT_EQ (presets().getCurrentPresetName(), "Mix/Bus?");
    // The list is built from the file names, where "/" and "?" are gone, while the current name
    // keeps what was typed.
    EXPECT_EQ (presets().getUserPresetNames(), juce::StringArray { "MixBus" });

    // The typed name is not in the list, so either arrow goes to the first entry.
    presets().stepPreset (-1);
    EXPECT_EQ (presets().getCurrentPresetName(), "Default");
}

TEST_F (PresetManagerTest, AFactoryNameIsRefusedAtSaveAndAFileOfThatNameIsTheUsersOwn)
{
    // A file under a factory preset's name, as earlier builds saved one.
    writePresetFile ("Master - Loud", R"(<PARAMS><PARAM id="inGain" value="20"/></PARAMS>)");
    const auto file = folder.getChildFile ("Master - Loud.veltpreset");
    const auto factoryNames = presets().getFactoryPresetNames();
    ASSERT_TRUE (factoryNames.contains ("Master - Loud"));
    // User files follow the factory names, so this name is listed twice and only its place tells
    // the two apart.
    auto listed = factoryNames;
    listed.add ("Master - Loud");

    // 5 is neither the factory preset's 8 nor the file's 20, so the value shows which of the two
    // was loaded, if any.
    setPlain ("inGain", 5.0f);
    deliver();
    observer.changeMessages = 0;

    // One action and the state it must leave behind. The steps run in order on the same manager,
    // so moving or removing one changes what the later ones start from.
    struct Step
    {
        const char* what;
        std::function<bool (PresetManager&)> run;
        // Calls that return nothing are wrapped to give true, so their result always matches.
        bool result;
        const char* current;
        bool currentIsUsers;
        float inGain;
        bool fileKept;
        int changeMessages;
    };

    // "Master - Loud?" is refused as well, because without the "?" its file would take the factory
    // name. Loading by plain name picks the factory preset (inGain 8); loadUserPreset() and
    // stepping back from the first entry reach the user's file (inGain 20). Deleting that file
    // while the factory preset is current keeps name and values but still sends a change, as the
    // list is now shorter; deleting again sends none.
    const Step steps[] = {
        { "save under the factory name", [] (auto& p) { return p.saveUserPreset ("Master - Loud"); }, false, "", false, 5.0f, true, 0 },
        { "save under a name whose file would carry it", [] (auto& p) { return p.saveUserPreset ("Master - Loud?"); }, false, "", false, 5.0f, true, 0 },
        { "load the factory preset", [] (auto& p) { return p.loadPreset ("Master - Loud"); }, true, "Master - Loud", false, 8.0f, true, 1 },
        { "load the user's file", [] (auto& p) { return p.loadUserPreset ("Master - Loud"); }, true, "Master - Loud", true, 20.0f, true, 1 },
        { "step on from the user's file, the list's last entry",
          [] (auto& p) { p.stepPreset (+1); return true; }, true, "Default", false, 0.0f, true, 1 },
        { "step back onto it", [] (auto& p) { p.stepPreset (-1); return true; }, true, "Master - Loud", true, 20.0f, true, 1 },
        { "load the factory preset again", [] (auto& p) { return p.loadPreset ("Master - Loud"); }, true, "Master - Loud", false, 8.0f, true, 1 },
        { "delete the user's file while the factory preset is current",
          [] (auto& p) { p.deleteUserPreset ("Master - Loud"); return true; }, true, "Master - Loud", false, 8.0f, false, 1 },
        { "delete under the factory name with no file left",
          [] (auto& p) { p.deleteUserPreset ("Master - Loud"); return true; }, true, "Master - Loud", false, 8.0f, false, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Runs before the step, so it checks the list that the previous step left.
        EXPECT_EQ (presets().getAllPresetNames(), file.existsAsFile() ? listed : factoryNames);
        EXPECT_EQ (step.run (presets()), step.result);
        deliver();
        EXPECT_EQ (presets().getCurrentPresetName(), step.current);
        EXPECT_EQ (presets().isCurrentPresetTheUsers(), step.currentIsUsers);
        EXPECT_EQ (plain ("inGain"), step.inGain);
        EXPECT_EQ (file.existsAsFile(), step.fileKept);
        EXPECT_EQ (observer.changeMessages, step.changeMessages);
        // Zeroed after each step, so the next one is measured by its own messages only.
        observer.changeMessages = 0;
    }
}

TEST_F (PresetManagerTest, DeletingTheUsersFileOfAFactoryNameThatIsCurrentEmptiesTheName)
{
    writePresetFile ("Default", R"(<PARAMS><PARAM id="ceiling" value="-4"/></PARAMS>)");
    ASSERT_TRUE (presets().loadUserPreset ("Default"));
    EXPECT_EQ (plain ("ceiling"), -4.0f);

    presets().deleteUserPreset ("Default");
    EXPECT_FALSE (folder.getChildFile ("Default.veltpreset").exists());
    // The current preset was the user's file, so the name empties although a factory preset called
    // "Default" still exists.
    EXPECT_EQ (presets().getCurrentPresetName(), "");
    EXPECT_TRUE (presets().isFactoryName ("Default"));
    // Factory names are matched by exact case.
    EXPECT_FALSE (presets().isFactoryName ("default"));
}

TEST_F (PresetManagerTest, UserNamesAreInNaturalOrder)
{
    for (const char* name : { "a10", "A2", "a1", "b" })
        ASSERT_TRUE (presets().saveUserPreset (name));

    // Numbers inside names compare as numbers and case is ignored; a plain character sort would
    // give A2, a1, a10, b.
    EXPECT_EQ (presets().getUserPresetNames(), (juce::StringArray { "a1", "A2", "a10", "b" }));
}

TEST_F (PresetManagerTest, SteppingWrapsAtBothEnds)
{
    // Saving makes this preset current, and as a user preset it stands last in the list, so the
    // first step forward already has to wrap.
    ASSERT_TRUE (presets().saveUserPreset ("zz last"));
    const auto all = presets().getAllPresetNames();

    presets().stepPreset (+1);
    EXPECT_EQ (presets().getCurrentPresetName(), all[0]);
    presets().stepPreset (-1);
    EXPECT_EQ (presets().getCurrentPresetName(), all[all.size() - 1]);
    presets().stepPreset (+1);
    EXPECT_EQ (presets().getCurrentPresetName(), all[0]);
    presets().stepPreset (+1);
    EXPECT_EQ (presets().getCurrentPresetName(), all[1]);
}

TEST_F (PresetManagerTest, DeletingTheCurrentPresetEmptiesTheName)
{
    ASSERT_TRUE (presets().saveUserPreset ("Keep"));
    ASSERT_TRUE (presets().saveUserPreset ("Drop"));
    const auto loaded = presets().getLoadedValues();

    // "Drop" was saved last and is current, so deleting another preset must leave the name alone.
    presets().deleteUserPreset ("Keep");
    EXPECT_EQ (presets().getCurrentPresetName(), "Drop");

    presets().deleteUserPreset ("Drop");
    EXPECT_EQ (presets().getCurrentPresetName(), "");
    // Deleting takes away the file and the name, but the loaded values stay as the last known
    // state.
    EXPECT_EQ (presets().getLoadedValues(), loaded);
    EXPECT_TRUE (presets().getUserPresetNames().isEmpty());

    // A factory preset has no file, so this call finds nothing to delete and the list keeps its 17
    // names.
    presets().deleteUserPreset ("Default");
    EXPECT_EQ (presets().getFactoryPresetNames().size(), 17);
}

TEST_F (PresetManagerTest, NoNameReachesAFileOutsideTheFolder)
{
    const auto outside = juce::File ("~").getChildFile ("outside.veltpreset");
    // An inGain of 9 occurs only in this file, so seeing it later would prove that a name had
    // reached outside the folder.
    ASSERT_TRUE (outside.replaceWithText ("<PARAMS><PARAM id=\"inGain\" value=\"9\"/></PARAMS>"));
    // Creates the folder before the listing is taken, so that its creation does not count as a
    // change.
    ASSERT_TRUE (presets().saveUserPreset ("inside"));
    const auto before = filesUnderHome();

    // Paths that climb upwards, an absolute path, a name of 300 characters, and names made up only
    // of characters that a file name loses.
    const juce::String hostile[] = { "../x", "..", "../../outside", "/etc/passwd", "../outside",
                                     juce::String::repeatedString ("n", 300), "///", "\\\\", ":*?\"<>|",
                                     "~/outside", "./../outside" };

    for (const auto& name : hostile)
    {
        presets().loadPreset (name);
        // If a name did reach a file, this call would remove it and the listing compared below
        // would show the gap.
        presets().deleteUserPreset (name);
        EXPECT_FALSE (presets().loadPreset (name)) << name;
    }

    EXPECT_EQ (filesUnderHome(), before);
    EXPECT_NE (plain ("inGain"), 9.0f);

    // Saving stays inside the folder too; names without any usable character are refused.
    for (const auto& name : hostile)
    {
        const bool saved = presets().saveUserPreset (name);
        // "///" loses all its characters and is refused, while "../x" shrinks to "..x" and becomes
        // an ordinary file inside the folder.
        const auto legal = juce::File::createLegalFileName (name);
        EXPECT_EQ (saved, legal.isNotEmpty()) << name;
    }

    const auto diagnostics = folder.getParentDirectory().getParentDirectory().getChildFile ("diag");
    for (const auto& file : juce::File ("~").findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (file == outside || file.isAChildOf (folder) || file.isAChildOf (diagnostics)) << file.getFullPathName();

    EXPECT_EQ (outside.loadFileAsString(), "<PARAMS><PARAM id=\"inGain\" value=\"9\"/></PARAMS>");
}

TEST_F (PresetManagerTest, TheFolderIsCreatedByTheFirstSaveAndAFailedSaveChangesNothing)
{
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (presets().getUserPresetNames().isEmpty());
    // Listing the presets must not create the folder as a side effect.
    EXPECT_FALSE (folder.exists());

    ASSERT_TRUE (presets().saveUserPreset ("First"));
    EXPECT_TRUE (folder.isDirectory());
    deliver();

    // A file where the folder should be: nothing can be written.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    observer.changeMessages = 0;
    setPlain ("inGain", 5.0f);

    // With a plain file at the folder's path the directory cannot be made. The save has to report
    // that, keep the previous name, send no change and leave the blocking file as it is.
    EXPECT_FALSE (presets().saveUserPreset ("Second"));
    deliver();
    EXPECT_EQ (presets().getCurrentPresetName(), "First");
    EXPECT_EQ (observer.changeMessages, 0);
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    folder.deleteFile();
}

TEST_F (PresetManagerTest, EveryListedPresetLoadsAndDeletesByItsListedName)
{
    // Files copied into the folder by hand keep characters that a saved name would lose.
    const juce::String names[] = { "Drums, tight", "Bass: sub?", "\"Quoted\"" };

    for (const auto& name : names)
        writePresetFile (name, R"(<PARAMS><PARAM id="inGain" value="7.5"/></PARAMS>)");

    for (const auto& name : names)
    {
        // The listed name must find its file unaltered: shortened as for saving, "Bass: sub?"
        // would become "Bass sub", and no such file exists.
        ASSERT_TRUE (presets().getUserPresetNames().contains (name)) << name;
        // Puts the value back to 0 each round, so that 7.5 can only come from the file being
        // loaded.
        setPlain ("inGain", 0.0f);
        EXPECT_TRUE (presets().loadPreset (name)) << name;
        EXPECT_EQ (plain ("inGain"), 7.5f) << name;

        presets().deleteUserPreset (name);
        EXPECT_FALSE (presets().getUserPresetNames().contains (name)) << name;
        EXPECT_FALSE (folder.getChildFile (name + ".veltpreset").exists()) << name;
    }
}

TEST_F (PresetManagerTest, PresetsKeepTheirValuesUnderACommaLocale)
{
    const velt::test::ScopedLocale locale (velt::test::commaLocale);
    // Without the locale the rest would pass under decimal points and prove nothing, so the test
    // stops here.
    ASSERT_TRUE (locale.isActive()) << "the de_DE.UTF-8 locale is not installed";

    setPlain ("inGain", 4.25f);
    setPlain ("ceiling", -3.5f);
    setPlain ("release", 250.0f);
    setPlain ("truePeak", 0.0f);
    const auto saved = normalisedValues();
    ASSERT_TRUE (presets().saveUserPreset ("Komma"));
    // The file must hold decimal points whatever the locale, or it could not be read on another
    // system.
    EXPECT_FALSE (folder.getChildFile ("Komma.veltpreset").loadFileAsString().contains ("-3,5"));

    ASSERT_TRUE (presets().loadPreset ("Master - Loud"));
    ASSERT_TRUE (presets().loadPreset ("Komma"));
    EXPECT_EQ (normalisedValues(), saved);

    // A file written elsewhere with points reads the same.
    writePresetFile ("Points", R"(<PARAMS><PARAM id="ceiling" value="-1.75"/><PARAM id="release" value=".5e2"/></PARAMS>)");
    ASSERT_TRUE (presets().loadPreset ("Points"));
    // A reader that followed the locale would stop at the point and return -1 here, and 0 for
    // ".5e2" instead of 50.
    EXPECT_EQ (plain ("ceiling"), -1.75f);
    EXPECT_EQ (plain ("release"), 50.0f);
}

TEST_F (PresetManagerTest, HostileFilesInTheFolderAreListedButLoadNothing)
{
    writePresetFile ("Good", R"(<PARAMS><PARAM id="inGain" value="2"/></PARAMS>)");
    // Opening a pipe for reading blocks until someone writes to it, so a load that simply opened
    // this entry would hang.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.veltpreset").getFullPathName().toRawUTF8(), 0600), 0);
    // /dev/zero has no end, so reading it as a whole file would never finish.
    ASSERT_EQ (::symlink ("/dev/zero", folder.getChildFile ("Zero.veltpreset").getFullPathName().toRawUTF8()), 0);

    juce::String deep;
    // 30000 nested tags, none of them closed: a parser that calls itself for each level could run
    // out of stack.
    for (int i = 0; i < 30000; ++i)
        deep << "<a>";
    writePresetFile ("Deep", deep);

    setPlain ("inGain", 6.0f);
    const auto before = normalisedValues();

    for (const char* name : { "Pipe", "Zero", "Deep" })
    {
        ASSERT_TRUE (presets().getUserPresetNames().contains (name)) << name;
        EXPECT_FALSE (presets().loadPreset (name)) << name;
        EXPECT_EQ (normalisedValues(), before) << name;
    }

    // An ordinary file in the same folder still loads after the three refusals.
    EXPECT_TRUE (presets().loadPreset ("Good"));
    EXPECT_EQ (plain ("inGain"), 2.0f);
}
