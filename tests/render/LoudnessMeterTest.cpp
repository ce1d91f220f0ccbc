// velt-render's own loudness meter against libebur128, measured on the same signals.
#include "core/measure/LoudnessMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
using velt::core::LoudnessMeter;

struct Signal
{
    const char* name;
    double rate;
    int channels;
    double seconds;
    /** The range of material with pauses depends on how often the 3 s windows are taken: every
        100 ms here, as EBU Tech 3342 has asked since 2016, every second in libebur128. */
    bool rangeComparable;
    /** Sample of channel c at time t (seconds); `noise` is uniform in [-1, 1). */
    std::function<float (int c, double t, float noise)> sample;
};

float sine (double hz, double t, double amplitude)
{
    return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t));
}

struct Figures
{
    double integrated, range;
};

/** Both meters over the same samples; ours fed in uneven pieces, as a stream arrives. */
std::pair<Figures, Figures> measureBoth (const Signal& signal)
{
    const int frames = (int) (signal.rate * signal.seconds);
    std::vector<std::vector<float>> channels ((size_t) signal.channels, std::vector<float> ((size_t) frames));
    juce::Random random (3);

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < signal.channels; ++c)
            channels[(size_t) c][(size_t) i] = signal.sample (c, i / signal.rate, random.nextFloat() * 2.0f - 1.0f);

    auto* reference = ebur128_init ((unsigned) signal.channels, (unsigned long) signal.rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    std::vector<float> interleaved ((size_t) (frames * signal.channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < signal.channels; ++c)
            interleaved[(size_t) (i * signal.channels + c)] = channels[(size_t) c][(size_t) i];
    ebur128_add_frames_float (reference, interleaved.data(), (size_t) frames);
    Figures expected {};
    ebur128_loudness_global (reference, &expected.integrated);
    ebur128_loudness_range (reference, &expected.range);
    ebur128_destroy (&reference);

    LoudnessMeter meter (signal.channels, signal.rate);
    const int pieces[] { 1, 511, 4096, 37, 20000 };
    for (int start = 0, k = 0; start < frames; ++k)
    {
        const int n = std::min (pieces[k % 5], frames - start);
        const float* pointers[2] { channels[0].data() + start, channels.back().data() + start };
        meter.add (pointers, n);
        start += n;
    }

    return { expected, { meter.integratedLufs(), meter.loudnessRangeLu() } };
}

/** Noise through passages of (seconds, dB), each at its level from the start of the programme;
    the second channel 2 dB under the first. */
std::function<float (int, double, float)> passages (std::vector<std::pair<double, double>> levels)
{
    return [levels] (int c, double t, float noise)
    {
        double db = levels.back().second;
        for (const auto& [seconds, level] : levels)
        {
            if (t < seconds)
            {
                db = level;
                break;
            }
            t -= seconds;
        }
        return (float) (0.3 * std::pow (10.0, db / 20.0) * noise * (c == 0 ? 1.0 : 0.8));
    };
}

TEST (LoudnessMeter, AgreesWithLibebur128OnSinesNoiseGatedPausesAndLevelSteps)
{
    const auto tone = [] (double hz, double amplitude)
    { return [=] (int, double t, float) { return sine (hz, t, amplitude); }; };
    const auto stepsOfTen = [] (int c, double t, float noise)
    {
        // Noise 10 dB apart every 20 s: the loudness range is their difference.
        const double level = std::fmod (t, 40.0) < 20.0 ? 0.3 : 0.3 / std::sqrt (10.0);
        return (float) (level * noise * (c == 0 ? 1.0 : 0.8));
    };

    const Signal signals[] {
        { "997 Hz at 44.1 kHz", 44100.0, 2, 6.0, true, tone (997.0, 0.1) },
        { "997 Hz at 48 kHz", 48000.0, 2, 6.0, true, tone (997.0, 0.1) },
        { "997 Hz at 96 kHz", 96000.0, 2, 6.0, true, tone (997.0, 0.1) },
        { "997 Hz at 192 kHz", 192000.0, 2, 6.0, true, tone (997.0, 0.1) },
        { "997 Hz mono at 44.1 kHz", 44100.0, 1, 6.0, true, tone (997.0, 0.5) },
        { "60 Hz and 12 kHz at 32 kHz", 32000.0, 2, 6.0, true,
          [] (int c, double t, float) { return c == 0 ? sine (60.0, t, 0.5) : sine (12000.0, t, 0.5); } },
        { "white noise at 48 kHz", 48000.0, 2, 6.0, true, [] (int, double, float noise) { return 0.5f * noise; } },
        { "noise mono at 96 kHz", 96000.0, 1, 6.0, true, [] (int, double, float noise) { return 0.05f * noise; } },
        { "tone, silence, then a tone 25 dB down that the relative gate drops", 48000.0, 2, 15.0, false,
          [] (int, double t, float) { return t < 5.0 ? sine (440.0, t, 0.3) : t < 10.0 ? 0.0f : sine (440.0, t, 0.3 * std::pow (10.0, -25.0 / 20.0)); } },
        { "noise stepping by 10 dB", 48000.0, 2, 120.0, true, stepsOfTen },
        { "noise stepping by 10 dB at 44.1 kHz", 44100.0, 1, 120.0, true, stepsOfTen },
        // Programmes whose quiet passages, 27 to 45 LU under the loud ones, pass the absolute gate
        // but not the range's relative one (20 LU under the windows' mean, about 24 LU under the
        // loudest passages here). Counted in, the quietest would hold the 10th percentile and make
        // the ranges 42 and 45 LU; left out, the percentiles fall on loud passages: 8 and 11 LU.
        // Every passage outlasts the 3 s windows many times over, so both meters' percentiles land
        // on the same plateaus however often they take their windows.
        { "noise programme with quiet passages 30 to 42 LU down", 48000.0, 2, 150.0, true,
          passages ({ { 20.0, -30.0 }, { 20.0, 0.0 }, { 30.0, -8.0 }, { 20.0, 0.0 }, { 25.0, -42.0 }, { 15.0, 0.0 }, { 20.0, -36.0 } }) },
        { "noise programme with quiet passages 27 to 45 LU down at 44.1 kHz", 44100.0, 1, 160.0, true,
          passages ({ { 15.0, -33.0 }, { 25.0, 0.0 }, { 20.0, -5.0 }, { 25.0, -45.0 }, { 20.0, -11.0 }, { 20.0, 0.0 }, { 25.0, -27.0 }, { 10.0, 0.0 } }) },
    };

    for (const auto& signal : signals)
    {
        SCOPED_TRACE (signal.name);
        const auto [expected, measured] = measureBoth (signal);
        // Away from 48 kHz libebur128 keeps the high-pass numerator at 1, -2, 1, which moves its
        // pass-band gain by up to 0.03 dB; this meter keeps the gain of the published filter.
        EXPECT_NEAR (measured.integrated, expected.integrated, signal.rate == 48000.0 ? 0.005 : 0.04);
        if (signal.rangeComparable)
        {
            EXPECT_NEAR (measured.range, expected.range, 0.05);
        }
    }
}

TEST (LoudnessMeter, TheRangeOfEbuTech3342sLevelStepsIsTheirDifference)
{
    // EBU Tech 3342's first four test signals: a 1 kHz sine, the same on both channels, 20 s at
    // each level in turn (dBFS). The levels, the expected ranges and the tolerance of 1 LU are the
    // document's. In the fourth the windows' mean is about -27 LUFS, which puts the relative gate
    // near -47 LUFS: the -50 dBFS passages pass the absolute gate but not the relative one, and
    // counted in, they would make the range 30 LU.
    struct Case
    {
        const char* name;
        std::vector<double> levels;
        double expectedLu;
    };
    const Case cases[] {
        { "-20 then -30 dBFS", { -20.0, -30.0 }, 10.0 },
        { "-20 then -15 dBFS", { -20.0, -15.0 }, 5.0 },
        { "-40 then -20 dBFS", { -40.0, -20.0 }, 20.0 },
        { "-50, -35, -20, -35, -50 dBFS", { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 },
    };

    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << rate << " Hz");
            const auto levels = c.levels;
            const Signal signal { c.name, rate, 2, 20.0 * (double) levels.size(), false,
                                  [levels] (int, double t, float)
                                  {
                                      const auto segment = std::min (levels.size() - 1, (size_t) (t / 20.0));
                                      return sine (1000.0, t, std::pow (10.0, levels[segment] / 20.0));
                                  } };
            const auto measured = measureBoth (signal).second;

            EXPECT_NEAR (measured.range, c.expectedLu, 1.0);
            // Beyond the document: the plateaus are steady tones exactly this many dB apart, and
            // the windows over a change of level are too few to reach either percentile, so the
            // range is their difference to within the 0.01 LU bins the windows are counted in.
            EXPECT_NEAR (measured.range, c.expectedLu, 0.02);
        }
}

