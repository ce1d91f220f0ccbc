#include "TestProcessor.h"
#include "core/diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using velt::core::Diagnostics;

namespace
{
juce::StringArray linesOf (const std::string& path)
{
    juce::StringArray lines;
    lines.addLines (juce::File (path).loadFileAsString());
    lines.removeEmptyStrings (false);
    return lines;
}

juce::File diagFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velt Audio")
        .getChildFile ("diag");
}

/** A plug-in name of its own for every run of a test, so that a repeated run (--gtest_repeat)
    does not append to the log of an earlier one: the log is named after the plug-in and process. */
juce::String uniqueName (const juce::String& base)
{
    static int runs = 0;
    return base + juce::String (++runs);
}

juce::String messageOf (const juce::String& line)
{
    return line.fromFirstOccurrenceOf ("] ", false, false);
}

/** Counts a processor and waits until its watchdog thread has written its first line, so that
    nothing else lands in the log while a test reads it. */
void startAndSettle (Diagnostics& diagnostics, const juce::String& name)
{
    diagnostics.processorCreated (name);

    for (int waited = 0; waited < 10000; waited += 2)
    {
        for (const auto& line : linesOf (diagnostics.getLogPath()))
            if (messageOf (line) == "watchdog started")
                return;

        juce::Thread::sleep (2);
    }

    ADD_FAILURE() << "the watchdog never logged its start";
}

/** Points HOME somewhere else for the lifetime of the object. */
class ScopedHome
{
public:
    explicit ScopedHome (const juce::String& path) : previous (::getenv ("HOME"))
    {
        ::setenv ("HOME", path.toRawUTF8(), 1);
    }
    ~ScopedHome() { ::setenv ("HOME", previous.c_str(), 1); }

private:
    std::string previous;
};

/** Sets the process's file creation mask for the lifetime of the object. */
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }

private:
    mode_t previous;
};
} // namespace

TEST (Diagnostics, TheLogLivesInTheApplicationDataFolderNamedAfterTheFirstPlugin)
{
    Diagnostics diagnostics;
    const auto name = uniqueName ("PathCheck");
    diagnostics.processorCreated (name);
    diagnostics.processorCreated ("SecondName");

    const auto expected = diagFolder().getChildFile (name + "-" + juce::String (::getpid()) + ".log");
    EXPECT_EQ (diagnostics.getLogPath(), expected.getFullPathName().toStdString());
    EXPECT_EQ (diagnostics.getDiagDir(), diagFolder().getFullPathName().toStdString());
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ (diagnostics.getLiveProcessors(), 2);

    diagnostics.processorDestroyed();
    diagnostics.processorDestroyed();
    EXPECT_EQ (diagnostics.getLiveProcessors(), 0);
}

TEST (Diagnostics, LinesCarryTimeThreadIdAndMessage)
{
    Diagnostics diagnostics;
    startAndSettle (diagnostics, uniqueName ("FormatCheck"));
    diagnostics.log ("hello %d %s", 42, "world");

    const auto lines = linesOf (diagnostics.getLogPath());
    ASSERT_EQ (lines.size(), 3);

    const std::regex format (R"(^(\d\d):(\d\d):(\d\d)\.(\d\d\d) \[t( *\d+)\] (.*)$)");

    for (const auto& line : lines)
    {
        std::smatch match;
        const auto text = line.toStdString();
        ASSERT_TRUE (std::regex_match (text, match, format)) << text;
        EXPECT_LT (std::stoi (match[1]), 24);
        EXPECT_LT (std::stoi (match[2]), 60);
        EXPECT_LE (match[5].length(), 7); // the id is right-aligned in at least five characters
        EXPECT_GE (match[5].length(), 5);
        EXPECT_EQ (std::stol (match[5]) == (long) ::gettid(), match[6] != "watchdog started") << text;
    }

    EXPECT_EQ (messageOf (lines[0]), "=== session start ===");
    EXPECT_EQ (messageOf (lines[1]), "watchdog started");
    EXPECT_EQ (messageOf (lines[2]), "hello 42 world");
}

TEST (Diagnostics, LongMessagesAreCutTo511Characters)
{
    Diagnostics diagnostics;
    startAndSettle (diagnostics, uniqueName ("CutCheck"));

    const std::string longMessage (600, 'x');
    diagnostics.log ("%s", longMessage.c_str());

    const auto lines = linesOf (diagnostics.getLogPath());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (messageOf (lines[2]).toStdString(), std::string (511, 'x'));
}

