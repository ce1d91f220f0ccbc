// The meters' motion: what they take from the feeds, how fast they fall, when they ask to repaint.
#include "ManualClock.h"
#include "gui/meters/GainReductionHistory.h"
#include "gui/meters/LevelBallistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velt::test
{
namespace
{
using gui::GainReductionHistory;
using gui::LevelBallistics;

constexpr double tickMs = 33.0;

/** A block of two channels: one sample at `peak` in a block of `level` everywhere else. */
juce::AudioBuffer<float> block (float peak, float level = 0.0f)
{
    juce::AudioBuffer<float> buffer (2, 64);

    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, 64);
        buffer.setSample (c, 10, peak);
    }

    return buffer;
}

class LevelBallisticsTest : public ::testing::Test
{
protected:
    core::MeterTap tap;
    ManualClock clock;
    LevelBallistics levels { tap, 2, clock.source() };

    bool tickAfter (double ms)
    {
        clock.advance (ms);
        return levels.tick();
    }
};

TEST_F (LevelBallisticsTest, SilenceLeavesEverythingAtTheFloorAndAsksForNoRepaint)
{
    for (int i = 0; i < 100; ++i)
    {
        tap.publish (block (0.0f));
        ASSERT_FALSE (tickAfter (tickMs)) << i;
    }

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (levels.getChannel (c).peakDb, -60.0f);
        EXPECT_EQ (levels.getChannel (c).rmsDb, -60.0f);
        EXPECT_EQ (levels.getChannel (c).holdDb, -60.0f);
    }

    EXPECT_FALSE (levels.isClipped());
}

TEST_F (LevelBallisticsTest, OnlyASampleAboveFullScaleLightsTheClipLampUntilCleared)
{
    tap.publish (block (1.0f));
    tickAfter (tickMs);
    EXPECT_FALSE (levels.isClipped());

    tap.publish (block (-1.0001f));
    tap.publish (block (0.1f)); // later blocks do not clear it
    tickAfter (tickMs);
    tickAfter (5000.0);
    EXPECT_TRUE (levels.isClipped());

    levels.clearHoldAndClip();
    EXPECT_FALSE (levels.isClipped());
    EXPECT_EQ (levels.getChannel (0).holdDb, -60.0f);
    EXPECT_EQ (levels.getChannel (1).holdDb, -60.0f);
}

TEST_F (LevelBallisticsTest, PeakAndRmsFallAtTheirRatesAndTheHoldFallsAfterItsWaitUntilGone)
{
    tap.publish (block (1.0f, 0.5f)); // peak 0 dB, RMS just above -6 dB
    ASSERT_TRUE (tickAfter (tickMs));
    const auto start = levels.getChannel (0);
    ASSERT_EQ (start.peakDb, 0.0f);
    ASSERT_EQ (start.holdDb, 0.0f);

    double elapsed = 0.0, lastRepaintMs = 0.0;

    for (int i = 0; i < 200; ++i)
    {
        elapsed += 20.0;
        if (tickAfter (20.0))
            lastRepaintMs = elapsed;

        const auto& now = levels.getChannel (0);
        const auto seconds = static_cast<float> (elapsed / 1000.0);
        const auto holdingSeconds = static_cast<float> (std::max (elapsed - 1500.0, 0.0) / 1000.0);
        ASSERT_NEAR (now.peakDb, std::max (-30.0f * seconds, -60.0f), 1e-3f) << elapsed;
        ASSERT_NEAR (now.rmsDb, std::max (start.rmsDb - 24.0f * seconds, -60.0f), 1e-3f) << elapsed;
        ASSERT_NEAR (now.holdDb, std::max (-30.0f * holdingSeconds, -60.0f), 1e-3f) << elapsed;
    }

    // The last repaint comes when the hold line has reached the floor, not when the peak did.
    EXPECT_EQ (lastRepaintMs, 3500.0);
    EXPECT_FALSE (tickAfter (tickMs));
}

TEST_F (LevelBallisticsTest, AStallAdvancesTheFallByAtMostATenthOfASecond)
{
    tap.publish (block (1.0f, 0.5f));
    tickAfter (tickMs);
    const auto before = levels.getChannel (1);

    tickAfter (7000.0);

    EXPECT_NEAR (levels.getChannel (1).peakDb, before.peakDb - 3.0f, 1e-4f);
    EXPECT_NEAR (levels.getChannel (1).rmsDb, before.rmsDb - 2.4f, 1e-4f);
    EXPECT_EQ (levels.getChannel (1).holdDb, before.holdDb - 3.0f); // waited long enough: one step of fall
}

TEST_F (LevelBallisticsTest, ASteadyLevelCostsNoRepaintsAndKeepsItsHoldLine)
{
    tap.publish (block (0.5f, 0.25f));
    ASSERT_TRUE (tickAfter (tickMs));

    for (int i = 0; i < 300; ++i) // 10 s
    {
        tap.publish (block (0.5f, 0.25f));
        ASSERT_FALSE (tickAfter (tickMs)) << i;
    }

    EXPECT_NEAR (levels.getChannel (0).holdDb, levels.getChannel (0).peakDb, 1e-6f);

    // A drift of 0.05 dB is no reason to repaint; more is.
    tap.publish (block (0.5f * juce::Decibels::decibelsToGain (0.04f), 0.25f));
    EXPECT_FALSE (tickAfter (tickMs));
    tap.publish (block (0.5f * juce::Decibels::decibelsToGain (0.2f), 0.25f));
    EXPECT_TRUE (tickAfter (tickMs));

    // Two more seconds of that level, then silence: the hold line waits its full time from the
    // last peak that reached it, not from the first.
    for (int i = 0; i < 60; ++i)
    {
        tap.publish (block (0.5f * juce::Decibels::decibelsToGain (0.2f), 0.25f));
        tickAfter (tickMs);
    }

    const float held = levels.getChannel (0).holdDb;
    for (int i = 0; i < 45; ++i) // 1485 ms
        tickAfter (tickMs);
    EXPECT_EQ (levels.getChannel (0).holdDb, held);

    tickAfter (tickMs);
    EXPECT_LT (levels.getChannel (0).holdDb, held);
}