TEST (LoudnessMeter, SilenceAndShortSignalsHaveNoLoudness)
{
    const std::vector<float> silence (48000 * 3, 0.0f), quiet (48000 * 3, 1.0e-5f), shortTone (14000, 0.5f);
    const auto integrated = [] (const std::vector<float>& samples)
    {
        LoudnessMeter meter (1, 48000.0);
        const float* pointers[] { samples.data() };
        meter.add (pointers, (int) samples.size());
        return std::pair { meter.integratedLufs(), meter.loudnessRangeLu() };
    };

    // Below the absolute gate, or shorter than one 400 ms block: neither loudness nor a range, and
    // the range says so with a value no range can take (0 LU is the range of a steady tone).
    for (const auto* samples : { &silence, &quiet, &shortTone })
    {
        const auto [lufs, range] = integrated (*samples);
        EXPECT_EQ (lufs, -std::numeric_limits<double>::infinity());
        EXPECT_EQ (range, -std::numeric_limits<double>::infinity());
    }

    // A steady tone has a range once two 3 s windows have passed the gates, at 3.1 s: 0 LU.
    const auto tone = [] (int length)
    {
        std::vector<float> samples ((size_t) length);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 997.0 * (double) i / 48000.0);
        return samples;
    };
    const auto threeSeconds = tone (48000 * 3), moreThanThree = tone (48000 * 3 + 4800);
    EXPECT_EQ (integrated (threeSeconds).second, -std::numeric_limits<double>::infinity());
    EXPECT_NEAR (integrated (moreThanThree).second, 0.0, 1.0e-9);
}

