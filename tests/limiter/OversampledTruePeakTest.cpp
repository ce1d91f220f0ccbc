// The oversampled true-peak mode through the whole processor: the output's true peak stays at or
// under the ceiling by libebur128 and within 0.1 dB of it by the test's own 16x reconstruction, the
// output does not depend on the host's blocks, and the mode takes no loudness the estimate keeps.
#include "ParameterIds.h"
#include "Processor.h"
#include "LibEbur128.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using velt::plugins::veltlimiter::Processor;
using velt::test::ebur128TruePeakDb;
using velt::test::TruePeakReference;
using Mode = Processor::TruePeakMode;
namespace ids = velt::plugins::veltlimiter::ids;

constexpr double pi = juce::MathConstants<double>::pi;

struct Settings
{
    double rate;
    float gainDb, ceilingDb, releaseMs;
    Mode mode = Mode::oversampled;
    bool truePeak = true;
};

void setPlain (Processor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Renders through a new processor, prepared for `announced` samples, in blocks that take the
    sizes of `blocks` in turn. */
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const Settings& s, const std::vector<int>& blocks = { 512 },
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

float samplePeak (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    return peak;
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

juce::AudioBuffer<float> generate (double rate, double seconds, const std::function<void (juce::AudioBuffer<float>&, double)>& fill)
{
    juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
    buffer.clear();
    fill (buffer, rate);
    return buffer;
}

/** Half a second of a signal, faded in and out over 5 ms and followed by 20 ms of silence, so that
    the whole of it, and the limiter's delayed output, is in the buffer: a signal cut off at its ends
    has a true peak there that depends on how long the reconstruction reaches. */
juce::AudioBuffer<float> perSample (double rate, const Generator& value)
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

const std::vector<Signal>& signals()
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

constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr float drives[] = { 0.0f, 6.0f, 12.0f, 24.0f };
constexpr float ceilings[] = { -0.1f, -1.0f, -6.0f };
constexpr float releases[] = { 10.0f, 100.0f, 1000.0f };

TEST (OversampledTruePeak, HoldsTheCeilingInTruePeakOnEverySignalAtEveryRate)
{
    // Every signal at every rate, the drive, ceiling and release taking their values in turn, and
    // at 48 kHz every drive once more at the default ceiling and release.
    std::vector<std::pair<int, Settings>> cases;

    for (int s = 0; s < (int) signals().size(); ++s)
    {
        for (int r = 0; r < 4; ++r)
            cases.push_back ({ s, { rates[r], drives[(s + r) % 4], ceilings[(s + 2 * r) % 3], releases[(s + r + 1) % 3] } });

        for (const float drive : drives)
            cases.push_back ({ s, { 48000.0, drive, -1.0f, 100.0f } });
    }

    for (const auto& [s, settings] : cases)
    {
        const auto& signal = signals()[(size_t) s];
        const auto output = render (signal.make (settings.rate), settings);
        const auto what = juce::String (signal.name) + " at " + juce::String (settings.rate) + " Hz, drive " + juce::String (settings.gainDb)
                          + " dB, ceiling " + juce::String (settings.ceilingDb) + " dB, release " + juce::String (settings.releaseMs) + " ms";

        EXPECT_LT (samplePeak (output), juce::Decibels::decibelsToGain (settings.ceilingDb)) << what;
        EXPECT_LE (ebur128TruePeakDb (output, settings.rate), settings.ceilingDb) << what;
        EXPECT_LE (TruePeakReference::dbtp (output), settings.ceilingDb + 0.1) << what;
    }
}

TEST (OversampledTruePeak, TheOutputIsTheSameBitForBitWhateverBlocksTheHostSends)
{
    const std::vector<std::vector<int>> blockings { { 1 }, { 7 }, { 64 }, { 512 }, { 4096 }, { 1, 13, 256, 7, 4096, 100, 33, 2 } };

    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const auto& signal : signals())
        {
            const Settings settings { rate, 12.0f, -1.0f, 100.0f };
            const auto input = signal.make (rate);
            const auto reference = render (input, settings, { 4096 }, 4096);

            const auto expectSame = [&] (const juce::AudioBuffer<float>& output, const juce::String& how)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        if (output.getSample (c, i) != reference.getSample (c, i))
                        {
                            ADD_FAILURE() << signal.name << " at " << rate << " Hz, " << how << ": sample " << i << " of channel " << c
                                          << " is " << output.getSample (c, i) << ", not " << reference.getSample (c, i);
                            return;
                        }
            };

            for (const auto& blocks : blockings)
                expectSame (render (input, settings, blocks, 4096), "blocks of " + juce::String (blocks.front()) + (blocks.size() > 1 ? " and others" : ""));

            // Longer than announced: the processor splits them.
            expectSame (render (input, settings, { 4096 }, 512), "blocks of 4096 announced as 512");
        }
    }
}

