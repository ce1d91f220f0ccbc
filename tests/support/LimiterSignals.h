#pragma once

// The signals the limiter's true-peak tests and report run through the whole processor, and the
// render that runs them: written out here so that they never change.
#include "ParameterIds.h"
#include "LibEbur128.h"
#include "Processor.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace velt::test::limiterSignals
{
using velt::plugins::veltlimiter::Processor;
using Mode = Processor::TruePeakMode;
namespace ids = velt::plugins::veltlimiter::ids;

inline constexpr double pi = juce::MathConstants<double>::pi;

struct Settings
{
    double rate;
    float gainDb, ceilingDb, releaseMs;
    Mode mode = Mode::oversampled;
    bool truePeak = true;
};

inline void setPlain (Processor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Renders through a new processor, prepared for `announced` samples, in blocks that take the
    sizes of `blocks` in turn. */
inline juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const Settings& s, const std::vector<int>& blocks = { 512 },
                                 int announced = 4096)
{
    Processor processor;
    setPlain (processor, ids::inGain, s.gainDb);
    setPlain (processor, ids::ceiling, s.ceilingDb);
    setPlain (processor, ids::release, s.releaseMs);
    setPlain (processor, ids::truePeak, s.truePeak ? 1.0f : 0.0f);
    setPlain (processor, ids::truePeakMode, (float) s.mode);
    processor.setPlayConfigDetails (input.getNumChannels(), input.getNumChannels(), s.rate, announced);
    processor.prepareToPlay (s.rate, announced);

    auto buffer = input;
    juce::MidiBuffer midi;
    size_t which = 0;

    for (int start = 0; start < buffer.getNumSamples();)
    {
        const int n = std::min (blocks[which++ % blocks.size()], buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processor.processBlock (block, midi);
        start += n;
    }

    return buffer;
}


/** Uniform noise in [-1, 1) from a fixed seed. */
struct Noise
{
    std::uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    }
};

using Generator = std::function<float (int channel, int i, double rate)>;

struct Signal
{
    const char* name;
    std::function<juce::AudioBuffer<float> (double rate)> make;
};

inline juce::AudioBuffer<float> generate (double rate, double seconds, const std::function<void (juce::AudioBuffer<float>&, double)>& fill)
{
    juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
    buffer.clear();
    fill (buffer, rate);
    return buffer;
}

/** Half a second of a signal, faded in and out over 5 ms and followed by 20 ms of silence, so that
    the whole of it, and the limiter's delayed output, is in the buffer: a signal cut off at its ends
    has a true peak there that depends on how long the reconstruction reaches. */
inline juce::AudioBuffer<float> perSample (double rate, const Generator& value)
{
    return generate (rate, 0.52, [&] (juce::AudioBuffer<float>& b, double r)
    {
        const int length = (int) (0.5 * r), fade = (int) (0.005 * r);

        for (int i = 0; i < length; ++i)
        {
            const int edge = std::min (i, length - 1 - i);
            const float ramp = edge >= fade ? 1.0f : (float) (0.5 - 0.5 * std::cos (pi * edge / fade));

            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, ramp * value (c, i, r));
        }
    });
}

inline const std::vector<Signal>& signals()
{
    static const std::vector<Signal> table {
        { "white noise", [] (double rate) {
              Noise noise { 1 };
              return perSample (rate, [&] (int, int, double) { return 0.5f * noise.next(); });
          } },
        { "pink noise", [] (double rate) {
              // Paul Kellet's economy filter on white noise, per channel.
              Noise noise { 2 };
              double b[2][3] {};
              return perSample (rate, [&] (int c, int, double) {
                  const double white = noise.next();
                  auto& s = b[c];
                  s[0] = 0.99765 * s[0] + white * 0.0990460;
                  s[1] = 0.96300 * s[1] + white * 0.2965164;
                  s[2] = 0.57000 * s[2] + white * 1.0526913;
                  return (float) (0.18 * (s[0] + s[1] + s[2] + white * 0.1848));
              });
          } },
        { "drum loop", [] (double rate) {
              Noise noise { 3 };
              float previous[2] {};
              return perSample (rate, [&] (int c, int i, double r) {
                  const double t = i / r;
                  const double beat = std::fmod (t, 0.25), off = std::fmod (t + 0.125, 0.25), tick = std::fmod (t, 0.0625);
                  const double kick = 0.9 * std::exp (-30.0 * beat) * std::sin (2 * pi * (45.0 * beat + 12.0 * (1.0 - std::exp (-20.0 * beat))));
                  const double snare = std::exp (-40.0 * off) * (0.5 * noise.next() + 0.3 * std::sin (2 * pi * 180.0 * off));
                  const float white = noise.next();
                  const double hat = 0.3 * std::exp (-200.0 * tick) * (white - previous[c]);
                  previous[c] = white;
                  return (float) (kick + snare + hat);
              });
          } },
        { "sweep to 20 kHz", [] (double rate) {
              const double top = std::min (20000.0, 0.45 * rate), seconds = 0.5;
              return perSample (rate, [=] (int, int i, double r) {
                  const double t = i / r, k = std::log (top / 20.0) / seconds;
                  return (float) (0.7 * std::sin (2 * pi * 20.0 * (std::exp (k * t) - 1.0) / k));
              });
          } },
        { "997 Hz sine", [] (double rate) {
              return perSample (rate, [] (int, int i, double r) { return (float) (0.7 * std::sin (2 * pi * 997.0 * i / r)); });
          } },
        { "quarter-rate sine at 45 degrees", [] (double rate) {
              return perSample (rate, [] (int, int i, double) { return (float) std::sin (0.5 * pi * i + 0.25 * pi); });
          } },
        { "square at half the rate", [] (double rate) {
              return perSample (rate, [] (int, int i, double) { return i % 2 == 0 ? 1.0f : -1.0f; });
          } },
        { "lone impulses", [] (double rate) {
              return perSample (rate, [] (int, int i, double r) {
                  const int every = (int) (0.05 * r);
                  return i % every == 0 ? ((i / every) % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
              });
          } },
        { "clipped square bursts", [] (double rate) {
              return perSample (rate, [] (int, int i, double r) {
                  const double t = i / r;
                  return std::fmod (t, 0.1) < 0.05 ? (std::fmod (t * 1000.0, 1.0) < 0.5 ? 1.0f : -1.0f) : 0.0f;
              });
          } },
        { "quiet to loud", [] (double rate) {
              Noise noise { 4 };
              return perSample (rate, [&] (int, int i, double r) { return (i < r / 4 ? 0.0316f : 1.0f) * noise.next(); });
          } },
        { "hard-panned transients", [] (double rate) {
              Noise noise { 5 };
              return perSample (rate, [&] (int c, int i, double r) {
                  const double t = i / r;
                  const int side = (int) (t / 0.05) % 2;
                  return side == c && std::fmod (t, 0.05) < 0.005 ? noise.next() : 0.0f;
              });
          } },
    };
    return table;
}

} // namespace velt::test::limiterSignals