TEST (LoudnessMeter, SamplesThatAreNotNumbersCountAsSilenceForTheirStepOnly)
{
    const double rate = 48000.0;
    std::vector<float> tone ((size_t) rate * 6), damaged, quietened;
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = sine (440.0, (double) i / rate, 0.3);
    damaged = quietened = tone;

    // One 100 ms step of the middle: NaN and infinity in one, silence in the other.
    damaged[(size_t) rate * 3 + 100] = std::numeric_limits<float>::quiet_NaN();
    damaged[(size_t) rate * 3 + 200] = std::numeric_limits<float>::infinity();
    std::fill (quietened.begin() + (ptrdiff_t) rate * 3, quietened.begin() + (ptrdiff_t) (rate * 3.1), 0.0f);

    const auto measured = [&] (const std::vector<float>& samples)
    {
        LoudnessMeter meter (1, rate);
        const float* pointers[] { samples.data() };
        meter.add (pointers, (int) samples.size());
        return meter.integratedLufs();
    };

    EXPECT_NEAR (measured (damaged), measured (quietened), 0.01);
    EXPECT_LT (measured (damaged), measured (tone));
}

TEST (LoudnessMeter, TwoMetersFedTogetherReadAsEachAlone)
{
    // Mono and stereo pairs side by side, and meters of two rates, which go one after the other.
    const std::pair<int, double> pairs[][2] { { { 2, 48000.0 }, { 2, 48000.0 } },
                                              { { 1, 44100.0 }, { 2, 44100.0 } },
                                              { { 2, 48000.0 }, { 1, 96000.0 } } };
    juce::Random random (8);
    std::vector<std::vector<float>> signal (4, std::vector<float> (48000 * 5));
    for (size_t c = 0; c < signal.size(); ++c)
        for (size_t i = 0; i < signal[c].size(); ++i)
            signal[c][i] = (0.1f + 0.2f * (float) c) * (random.nextFloat() - 0.5f) * (i % 40000 < 30000 ? 1.0f : 0.05f);

    for (const auto& pair : pairs)
    {
        LoudnessMeter alone[] { { pair[0].first, pair[0].second }, { pair[1].first, pair[1].second } };
        LoudnessMeter together[] { { pair[0].first, pair[0].second }, { pair[1].first, pair[1].second } };

        for (int start = 0, n = 3000; start < (int) signal[0].size(); start += n, n = n * 7 % 5000 + 1)
        {
            n = std::min (n, (int) signal[0].size() - start);
            const float* a[] { signal[0].data() + start, signal[1].data() + start };
            const float* b[] { signal[2].data() + start, signal[3].data() + start };
            alone[0].add (a, n);
            alone[1].add (b, n);
            LoudnessMeter::addTogether (together[0], a, together[1], b, n);
        }

        for (int k = 0; k < 2; ++k)
        {
            EXPECT_NEAR (together[k].integratedLufs(), alone[k].integratedLufs(), 1.0e-9);
            EXPECT_TRUE (together[k].loudnessRangeLu() == alone[k].loudnessRangeLu()
                         || std::abs (together[k].loudnessRangeLu() - alone[k].loudnessRangeLu()) < 1.0e-9);
        }
    }
}

TEST (LoudnessMeter, TheWeightingFiltersAreThePublishedOnesAt48kHzAndKeepTheirShapeElsewhere)
{
    const auto at48 = LoudnessMeter::kWeighting (48000.0);
    EXPECT_NEAR (at48[0].b0, 1.53512485958697, 1.0e-12);
    EXPECT_NEAR (at48[0].b1, -2.69169618940638, 1.0e-12);
    EXPECT_NEAR (at48[0].a2, 0.73248077421585, 1.0e-12);
    EXPECT_NEAR (at48[1].b1, -2.0, 1.0e-12);
    EXPECT_NEAR (at48[1].a1, -1.99004745483398, 1.0e-12);

    // A full-scale 997 Hz sine on one channel reads -3.01 LUFS at every rate.
    for (const double rate : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<float> samples ((size_t) (rate * 3.0));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = sine (997.0, (double) i / rate, 1.0);
        LoudnessMeter meter (1, rate);
        const float* pointers[] { samples.data() };
        meter.add (pointers, (int) samples.size());
        EXPECT_NEAR (meter.integratedLufs(), -3.01, 0.01);
    }
}
} // namespace
