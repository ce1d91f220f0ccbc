// The editor's one clock for its meters: which frames of the display refresh tick a widget, that it
// takes the widgets' own timers over, and that meters driven by it move while the audio is loud,
// come to rest in silence and move again when the audio returns.
#include "EditorTestSupport.h"
#include "ManualClock.h"
#include "gui/meters/LevelMeter.h"
#include "gui/meters/MeterTiming.h"
#include "gui/meters/UiTicker.h"

#include <gtest/gtest.h>

#include <vector>

namespace velt::test
{
namespace
{
using gui::UiTicker;

/** A widget that polls with a timer of its own, like the meters, and notes when it was called. */
struct Poller final : juce::Component, juce::Timer
{
    explicit Poller (const ManualClock* c = nullptr) : clock (c) { startTimer (gui::MeterTiming::tickIntervalMs); }
    ~Poller() override { stopTimer(); }

    void timerCallback() override { calls.push_back (clock != nullptr ? clock->nowMs : 0.0); }

    const ManualClock* clock;
    std::vector<double> calls;
};

TEST (UiTicker, TicksAWidgetOnTheFramesNearestItsInterval)
{
    struct Case
    {
        double refreshHz;
        double expectedGapMs;
    };

    // 33 ms less half a frame: every third frame at 100 Hz, every second at 60 Hz, every fifth at
    // 144 Hz, every one at 30 Hz.
    const Case cases[] = { { 100.0, 30.0 }, { 60.0, 1000.0 / 30.0 }, { 144.0, 5000.0 / 144.0 }, { 30.0, 1000.0 / 30.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.refreshHz);
        ManualClock clock;
        juce::Component window;
        Poller widget (&clock);
        UiTicker ticker (window, clock.source());
        ticker.drive (widget, gui::MeterTiming::tickIntervalMs);

        for (int frame = 0; frame < (int) (2.0 * c.refreshHz); ++frame)
        {
            clock.advance (1000.0 / c.refreshHz);
            ticker.frame();
        }

        ASSERT_GT (widget.calls.size(), 40u);
        for (size_t i = 1; i < widget.calls.size(); ++i)
            ASSERT_NEAR (widget.calls[i] - widget.calls[i - 1], c.expectedGapMs, 1.0e-6) << "tick " << i;
    }
}

TEST (UiTicker, TakesTheWidgetsTimersOverAndSkipsWidgetsThatAreGone)
{
    ManualClock clock;
    juce::Component window;
    Poller kept (&clock);
    auto gone = std::make_unique<Poller> (&clock);
    UiTicker ticker (window, clock.source());

    ticker.drive (kept, gui::MeterTiming::tickIntervalMs);
    ticker.drive (*gone, gui::MeterTiming::tickIntervalMs);
    EXPECT_FALSE (kept.isTimerRunning());
    EXPECT_FALSE (gone->isTimerRunning());

    gone.reset();
    for (int frame = 0; frame < 10; ++frame)
    {
        clock.advance (10.0);
        ticker.frame();
    }

    EXPECT_EQ (kept.calls.size(), 3u);
}

TEST (UiTicker, MetersOnItMoveWithLoudAudioRestInSilenceAndMoveAgain)
{
    ManualClock clock;
    juce::Component window;
    core::MeterTap tap;
    gui::LevelMeter meter (tap, gui::makeTheme (juce::Colour (0xFF2E6FD0)), 2, "in", clock.source());
    meter.setSize (40, 200);
    UiTicker ticker (window, clock.source());
    ticker.drive (meter, gui::MeterTiming::tickIntervalMs);

    // The audio thread raises the tap between frames; the ticker runs at 100 Hz.
    const auto run = [&] (double seconds, float level) {
        const int before = meter.getRepaintCount();
        for (int frame = 0; frame < (int) (seconds * 100.0); ++frame)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                // a level that changes from one frame to the next, as music does
                const float wobble = level * (frame % 2 == 0 ? 1.0f : 0.5f);
                tap.peak[c].store (wobble);
                tap.rms[c].store (wobble * 0.5f);
            }

            clock.advance (10.0);
            ticker.frame();
        }
        return meter.getRepaintCount() - before;
    };

    EXPECT_GE (run (1.0, 0.9f), 30) << "loud audio moves the meter at every tick (every 30 ms)";
    EXPECT_GT (run (5.0, 0.0f), 0) << "the bars fall after the audio stops";
    EXPECT_EQ (run (1.0, 0.0f), 0) << "a settled meter asks for no repaint";
    EXPECT_LE (meter.getLevels().getChannel (0).peakDb, gui::LevelBallistics::floorDb);
    EXPECT_LE (meter.getLevels().getChannel (0).holdDb, gui::LevelBallistics::floorDb);

    EXPECT_GE (run (0.1, 0.9f), 3) << "the meter moves again as soon as the audio returns";
    EXPECT_GT (meter.getLevels().getChannel (0).peakDb, -6.0f);
}

TEST (UiTicker, RunsOnTheRefreshOfTheWindowItsOwnerIsIn)
{
    juce::Component window;
    window.setSize (200, 100);
    Poller widget;
    UiTicker ticker (window, gui::systemUiClockMs);
    ticker.drive (widget, gui::MeterTiming::tickIntervalMs);

    pumpFor (100);
    EXPECT_TRUE (widget.calls.empty()) << "no window, no refresh";

    window.addToDesktop (0);
    window.setVisible (true);
    pumpFor (400);
    window.removeFromDesktop();

    // About a tick every 30 ms; a loaded machine may drop some.
    EXPECT_GE (widget.calls.size(), 3u);
}

} // namespace
} // namespace velt::test
