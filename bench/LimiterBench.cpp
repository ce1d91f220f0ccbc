// Speed of the limiter: the core alone, the true-peak estimator and the oversampled detector alone,
// and the whole processBlock with true peak on in either mode ("mode" 0: estimate, 1: oversampled),
// at 44.1, 48, 96 and 192 kHz with 64-, 512- and 4096-sample stereo blocks.
// Reports nanoseconds per stereo sample frame ("ns_per_sample") and the real-time factor ("x_realtime").
#include "Processor.h"
#include "dsp/LimiterCore.h"
#include "dsp/OversampledTruePeakDetector.h"
#include "dsp/TruePeakEstimator.h"

#include <vector>

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

using namespace velt::plugins::veltlimiter;

namespace
{
constexpr int materialSeconds = 2;

juce::AudioBuffer<float> material (double rate)
{
    const int length = (int) rate * materialSeconds;
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (1);

    for (int i = 0; i < length; ++i)
    {
        // Music-like: a loud low tone, noise, and a transient every 100 ms.
        const float tone = 0.6f * std::sin (2.0f * 3.14159265f * 55.0f * (float) i / (float) rate);
        const float hit = (i % (int) (rate / 10)) < 64 ? 0.9f : 0.0f;
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, tone + hit + 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    }

    return buffer;
}

void report (benchmark::State& state, double rate, std::int64_t frames)
{
    state.counters["ns_per_sample"] = benchmark::Counter ((double) frames * 1.0e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
}

/** Walks through the material block by block, wrapping around at its end. */
template <typename Fn>
void runBlocks (benchmark::State& state, double rate, int blockSize, juce::AudioBuffer<float>& source, Fn&& process)
{
    juce::AudioBuffer<float> block (2, blockSize);
    int position = 0;
    std::int64_t frames = 0;

    for (auto _ : state)
    {
        if (position + blockSize > source.getNumSamples())
            position = 0;

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);

        process (block);
        benchmark::ClobberMemory();
        position += blockSize;
        frames += blockSize;
    }

    report (state, rate, frames);
}

void coreBench (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    auto source = material (rate);
    source.applyGain (4.0f);

    LimiterCore core;
    core.prepare (rate, 1.5f);
    core.thresholdDb = -1.0f;
    core.clipCeiling = juce::Decibels::decibelsToGain (-1.0f);
    core.releaseCoef = LimiterCore::releaseCoefficient (100.0, rate);

    runBlocks (state, rate, blockSize, source, [&] (juce::AudioBuffer<float>& block) { core.process (block); });
}

void truePeakBench (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    auto source = material (rate);

    TruePeakEstimator estimator;
    estimator.prepare (rate);

    runBlocks (state, rate, blockSize, source, [&] (juce::AudioBuffer<float>& block)
               { benchmark::DoNotOptimize (estimator.process (block, 100.0)); });
}

void detectorBench (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    auto source = material (rate);

    OversampledTruePeakDetector detector;
    std::vector<float> levels ((size_t) blockSize);

    runBlocks (state, rate, blockSize, source, [&] (juce::AudioBuffer<float>& block)
               {
                   detector.process (block, levels.data());
                   benchmark::DoNotOptimize (levels.data());
               });
}

void processBlockBench (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    auto source = material (rate);

    Processor processor;
    auto* gain = processor.getParameters().getParameter ("inGain");
    gain->setValueNotifyingHost (gain->convertTo0to1 (12.0f));
    auto* mode = processor.getParameters().getParameter ("truePeakMode");
    mode->setValueNotifyingHost (mode->convertTo0to1 ((float) state.range (2)));
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;

    runBlocks (state, rate, blockSize, source, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
}

void rates (benchmark::internal::Benchmark* bench)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 64, 512, 4096 })
            bench->Args ({ rate, block });
}

void ratesAndModes (benchmark::internal::Benchmark* bench)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 64, 512, 4096 })
            for (int mode : { 0, 1 })
                bench->Args ({ rate, block, mode });
}
} // namespace

BENCHMARK (coreBench)->Apply (rates)->ArgNames ({ "rate", "block" });
BENCHMARK (truePeakBench)->Apply (rates)->ArgNames ({ "rate", "block" });
BENCHMARK (detectorBench)->Apply (rates)->ArgNames ({ "rate", "block" });
BENCHMARK (processBlockBench)->Apply (ratesAndModes)->ArgNames ({ "rate", "block", "mode" });