TEST (Diagnostics, TheFileIsEmptiedOnceAWriteTakesItPast8MiB)
{
    const auto name = uniqueName ("RollCheck");
    const auto path = diagFolder().getChildFile (name + "-" + juce::String (::getpid()) + ".log");
    ASSERT_TRUE (diagFolder().createDirectory());
    {
        std::ofstream filler (path.getFullPathName().toStdString(), std::ios::binary);
        const std::string block (8388608 - 400, '#');
        filler << block << '\n';
    }

    Diagnostics diagnostics;
    startAndSettle (diagnostics, name); // appends two lines: still below the limit
    EXPECT_GT (path.getSize(), 8388608 - 400);
    EXPECT_LE (path.getSize(), Diagnostics::rollOverBytes);

    diagnostics.log ("%s", std::string (400, 'y').c_str()); // crosses the limit: the file is emptied
    EXPECT_EQ (path.getSize(), 0);

    diagnostics.log ("first line after the roll-over");
    const auto lines = linesOf (path.getFullPathName().toStdString());
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (messageOf (lines[0]), "first line after the roll-over");
}

TEST (Diagnostics, WithoutAUsableApplicationDataFolderNothingIsWritten)
{
    const auto blocker = juce::File::createTempFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const ScopedHome home (blocker.getChildFile ("home").getFullPathName());

    Diagnostics diagnostics;
    diagnostics.processorCreated (uniqueName ("Nowhere"));
    diagnostics.log ("goes nowhere");
    diagnostics.beatAudio();
    diagnostics.beatUi();

    EXPECT_FALSE (diagnostics.isLogOpen());
    EXPECT_GT (diagnostics.getAudioBeatMs(), 0u);
    EXPECT_GT (diagnostics.getUiBeatMs(), 0u);
    EXPECT_EQ (diagnostics.editorOpened(), 1);
    EXPECT_EQ (diagnostics.editorClosed(), 0);
    EXPECT_EQ (blocker.loadFileAsString(), "x");

    blocker.deleteFile();
}

TEST (Diagnostics, APluginWhoseLogCannotBeOpenedStillProcesses)
{
    // The process-wide log opens once per process, so this runs in a fresh child process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto runsWithoutLog = []
    {
        const auto blocker = juce::File::createTempFile ("not-a-folder");
        blocker.replaceWithText ("x");
        ::setenv ("HOME", blocker.getChildFile ("home").getFullPathName().toRawUTF8(), 1);

        velt::test::TestProcessor processor;
        processor.prepareToPlay (48000.0, 32);
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        const bool ok = ! Diagnostics::get().isLogOpen() && buffer.getSample (0, 0) == 0.5f
                        && blocker.loadFileAsString() == "x";
        blocker.deleteFile();
        std::exit (ok ? 0 : 1);
    };

    EXPECT_EXIT (runsWithoutLog(), ::testing::ExitedWithCode (0), "");
}


TEST (Diagnostics, TheDiagFolderAndTheLogAreReadableByTheirOwnerOnly)
{
    struct Case
    {
        const char* what;
        bool leftOpenBefore;
    };

    // Whatever the host's umask, and also where an earlier version left both open to everyone.
    const Case cases[] = { { "created afresh", false }, { "left open by an earlier version", true } };
    const ScopedUmask openUmask (0);

    for (const auto& c : cases)
    {
        const auto home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const ScopedHome scopedHome (home.getFullPathName());
        const auto name = uniqueName ("PrivateCheck");
        const auto log = diagFolder().getChildFile (name + "-" + juce::String (::getpid()) + ".log");

        if (c.leftOpenBefore)
        {
            ASSERT_TRUE (diagFolder().createDirectory());
            ASSERT_TRUE (log.replaceWithText ("an earlier line\n"));
            ::chmod (diagFolder().getFullPathName().toRawUTF8(), 0777);
            ::chmod (log.getFullPathName().toRawUTF8(), 0666);
        }

        Diagnostics diagnostics;
        diagnostics.processorCreated (name);
        diagnostics.log ("written");
        ASSERT_EQ (diagnostics.getLogPath(), log.getFullPathName().toStdString()) << c.what;

        struct stat folder {}, file {};
        ASSERT_EQ (::stat (diagFolder().getFullPathName().toRawUTF8(), &folder), 0) << c.what;
        ASSERT_EQ (::stat (log.getFullPathName().toRawUTF8(), &file), 0) << c.what;
        EXPECT_EQ (folder.st_mode & 07777, 0700u) << c.what;
        EXPECT_EQ (file.st_mode & 07777, 0600u) << c.what;

        diagnostics.processorDestroyed();
        home.deleteRecursively();
    }
}

