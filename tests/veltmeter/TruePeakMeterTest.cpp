// The true-peak meter on content near the top of the band at 44.1 and 48 kHz: tones whose peak is
// known in closed form, and bursts of band-limited noise and of clipped squares against the tests'
// own 16x reconstruction (tests/support/TruePeakReference.h).
//
// What a 4x meter can promise, from first principles: it reads the waveform at quarter-sample
// points, and a peak lies at most an eighth of a sample from one of them. A signal with no
// content above f (in cycles per sample) that peaks at M is still at least M cos (2 pi f d) at a
// distance d from its peak, while 2 pi f d stays under pi (Bernstein's inequality in Szego's
// form, x'^2 + (2 pi f x)^2 <= (2 pi f M)^2); so the reading is at least M cos (pi f / 4): 0.56 dB
// under the peak for content up to 20 kHz at 44.1 kHz, 0.47 dB at 48 kHz, 0.69 dB for content up
// to half the rate. It never reads more than M. The interpolator, a finite windowed sinc, is
// allowed 0.1 dB of its own either way, as much as the limiter's true-peak tests allow its
// output over the ceiling.
#include "core/measure/TruePeakMeter.h"

#include "TruePeakReference.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using velt::core::TruePeakMeter;
using velt::test::TruePeakReference;

namespace
{
constexpr double pi = std::numbers::pi;
constexpr double interpolatorAllowanceDb = 0.1;

double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

/** A raised-cosine fade over `fade` samples at each end of a stream of `length`. */
double fadeAt (int i, int length, int fade)
{
    const int edge = std::min (i, length - 1 - i);
    return edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (pi * edge / fade);
}

/** One signal to measure: its samples, what its peak is, and the highest frequency in it. */
struct Measured
{
    std::vector<float> samples;
    /** The peak in closed form, or 0 where the 16x reconstruction gives it. */
    double knownPeak;
    /** In cycles per sample: where the content ends, the fades' spread included. */
    double top;
};

/** Tones of these amplitudes, each a whole number of cycles in `period` samples, all at a crest
    at once every `period` samples, `offset` of a sample after a sample: together they peak at the
    sum of their amplitudes, there. Faded in and out over 20 ms; a second long. */
Measured crestingTogether (double rate, int period, std::vector<std::pair<int, double>> cyclesAndAmplitudes, double offset)
{
    const int length = (int) rate, fade = (int) (0.02 * rate);
    Measured m { std::vector<float> ((size_t) length), 0.0, 0.0 };
    const double crest = length / 2 + offset;

    for (const auto& [cycles, amplitude] : cyclesAndAmplitudes)
    {
        m.knownPeak += amplitude;
        m.top = std::max (m.top, (double) cycles / period + 2.0 / fade);
    }

    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (const auto& [cycles, amplitude] : cyclesAndAmplitudes)
            x += amplitude * std::cos (2.0 * pi * cycles * (i - crest) / period);
        m.samples[(size_t) i] = (float) (fadeAt (i, length, fade) * x);
    }
    return m;
}

/** 64 tones of random frequencies between `lowHz` and `highHz`, phases and amplitudes, under a
    raised-cosine envelope 50 ms long. */
Measured noiseBurst (double rate, double lowHz, double highHz, int seed)
{
    const int length = (int) (0.05 * rate);
    juce::Random random (seed);
    std::vector<double> hz (64), phase (64), amplitude (64);
    for (size_t k = 0; k < hz.size(); ++k)
    {
        hz[k] = lowHz + (highHz - lowHz) * random.nextDouble();
        phase[k] = 2.0 * pi * random.nextDouble();
        amplitude[k] = 0.02 + 0.04 * random.nextDouble();
    }

    Measured m { std::vector<float> ((size_t) length), 0.0, highHz / rate + 2.0 / length };
    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (size_t k = 0; k < hz.size(); ++k)
            x += amplitude[k] * std::sin (2.0 * pi * hz[k] * i / rate + phase[k]);
        m.samples[(size_t) i] = (float) (std::sin (pi * i / (length - 1)) * std::sin (pi * i / (length - 1)) * x);
    }
    return m;
}

/** A sine driven 12 dB into a clipper at 0.5, faded in and out over 5 ms: flat tops and steep
    edges, content up to half the rate. */
Measured clippedSquare (double rate, double hz, double phase)
{
    const int length = (int) (0.1 * rate), fade = (int) (0.005 * rate);
    Measured m { std::vector<float> ((size_t) length), 0.0, 0.5 };
    for (int i = 0; i < length; ++i)
    {
        const double driven = 2.0 * std::sin (2.0 * pi * hz * i / rate + phase);
        m.samples[(size_t) i] = (float) (fadeAt (i, length, fade) * std::clamp (driven, -0.5, 0.5));
    }
    return m;
}

