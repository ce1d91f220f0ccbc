// The loudness meter's editor, opened by a real host (JUCE's VST3 hosting) in a window under Xvfb:
// its size at scales 1 and 2 through the host, the editor count in the diagnostic log, and the
// figures it shows on screen once audio plays.
#include "HostTestSupport.h"
#include "LoudAudio.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

using velt::host::PluginHost;
using velt::test::Loaded;
using velt::test::meterBundle;
using velt::test::occurrences;

namespace
{
juce::File settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Velt Audio");
}

/** The host's window for the plug-in's editor, at the screen's top-left corner. */
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& instance) : editor (instance.createEditorIfNeeded())
    {
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        PluginHost::pumpMessages (200);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** The screen's pixels in an area (the plug-in's window is its own X window: only the screen
    shows it). */
std::vector<juce::uint32> grab (juce::Rectangle<int> area)
{
    std::vector<juce::uint32> pixels;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return pixels;

    if (XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int px = 0; px < area.getWidth(); ++px)
                pixels.push_back ((juce::uint32) XGetPixel (x, px, y) & 0xffffffu);
        XDestroyImage (x);
    }

    XCloseDisplay (display);
    return pixels;
}

int differing (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
{
    int n = 0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}
} // namespace

TEST (VeltMeterEditorInHost, OpensAtBaseSizeScalesToTwiceThroughTheHostAndCountsItselfInTheLog)
{
    const auto log = settingsFolder().getChildFile ("diag/VeltMeter-" + juce::String (::getpid()) + ".log");
    const int start = log.loadFileAsString().length();
    Loaded loaded (48000.0, 512, meterBundle);
    ASSERT_NE (loaded.instance, nullptr);
    EXPECT_EQ (loaded.instance->getName(), "VeltMeter");

    {
        OpenEditor window (*loaded.instance);
        ASSERT_NE (window.editor, nullptr);
        EXPECT_EQ (window.editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (560, 480));

        window.editor->setSize (1120, 960);
        PluginHost::pumpMessages (800);
        EXPECT_EQ (window.editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1120, 960));
        EXPECT_EQ (settingsFolder().getChildFile ("VeltMeter/ui-scale.txt").loadFileAsString(), "2.0000");
    }
    PluginHost::pumpMessages (50);

    {
        OpenEditor again (*loaded.instance);
        ASSERT_NE (again.editor, nullptr);
        EXPECT_EQ (again.editor->getWidth(), 1120);
        again.editor->setSize (560, 480);
        PluginHost::pumpMessages (800);
    }
    PluginHost::pumpMessages (50);

    const auto written = log.loadFileAsString().substring (start);
    EXPECT_EQ (occurrences (written, "editor OPEN  (now 1)"), 2) << written;
    EXPECT_EQ (occurrences (written, "editor CLOSE (now 0)"), 2) << written;
}

TEST (VeltMeterEditorInHost, WhileAudioPlaysTheFiguresAndTheHistoryAppearOnScreen)
{
    settingsFolder().getChildFile ("VeltMeter/ui-scale.txt").deleteFile();
    Loaded loaded (48000.0, 512, meterBundle);
    ASSERT_NE (loaded.instance, nullptr);
    PluginHost::prepare (*loaded.instance, 48000.0, 512);

    OpenEditor window (*loaded.instance);
    ASSERT_NE (window.editor, nullptr);
    ASSERT_EQ (window.editor->getWidth(), 560);
    PluginHost::pumpMessages (300);

    // In window coordinates: the integrated loudness's figure and the history's graph.
    const juce::Rectangle<int> integrated (26, 90, 172, 70), history (28, 188, 356, 234);
    const auto quietFigure = grab (integrated), quietHistory = grab (history);
    ASSERT_FALSE (quietFigure.empty()) << "no X display";

    {
        const velt::host::RealTimePlayer audio (*loaded.instance);
        PluginHost::pumpMessages (3000);
    }

    EXPECT_GT (differing (quietFigure, grab (integrated)), 50);
    EXPECT_GT (differing (quietHistory, grab (history)), 200);
    loaded.instance->releaseResources();
}