TEST (Diagnostics, ProcessorsOfOneProcessShareOneLogFile)
{
    auto& diagnostics = Diagnostics::get();
    const auto countCtorLines = [&]
    {
        int count = 0;
        for (const auto& line : linesOf (diagnostics.getLogPath()))
            count += messageOf (line) == "processor CTOR TestPlugin v0.9.1" ? 1 : 0;
        return count;
    };

    auto first = std::make_unique<velt::test::TestProcessor>();
    const auto path = diagnostics.getLogPath();
    ASSERT_FALSE (path.empty());
    const int before = countCtorLines();

    auto second = std::make_unique<velt::test::TestProcessor>();
    second->prepareToPlay (44100.0, 256);
    EXPECT_EQ (diagnostics.getLogPath(), path);
    EXPECT_EQ (countCtorLines(), before + 1);

    second.reset();
    first.reset();

    const auto lines = linesOf (path);
    // The last processor stops the watchdog after it has logged its own end.
    int lastDtor = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (messageOf (lines[i]) == "processor DTOR TestPlugin")
            lastDtor = i;
    EXPECT_GE (lastDtor, 0);
    EXPECT_EQ (messageOf (lines[lines.size() - 1]), "watchdog stopped");
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(),
                              [] (const juce::String& l) { return messageOf (l) == "prepareToPlay sr=44100 block=256"; }));
    EXPECT_EQ (juce::File (path).getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "TestPlugin-*.log"), 1);
}

namespace
{
/** Whether this process holds a descriptor of the file at `path`. */
bool processHoldsOpen (const std::string& path)
{
    bool found = false;
    DIR* descriptors = ::opendir ("/proc/self/fd");

    while (const dirent* entry = descriptors != nullptr && ! found ? ::readdir (descriptors) : nullptr)
    {
        char target[4096];
        const auto length = ::readlinkat (::dirfd (descriptors), entry->d_name, target, sizeof (target));
        found = length > 0 && std::string (target, (size_t) length) == path;
    }

    if (descriptors != nullptr)
        ::closedir (descriptors);

    return found;
}
} // namespace

TEST (Diagnostics, TheLastProcessorClosesTheLogAndALaterOneOpensItAgain)
{
    std::string path;

    {
        velt::test::TestProcessor first;
        path = Diagnostics::get().getLogPath();
        ASSERT_FALSE (path.empty());

        std::make_unique<velt::test::TestProcessor>().reset();
        EXPECT_TRUE (processHoldsOpen (path));
        EXPECT_TRUE (Diagnostics::get().isWatchdogRunning());
    }

    // A host that unloads the plug-in gets the log's descriptor back.
    EXPECT_FALSE (processHoldsOpen (path));

    const auto sessionStarts = [&path]
    {
        int count = 0;
        for (const auto& line : linesOf (path))
            count += messageOf (line) == "=== session start ===" ? 1 : 0;
        return count;
    };
    const int before = sessionStarts();

    {
        velt::test::TestProcessor later;
        later.prepareToPlay (44100.0, 128);
        EXPECT_EQ (Diagnostics::get().getLogPath(), path);
        EXPECT_TRUE (processHoldsOpen (path));
        EXPECT_TRUE (Diagnostics::get().isWatchdogRunning());
    }

    EXPECT_EQ (sessionStarts(), before + 1);
    const auto lines = linesOf (path);
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (messageOf (lines[lines.size() - 1]), "watchdog stopped");
    EXPECT_TRUE (messageOf (lines[lines.size() - 2]) == "processor DTOR TestPlugin"
                 || messageOf (lines[lines.size() - 3]) == "processor DTOR TestPlugin")
        << lines.joinIntoString ("\n");
    EXPECT_FALSE (processHoldsOpen (path));
}

