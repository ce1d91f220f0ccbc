// Cost of the live meters while they move: one 33 ms tick (take the feed, advance the display,
// mark the moving area) plus the repaint of that area into an image, the way a window repaints
// it (into its RGB backing image, at physical pixels, background first), at display scales 1 and 2. The meters have the limiter editor's sizes; "allMeters" is the
// limiter's whole set (the gain-reduction meter and the input and output meters) per tick.
// Reports microseconds per tick.
#include "gui/meters/GainReductionMeter.h"
#include "gui/meters/LevelMeter.h"
#include "gui/style/Theme.h"
#include "gui/style/Typography.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace velt;

namespace
{
const gui::Theme theme = gui::makeTheme (juce::Colour (0xFF2E6FD0));

/** The meters' clock, stepped by one tick per iteration. */
struct SteppedClock
{
    double nowMs = 0.0;
    gui::UiClock source()
    {
        return [this] { return nowMs; };
    }
};

/** One meter, its own image at the display scale, and the signal that keeps it moving. */
struct MovingMeter
{
    std::unique_ptr<juce::Component> meter;
    juce::Image image;
    std::function<void (int tick)> feed;

    void tickAndRepaint (int tick, float scale)
    {
        feed (tick);
        dynamic_cast<juce::Timer&> (*meter).timerCallback();

        const auto area = movingArea();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (area);
        g.fillAll (theme.bg0); // the editor's background under the meter
        meter->paintEntireComponent (g, false);
    }

    juce::Rectangle<int> movingArea() const
    {
        if (auto* level = dynamic_cast<gui::LevelMeter*> (meter.get()))
            return level->getMovingArea();
        return dynamic_cast<gui::GainReductionMeter&> (*meter).getMovingArea();
    }
};

juce::AudioBuffer<float> blockAt (float level)
{
    juce::AudioBuffer<float> block (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i, level * std::sin (0.05f * (float) (i + c * 7)));
    return block;
}

MovingMeter levelMeter (core::MeterTap& tap, SteppedClock& clock, float scale)
{
    MovingMeter m { std::make_unique<gui::LevelMeter> (tap, theme, 2, "in", clock.source()),
                    juce::Image (juce::Image::RGB, juce::roundToInt (44 * scale), juce::roundToInt (215 * scale), true),
                    {} };
    m.meter->setSize (44, 215);
    m.feed = [&tap, blocks = std::make_shared<std::array<juce::AudioBuffer<float>, 2>> (
                        std::array<juce::AudioBuffer<float>, 2> { blockAt (0.9f), blockAt (0.2f) })] (int tick)
    {
        tap.publish ((*blocks)[(size_t) ((tick / 4) % 2)]); // jumps every 4 ticks: rise, fall, hold
    };
    return m;
}

MovingMeter reductionMeter (core::GainReductionTap& tap, SteppedClock& clock, float scale)
{
    MovingMeter m { std::make_unique<gui::GainReductionMeter> (tap, theme, -24.0f, clock.source()),
                    juce::Image (juce::Image::RGB, juce::roundToInt (412 * scale), juce::roundToInt (200 * scale), true),
                    {} };
    m.meter->setSize (412, 200);
    m.feed = [&tap] (int tick) { tap.publish (-3.0f - 3.0f * std::sin (0.2f * (float) tick)); };
    return m;
}

void runTicks (benchmark::State& bench, std::vector<MovingMeter>& meters, SteppedClock& clock)
{
    const juce::SharedResourcePointer<gui::TypefaceCache> typefaces; // an open editor holds them
    const auto scale = (float) bench.range (0);
    int tick = 0;

    for (; tick < 300; ++tick) // into the moving state, caches built
    {
        clock.nowMs += 33.0;
        for (auto& m : meters)
            m.tickAndRepaint (tick, scale);
    }

    for (auto _ : bench)
    {
        clock.nowMs += 33.0;
        for (auto& m : meters)
            m.tickAndRepaint (++tick, scale);
    }
}

template <typename Tap, typename MakeMeter>
void oneMeterTick (benchmark::State& bench, MakeMeter&& makeMeter)
{
    SteppedClock clock;
    Tap tap;
    std::vector<MovingMeter> meters;
    meters.push_back (makeMeter (tap, clock, (float) bench.range (0)));
    runTicks (bench, meters, clock);
}

void levelMeterTick (benchmark::State& bench)
{
    oneMeterTick<core::MeterTap> (bench, levelMeter);
}

void gainReductionMeterTick (benchmark::State& bench)
{
    oneMeterTick<core::GainReductionTap> (bench, reductionMeter);
}

void allMetersTick (benchmark::State& bench)
{
    SteppedClock clock;
    core::MeterTap input, output;
    core::GainReductionTap reduction;
    const auto scale = (float) bench.range (0);
    std::vector<MovingMeter> meters;
    meters.push_back (reductionMeter (reduction, clock, scale));
    meters.push_back (levelMeter (input, clock, scale));
    meters.push_back (levelMeter (output, clock, scale));
    runTicks (bench, meters, clock);
}
} // namespace

BENCHMARK (levelMeterTick)->Arg (1)->Arg (2)->ArgName ("scale")->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (gainReductionMeterTick)->Arg (1)->Arg (2)->ArgName ("scale")->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (allMetersTick)->Arg (1)->Arg (2)->ArgName ("scale")->Iterations (2000)->Unit (benchmark::kMicrosecond);
