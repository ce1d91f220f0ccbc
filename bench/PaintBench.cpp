// Paint cost of the controls: a knob (with its cached body), a value chip and a toggle, each
// repainted 1000 times into an image at display scales 1 and 2, the way a window repaints them.
// Reports microseconds per paint.
#include "Processor.h"
#include "gui/controls/Knob.h"
#include "gui/controls/Toggle.h"
#include "gui/controls/ValueChip.h"
#include "gui/style/LookAndFeel.h"
#include "gui/style/Theme.h"
#include "gui/style/Typography.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

using namespace velt;

namespace
{
const gui::Theme theme = gui::makeTheme (juce::Colour (0xFF2E6FD0));

template <typename MakeControl>
void paintBench (benchmark::State& bench, MakeControl&& makeControl, juce::Rectangle<int> bounds)
{
    plugins::veltlimiter::Processor processor;
    const juce::SharedResourcePointer<gui::TypefaceCache> typefaces; // as the editor holds them
    gui::LookAndFeel lookAndFeel (theme);
    auto control = makeControl (processor.getStateManager());
    control->setLookAndFeel (&lookAndFeel);
    control->setBounds (bounds);

    const float scale = (float) bench.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) bounds.getWidth() * scale),
                       juce::roundToInt ((float) bounds.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    control->paintEntireComponent (g, true); // the first paint renders the cached images

    for (auto _ : bench)
    {
        g.fillAll (theme.bg0);
        control->paintEntireComponent (g, true);
    }

    control->setLookAndFeel (nullptr);
}

void knobPaint (benchmark::State& bench)
{
    paintBench (bench, [] (core::StateManager& state) {
        return std::make_unique<gui::Knob> (state, "ceiling", "ceiling", theme, false, "", gui::Knob::Size::Large);
    }, { 0, 0, 96, 140 });
}

void chipPaint (benchmark::State& bench)
{
    paintBench (bench, [] (core::StateManager& state) {
        return std::make_unique<gui::ValueChip> (state, "release", theme, "");
    }, { 0, 0, 64, 20 });
}

void togglePaint (benchmark::State& bench)
{
    paintBench (bench, [] (core::StateManager& state) {
        return std::make_unique<gui::Toggle> (state, "truePeak", "true peak", "");
    }, { 0, 0, 84, 24 });
}
} // namespace

BENCHMARK (knobPaint)->Arg (1)->Arg (2)->ArgName ("scale")->Iterations (1000)->Unit (benchmark::kMicrosecond);
BENCHMARK (chipPaint)->Arg (1)->Arg (2)->ArgName ("scale")->Iterations (1000)->Unit (benchmark::kMicrosecond);
BENCHMARK (togglePaint)->Arg (1)->Arg (2)->ArgName ("scale")->Iterations (1000)->Unit (benchmark::kMicrosecond);