namespace
{
/** The thread id a log line carries, or 0. */
long threadIdOf (const juce::String& line)
{
    const auto id = line.fromFirstOccurrenceOf ("[t", false, false).upToFirstOccurrenceOf ("]", false, false).trim();
    return id.containsOnly ("0123456789") && id.isNotEmpty() ? id.getLargeIntValue() : 0;
}

/** Whether a thread of that id is still a thread of this process. */
bool isThreadOfThisProcess (long id)
{
    return juce::File ("/proc/self/task/" + juce::String (id)).exists();
}

/** What the log says of the watchdogs that wrote to it: the threads that started one and the
    threads that stopped one, in the order of their lines. */
struct WatchdogLines
{
    std::vector<long> started, stopped;
};

WatchdogLines watchdogLinesOf (const juce::StringArray& lines, int from)
{
    WatchdogLines found;
    for (int i = from; i < lines.size(); ++i)
    {
        if (messageOf (lines[i]) == "watchdog started")
            found.started.push_back (threadIdOf (lines[i]));
        else if (messageOf (lines[i]) == "watchdog stopped")
            found.stopped.push_back (threadIdOf (lines[i]));
    }
    return found;
}
} // namespace

TEST (Diagnostics, ProcessorsComingAndGoingOnSeveralThreadsShareOneLiveObjectThatTheLastTearsDown)
{
    // Each thread keeps one processor of its own registered and, with it, the object in use; the
    // last one of all to go deletes it, and the next one makes a new one. Every object opens the
    // same log (one per plug-in and process) and starts a watchdog thread of its own.
    const auto path = diagFolder().getChildFile ("TestPlugin-" + juce::String (::getpid()) + ".log").getFullPathName().toStdString();
    ASSERT_FALSE (processHoldsOpen (path)) << "a processor of an earlier test is still registered";
    const int linesBefore = linesOf (path).size();

    constexpr int threadCount = 3, rounds = 100;
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([t]
                              {
                                  for (int round = 0; round < rounds; ++round)
                                  {
                                      auto& diagnostics = Diagnostics::registerProcessor ("TestPlugin");
                                      diagnostics.beatAudio();
                                      diagnostics.log ("thread %d round %d", t, round);
                                      EXPECT_GE (diagnostics.getLiveProcessors(), 1);
                                      Diagnostics::unregisterProcessor();
                                  }
                              });

    for (auto& thread : threads)
        thread.join();

    // All gone: the last object was deleted, its log closed, its watchdog ended.
    EXPECT_FALSE (processHoldsOpen (path));
    const auto lines = linesOf (path);
    const auto watchdogs = watchdogLinesOf (lines, linesBefore);

    // Each object wrote its session start and its watchdog's first and last line; every watchdog
    // that started also stopped, and none of their threads is still running.
    int sessionStarts = 0;
    for (int i = linesBefore; i < lines.size(); ++i)
        sessionStarts += messageOf (lines[i]) == "=== session start ===" ? 1 : 0;
    EXPECT_GE (sessionStarts, 1);
    EXPECT_EQ ((int) watchdogs.started.size(), sessionStarts);
    auto started = watchdogs.started, stopped = watchdogs.stopped;
    std::sort (started.begin(), started.end());
    std::sort (stopped.begin(), stopped.end());
    EXPECT_EQ (started, stopped);

    for (const auto id : watchdogs.started)
        EXPECT_FALSE (isThreadOfThisProcess (id)) << "watchdog thread " << id;

    // Every line logged while registered reached the log, once; the last is the last watchdog's.
    for (int t = 0; t < threadCount; ++t)
        for (int round = 0; round < rounds; ++round)
        {
            const auto message = "thread " + juce::String (t) + " round " + juce::String (round);
            int count = 0;
            for (int i = linesBefore; i < lines.size(); ++i)
                count += messageOf (lines[i]) == message ? 1 : 0;
            EXPECT_EQ (count, 1) << message;
        }
    ASSERT_GT (lines.size(), linesBefore);
    EXPECT_EQ (messageOf (lines[lines.size() - 1]), "watchdog stopped");

    // A processor made afterwards starts a new object; when it goes, that one is torn down too.
    {
        velt::test::TestProcessor after;
        EXPECT_EQ (Diagnostics::get().getLiveProcessors(), 1);
        EXPECT_TRUE (Diagnostics::get().isLogOpen());
        EXPECT_TRUE (Diagnostics::get().isWatchdogRunning());
        EXPECT_TRUE (processHoldsOpen (path));
    }

    EXPECT_FALSE (processHoldsOpen (path));
    const auto linesAfter = linesOf (path);
    const auto lastWatchdog = watchdogLinesOf (linesAfter, lines.size());
    ASSERT_EQ (lastWatchdog.started.size(), 1u);
    EXPECT_EQ (lastWatchdog.stopped, lastWatchdog.started);
    EXPECT_FALSE (isThreadOfThisProcess (lastWatchdog.started.front()));
    EXPECT_EQ (messageOf (linesAfter[linesAfter.size() - 1]), "watchdog stopped");
}