/** Tones of `first` to `last` cycles in the period, all of one amplitude. Together they make one
    narrow peak per period: elsewhere they are far from cresting together. */
std::vector<std::pair<int, double>> tones (int first, int last, double amplitude)
{
    std::vector<std::pair<int, double>> list;
    for (int cycles = first; cycles <= last; ++cycles)
        list.emplace_back (cycles, amplitude);
    return list;
}

struct Reading
{
    double meter, peak;
};

/** The meter's reading, fed in uneven pieces as a stream arrives, and the signal's peak. */
Reading read (const Measured& m)
{
    TruePeakMeter meter (1);
    const int pieces[] { 1, 511, 64, 7, 4096 };
    for (int start = 0, k = 0; start < (int) m.samples.size(); ++k)
    {
        const int n = std::min (pieces[k % 5], (int) m.samples.size() - start);
        const float* pointer[] { m.samples.data() + start };
        meter.add (pointer, n);
        start += n;
    }

    double peak = m.knownPeak;
    if (peak == 0.0)
    {
        juce::AudioBuffer<float> buffer (1, (int) m.samples.size());
        buffer.copyFrom (0, 0, m.samples.data(), (int) m.samples.size());
        peak = TruePeakReference::linear (buffer);
    }
    return { meter.truePeak(), peak };
}

struct Case
{
    const char* name;
    /** The signals of this case at a rate. */
    std::function<std::vector<Measured> (double rate)> make;
};

const double crestOffsets[] { 0.0, 0.125, 0.25, 0.375, 0.5 };

const Case cases[] {
    { "a sine at 0.4 of the rate, its crests 0 to 1/2 sample after a sample",
      [] (double rate)
      {
          std::vector<Measured> signals;
          for (const double offset : crestOffsets)
              signals.push_back (crestingTogether (rate, 5, { { 2, 0.9 } }, offset));
          return signals;
      } },
    { "ten tones from 0.22 to 0.40 of the rate cresting together, 0 to 1/2 sample after a sample",
      [] (double rate)
      {
          std::vector<Measured> signals;
          for (const double offset : crestOffsets)
              signals.push_back (crestingTogether (rate, 50, tones (11, 20, 0.09), offset));
          return signals;
      } },
    { "ten tones up to 20 kHz cresting together, 0 to 1/2 sample after a sample",
      [] (double rate)
      {
          // 12.8 to 20 kHz in steps of 800 Hz at 48 kHz; 13.23 to 19.845 kHz in steps of 735 Hz at 44.1 kHz.
          const int last = rate == 48000.0 ? 25 : 27;
          std::vector<Measured> signals;
          for (const double offset : crestOffsets)
              signals.push_back (crestingTogether (rate, 60, tones (last - 9, last, 0.09), offset));
          return signals;
      } },
    { "bursts of noise from 1 to 20 kHz",
      [] (double rate)
      {
          std::vector<Measured> signals;
          for (int seed = 1; seed <= 8; ++seed)
              signals.push_back (noiseBurst (rate, 1000.0, 20000.0, seed));
          return signals;
      } },
    { "bursts of noise from 15 to 20 kHz",
      [] (double rate)
      {
          std::vector<Measured> signals;
          for (int seed = 1; seed <= 8; ++seed)
              signals.push_back (noiseBurst (rate, 15000.0, 20000.0, seed));
          return signals;
      } },
    { "bursts of clipped squares",
      [] (double rate)
      {
          std::vector<Measured> signals;
          for (const double hz : { 997.0, 3000.0, 5513.0 })
              for (const double phase : { 0.0, 1.0, 2.0 })
                  signals.push_back (clippedSquare (rate, hz, phase));
          return signals;
      } },
};

TEST (TruePeakMeter, ReadsHighFrequencyContentWithinWhatA4xMeterCanPromise)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            const auto signals = c.make (rate);
            for (size_t k = 0; k < signals.size(); ++k)
            {
                SCOPED_TRACE (testing::Message() << c.name << " at " << rate << " Hz, signal " << k + 1);
                const auto& signal = signals[k];
                const auto [reading, peak] = read (signal);

                // The reconstruction lies at most 1/32 of a sample from the peak: it may read up to
                // cos (pi top / 16) under it, never over.
                const double referenceRoom = signal.knownPeak > 0.0 ? 1.0 : 1.0 / std::cos (pi * signal.top / 16.0);
                const double allowance = std::pow (10.0, interpolatorAllowanceDb / 20.0);
                const double lowest = peak * std::cos (pi * signal.top / 4.0) / allowance;
                const double highest = peak * referenceRoom * allowance;

                EXPECT_GE (reading, lowest) << toDb (reading / peak) << " dB against the peak, the bound "
                                            << toDb (lowest / peak) << " dB";
                EXPECT_LE (reading, highest) << toDb (reading / peak) << " dB against the peak, the bound "
                                             << toDb (highest / peak) << " dB";
            }
        }
}
} // namespace