TEST (OversampledTruePeak, TakesNoLoudnessFromAPlainSineThatTheEstimateKeeps)
{
    const auto rmsDb = [] (const juce::AudioBuffer<float>& b)
    {
        const int half = b.getNumSamples() / 2;
        return juce::Decibels::gainToDecibels (std::max (b.getRMSLevel (0, half, half), b.getRMSLevel (1, half, half)));
    };

    for (const double frequency : { 535.0, 997.0 })
    {
        const double rate = 48000.0;
        const auto input = perSample (rate, [=] (int, int i, double r) { return (float) (0.8954 * std::sin (2 * pi * frequency * i / r)); }); // -0.96 dBFS
        const float estimate = rmsDb (render (input, { rate, 0.0f, -1.0f, 100.0f, Mode::estimate }, { 512 }));

        // The sine's peaks between the samples lie up to -20 log10 (cos (pi f / fs)) above its samples:
        // the estimate misses part of that, the oversampled detector sees it, and may take it.
        const auto betweenSamplesDb = (float) (-20.0 * std::log10 (std::cos (pi * frequency / rate)));

        for (const int block : { 1, 2, 8, 32, 64, 512 })
            EXPECT_GE (rmsDb (render (input, { rate, 0.0f, -1.0f, 100.0f }, { block })), estimate - betweenSamplesDb - 1.0e-4f)
                << frequency << " Hz in blocks of " << block;
    }
}

TEST (OversampledTruePeak, WithTruePeakOffTheModeChangesNothing)
{
    for (const auto& signal : signals())
    {
        const auto input = signal.make (48000.0);
        const auto estimate = render (input, { 48000.0, 12.0f, -1.0f, 100.0f, Mode::estimate, false }, { 100 });
        const auto oversampled = render (input, { 48000.0, 12.0f, -1.0f, 100.0f, Mode::oversampled, false }, { 100 });

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (0, std::memcmp (estimate.getReadPointer (c), oversampled.getReadPointer (c), sizeof (float) * (size_t) input.getNumSamples()))
                << signal.name;
    }
}

TEST (OversampledTruePeak, DetectsWhereTheLookaheadHoldsTheFilterAndEstimatesBelow)
{
    // 1.5 ms must hold the detector's 32 samples and the gain's ramp.
    EXPECT_FALSE (Processor::detectsOversampledAt (11025.0));
    EXPECT_FALSE (Processor::detectsOversampledAt (22050.0));
    EXPECT_TRUE (Processor::detectsOversampledAt (32000.0));
    EXPECT_TRUE (Processor::detectsOversampledAt (44100.0));

    // Below, the mode limits exactly as the estimate does.
    const auto input = signals()[2].make (11025.0);
    const auto estimate = render (input, { 11025.0, 12.0f, -1.0f, 100.0f, Mode::estimate }, { 64 });
    const auto oversampled = render (input, { 11025.0, 12.0f, -1.0f, 100.0f, Mode::oversampled }, { 64 });
    EXPECT_EQ (0, std::memcmp (estimate.getReadPointer (0), oversampled.getReadPointer (0), sizeof (float) * (size_t) input.getNumSamples()));
}

TEST (OversampledTruePeak, SwitchingModesWhilePlayingKeepsTheSamplesUnderTheCeilingAndTheTruePeakOnceSettled)
{
    // The mode goes back and forth every three blocks for the first half, then stays oversampled.
    const double rate = 48000.0;
    auto buffer = signals()[8].make (rate); // clipped square bursts
    Processor processor;
    setPlain (processor, ids::inGain, 12.0f);
    processor.setPlayConfigDetails (2, 2, rate, 256);
    processor.prepareToPlay (rate, 256);
    juce::MidiBuffer midi;
    const int half = buffer.getNumSamples() / 2;

    for (int start = 0, block = 0; start < buffer.getNumSamples(); start += 256, ++block)
    {
        setPlain (processor, ids::truePeakMode, start < half ? (float) ((block / 3) % 2) : 1.0f);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (256, buffer.getNumSamples() - start));
        processor.processBlock (view, midi);
    }

    EXPECT_LT (samplePeak (buffer), juce::Decibels::decibelsToGain (-1.0f));
    EXPECT_LE (TruePeakReference::dbtp (buffer, half + (int) (0.01 * rate)), -1.0 + 0.1);
}
} // namespace
