// The plug-in's own editor, opened by a real host (JUCE's VST3 hosting) in a window under Xvfb:
// size and resizing through the host, the editor count in the diagnostic log, the shared typefaces,
// many openings with audio running, and the freeze watchdog with the editor open.
#include "HostTestSupport.h"
#include "ProgramRun.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using velt::host::PluginHost;
using velt::test::Loaded;
using velt::test::occurrences;

/** Where the host's message thread stays blocked; its name must show up in the freeze report's
    stacks and in the dump. */
extern "C" [[gnu::noinline]] void velt_host_test_blocked_message_thread (int milliseconds)
{
    ::usleep ((useconds_t) milliseconds * 1000u);
    asm volatile ("" ::: "memory");
}

namespace
{
/** The plug-in's diagnostic log of this process. */
juce::File pluginLog()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velt Audio/diag/VeltLimiter-" + juce::String (::getpid()) + ".log");
}

/** What the log gained since `start` characters. */
juce::String logSince (int start)
{
    return pluginLog().loadFileAsString().substring (start);
}

int logLength()
{
    return pluginLog().loadFileAsString().length();
}

/** The host's window for the plug-in's editor: created, put on screen, given time to attach. */
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& instance) : editor (instance.createEditorIfNeeded())
    {
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return;
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        PluginHost::pumpMessages (150);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

juce::File scaleFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Velt Audio/VeltLimiter/ui-scale.txt");
}

} // namespace

TEST (VeltLimiterEditorInHost, OpensAtBaseSizeResizesThroughTheHostAndReopensWithTheSameTypefaces)
{
    const int start = logLength();
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);

    {
        OpenEditor window (*loaded.instance);
        ASSERT_NE (window.editor, nullptr);
        // JUCE 7.0.5's VST3 wrapper constrains the host's size in single precision; the host's
        // window is the base size times the scale all the same, to the pixel.
        EXPECT_EQ (window.editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (560, 480));

        window.editor->setSize (700, 600);
        PluginHost::pumpMessages (800);
        EXPECT_EQ (window.editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (700, 600));
        EXPECT_EQ (scaleFile().loadFileAsString(), "1.2500"); // written by the plug-in's editor
    }
    PluginHost::pumpMessages (50);

    {
        OpenEditor again (*loaded.instance);
        ASSERT_NE (again.editor, nullptr);
        EXPECT_EQ (again.editor->getWidth(), 700); // the size last used
    }
    PluginHost::pumpMessages (50);

    const auto log = logSince (start);
    EXPECT_LE (occurrences (log, "typeface cache BUILD"), 1) << log;
    EXPECT_EQ (occurrences (log, "editor OPEN  (now 1)"), 2) << log;
    EXPECT_EQ (occurrences (log, "editor CLOSE (now 0)"), 2) << log;
}

TEST (VeltLimiterEditorInHost, AWindowOnTheDesktopIsTheBaseSizeTimesTheScaleAtEveryScale)
{
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);

    // Opened at the scale of the scale file, as plug-in validators and hosts that put the editor
    // straight on the desktop do, with and without a title bar.
    const struct
    {
        const char* fileText;
        int width, height;
    } cases[] = { { "0.75", 420, 360 }, { "1.0", 560, 480 }, { "1.25", 700, 600 }, { "1.5", 840, 720 }, { "2.0", 1120, 960 } };

    for (const auto& c : cases)
        for (const int flags : { 0, (int) juce::ComponentPeer::windowHasTitleBar })
        {
            scaleFile().getParentDirectory().createDirectory();
            scaleFile().replaceWithText (c.fileText);
            std::unique_ptr<juce::AudioProcessorEditor> editor (loaded.instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (flags);
            editor->setVisible (true);
            PluginHost::pumpMessages (150);
            EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (c.width, c.height)) << c.fileText << ", flags " << flags;
            editor.reset();
            PluginHost::pumpMessages (30);
        }

    scaleFile().deleteFile();
}

TEST (VeltLimiterEditorInHost, TwoInstancesCountTheirEditorsInTheLog)
{
    const int start = logLength();
    Loaded first, second;
    ASSERT_NE (first.instance, nullptr);
    ASSERT_NE (second.instance, nullptr);

    {
        OpenEditor a (*first.instance);
        OpenEditor b (*second.instance);
    }
    PluginHost::pumpMessages (50);

    const auto log = logSince (start);
    const int one = log.indexOf ("editor OPEN  (now 1)"), two = log.indexOf ("editor OPEN  (now 2)");
    EXPECT_GE (one, 0) << log;
    EXPECT_GT (two, one) << log;
    EXPECT_GT (log.indexOf ("editor CLOSE (now 1)"), two) << log;
    EXPECT_GT (log.indexOf ("editor CLOSE (now 0)"), two) << log;
}

TEST (VeltLimiterEditorInHost, FiftyOpeningsWithAudioRunningLeaveNothingBehind)
{
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);
    auto& instance = *loaded.instance;
    PluginHost::prepare (instance, 48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (11);
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 1.5f * (random.nextFloat() * 2.0f - 1.0f));
            instance.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    const auto cycle = [&instance] {
        OpenEditor window (instance);
        ASSERT_NE (window.editor, nullptr);
        PluginHost::pumpMessages (40); // meters poll, timers run
    };

    for (int i = 0; i < 5; ++i)
        cycle();
    PluginHost::pumpMessages (100);
    const auto heapBefore = ::mallinfo2().uordblks;

    for (int i = 0; i < 45; ++i)
        cycle();
    PluginHost::pumpMessages (100);
    const auto heapAfter = ::mallinfo2().uordblks;

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 100);

    // Caches fill during the first openings; later ones must not add to the heap.
    EXPECT_LT ((long long) heapAfter - (long long) heapBefore, 512 * 1024)
        << heapBefore << " bytes in use after 5 openings, " << heapAfter << " after 50";
}

TEST (VeltLimiterEditorInHost, ABlockedMessageThreadWithTheEditorOpenIsReportedWithItsStackAndADump)
{
    const int start = logLength();
    Loaded loaded;
    ASSERT_NE (loaded.instance, nullptr);
    OpenEditor window (*loaded.instance);
    ASSERT_NE (window.editor, nullptr);
    PluginHost::pumpMessages (700); // the editor's heartbeat runs on this thread

    velt_host_test_blocked_message_thread (7000);
    PluginHost::pumpMessages (100);

    // The watchdog writes the report from its own thread; it is complete once it says so.
    juce::String log;
    for (int waited = 0; waited < 10000 && ! (log = logSince (start)).contains ("!!! Freeze-Daten geschrieben"); waited += 100)
        juce::Thread::sleep (100);

    ASSERT_TRUE (log.contains ("!!! Freeze-Daten geschrieben")) << log;
    EXPECT_TRUE (log.contains ("velt_host_test_blocked_message_thread")) << log;

    const auto dumpPath = log.fromFirstOccurrenceOf ("Minidump: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    const juce::File dump (dumpPath);
    ASSERT_TRUE (dump.existsAsFile()) << log;

    const auto lldb = velt::test::ProgramRun::of ({ "lldb", "--batch", "--core", dump.getFullPathName(), "-o", "thread backtrace all" });
    ASSERT_EQ (lldb.exitCode, 0) << lldb.output;
    EXPECT_TRUE (lldb.output.contains ("velt_host_test_blocked_message_thread")) << lldb.output;
}