TEST (LevelBallistics, ChannelCountsAreLimitedToOneOrTwo)
{
    const struct
    {
        int requested, shown;
    } cases[] = { { 0, 1 }, { -3, 1 }, { 1, 1 }, { 2, 2 }, { 5, 2 } };

    for (const auto& c : cases)
    {
        core::MeterTap tap;
        ManualClock clock;
        EXPECT_EQ (LevelBallistics (tap, c.requested, clock.source()).getNumChannels(), c.shown) << c.requested;
    }
}

class GainReductionHistoryTest : public ::testing::Test
{
protected:
    core::GainReductionTap tap;
    ManualClock clock;
    GainReductionHistory history { tap, clock.source() };

    bool tickAfter (double ms)
    {
        clock.advance (ms);
        return history.tick();
    }
};

TEST_F (GainReductionHistoryTest, AFreshMeterStaysIdleAtZero)
{
    for (int i = 0; i < 300; ++i)
        ASSERT_FALSE (tickAfter (tickMs)) << i;

    EXPECT_EQ (history.getDisplayDb(), 0.0f);
    EXPECT_EQ (history.getMaximumDb(), 0.0f);
    for (int j = 0; j < GainReductionHistory::length; ++j)
        ASSERT_EQ (history.getSample (j), 0.0f);
}

TEST_F (GainReductionHistoryTest, OneReducedBlockJumpsRecoversAt40DbPerSecondAndScrollsForFourSeconds)
{
    tap.publish (-6.0f);
    ASSERT_TRUE (tickAfter (20.0));
    EXPECT_EQ (history.getDisplayDb(), -6.0f);
    EXPECT_EQ (history.getSample (GainReductionHistory::length - 1), -6.0f);

    ASSERT_TRUE (tickAfter (50.0));
    EXPECT_NEAR (history.getDisplayDb(), -4.0f, 1e-5f);
    tickAfter (50.0);
    tickAfter (50.0);
    EXPECT_NEAR (history.getDisplayDb(), 0.0f, 1e-5f); // 0.15 s after the block

    // Scrolling goes on while the dip crosses the curve, and stops once it has left.
    double scrolledMs = 150.0;
    while (tickAfter (20.0))
    {
        scrolledMs += 20.0;
        ASSERT_LT (scrolledMs, 10000.0);
    }

    EXPECT_NEAR (scrolledMs, 4000.0 + 100.0, 40.0);
    for (int j = 0; j < GainReductionHistory::length; ++j)
        ASSERT_GT (history.getSample (j), -0.05f) << j;

    EXPECT_EQ (history.getMaximumDb(), -6.0f);
    history.resetMaximum();
    EXPECT_EQ (history.getMaximumDb(), 0.0f);
}

TEST_F (GainReductionHistoryTest, AStallYieldsAtMostFiveStepsAndFourDecibelsOfRecovery)
{
    tap.publish (-30.0f);
    tickAfter (20.0);
    tickAfter (20.0);
    const float newestBefore = history.getSample (GainReductionHistory::length - 1);

    tickAfter (6000.0);

    EXPECT_NEAR (history.getDisplayDb(), newestBefore + 4.0f, 1e-5f);
    EXPECT_EQ (history.getSample (GainReductionHistory::length - 6), newestBefore); // exactly five steps
    EXPECT_EQ (history.getSample (GainReductionHistory::length - 1), history.getDisplayDb());
}

// The audio thread publishes bursts while the message thread ticks: each burst must reach the
// display, however the two threads interleave.
TEST (MeterFeeds, NoBurstPublishedBetweenTwoTicksIsLost)
{
    core::MeterTap levelTap;
    core::GainReductionTap reductionTap;
    ManualClock clock;
    LevelBallistics levels (levelTap, 2, clock.source());
    GainReductionHistory reduction (reductionTap, clock.source());

    constexpr int bursts = 3000;
    std::atomic<int> ticks { 0 };
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        const auto loud = block (1.0f);
        const auto quiet = block (0.001f);

        for (int b = 0; b < bursts; ++b)
        {
            levelTap.publish (loud);
            reductionTap.publish (-6.0f);

            // Quiet blocks until the burst has certainly been taken and a quiet tick has passed.
            const int seen = ticks.load();
            while (ticks.load() < seen + 3)
            {
                levelTap.publish (quiet);
                reductionTap.publish (-0.01f);
            }
        }

        done = true;
    });

    int loudTicks = 0, reducedTicks = 0;

    for (bool last = false; ! last;)
    {
        last = done.load();
        clock.advance (tickMs);
        levels.tick();
        reduction.tick();
        loudTicks += levels.getChannel (1).peakDb == 0.0f ? 1 : 0;
        reducedTicks += reduction.getDisplayDb() == -6.0f ? 1 : 0;
        ++ticks;
    }

    audio.join();
    EXPECT_EQ (loudTicks, bursts);
    EXPECT_EQ (reducedTicks, bursts);
}

} // namespace
} // namespace velt::test
