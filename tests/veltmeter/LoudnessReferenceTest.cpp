// The meter's figures against libebur128's on test signals in the manner of EBU Tech 3341 and 3342,
// at three rates, mono and stereo, fed in host blocks of 1, 64 and 4096 samples.
#include "MeterSignals.h"
#include "Processor.h"

#include "LibEbur128.h"
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velt::plugins::veltmeter::Processor;
namespace meter = velt::test::meter;

namespace
{
struct Signal
{
    const char* name;
    double seconds;
    /** The range of material with pauses depends on how often the 3 s windows are taken: every
        100 ms here, as EBU Tech 3342 asks, every second in libebur128. */
    bool rangeComparable;
    meter::Sample sample;
};

/** Plays the parts one after the other, each for its number of seconds. */
meter::Sample sequence (std::vector<std::pair<double, meter::Sample>> parts)
{
    return [parts] (int c, double t)
    {
        for (const auto& [seconds, part] : parts)
        {
            if (t < seconds)
                return part ? part (c, t) : 0.0f;
            t -= seconds;
        }
        return 0.0f;
    };
}

/** The second channel a little quieter than the first, so the channels' sum is no mere double. */
meter::Sample unequal (meter::Sample sample)
{
    return [sample] (int c, double t) { return (c == 0 ? 1.0f : 0.7f) * sample (c, t); };
}

const Signal signals[] {
    { "sine 1 kHz at -23 dBFS", 6.0, true, meter::sine (1000.0, -23.0) },
    { "level steps of 10 dB", 18.0, true,
      unequal (sequence ({ { 6.0, meter::sine (1000.0, -20.0) }, { 6.0, meter::sine (1000.0, -30.0) }, { 6.0, meter::sine (1000.0, -20.0) } })) },
    { "gated pause and a part the relative gate drops", 11.0, false,
      sequence ({ { 3.0, meter::sine (1000.0, -23.0) }, { 3.0, nullptr }, { 2.0, meter::sine (1000.0, -36.0) }, { 3.0, meter::sine (1000.0, -23.0) } }) },
    { "a quarter of the rate, 45 degrees off its crests, at -6 dBFS", 2.0, true, nullptr },
};

/** The figures at one moment; a true peak in dBTP. */
struct Figures
{
    double momentary, shortTerm, integrated, range, truePeak;
};

double toDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}

/** Compares two loudness values. Below the absolute gate (-70 LUFS) both read as silence: the
    meter's filters come to rest in silence, libebur128's decay into tiny numbers. */
void expectClose (double actual, double expected, double tolerance, const char* what, double seconds)
{
    if (! (expected > -70.0))
        EXPECT_FALSE (actual > -70.0) << what << " at " << seconds << " s: " << actual << ", libebur128 " << expected;
    else
        EXPECT_NEAR (actual, expected, tolerance) << what << " at " << seconds << " s";
}

using Case = std::tuple<int, double, int>;

class MeterAgainstLibebur128 : public testing::TestWithParam<Case>
{
};

TEST_P (MeterAgainstLibebur128, EveryFigureAtEverySecondInBlocksOf1And64And4096)
{
    const auto [index, rate, channels] = GetParam();
    const auto& signal = signals[index];
    const auto sample = signal.sample ? signal.sample : meter::sine (rate / 4.0, -6.0, juce::MathConstants<double>::pi / 4.0);
    const auto input = meter::render (sample, channels, rate, signal.seconds);
    const int second = (int) std::lround (rate);
    const int checks = input.getNumSamples() / second;

    // libebur128 over the same samples, read at every whole second.
    std::vector<Figures> expected;
    {
        auto* reference = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved ((size_t) (second * channels));

        for (int k = 0; k < checks; ++k)
        {
            for (int i = 0; i < second; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved[(size_t) (i * channels + c)] = input.getSample (c, k * second + i);
            ebur128_add_frames_float (reference, interleaved.data(), (size_t) second);

            Figures f {};
            ebur128_loudness_momentary (reference, &f.momentary);
            ebur128_loudness_shortterm (reference, &f.shortTerm);
            ebur128_loudness_global (reference, &f.integrated);
            ebur128_loudness_range (reference, &f.range);
            f.truePeak = toDb (velt::test::largestTruePeak (reference, channels));
            expected.push_back (f);
        }
        ebur128_destroy (&reference);
    }

    for (const int block : { 1, 64, 4096 })
    {
        SCOPED_TRACE (testing::Message() << signal.name << ", blocks of " << block);
        Processor processor;
        meter::prepare (processor, channels, rate, 4096);
        auto buffer = input;
        const auto& tap = processor.loudnessTap;

        for (int k = 0; k < checks; ++k)
        {
            meter::run (processor, buffer, block, k * second, second);
            const auto& e = expected[(size_t) k];
            const double at = k + 1.0;
            expectClose (tap.momentaryLufs.load(), e.momentary, 0.05, "momentary", at);
            expectClose (tap.shortTermLufs.load(), e.shortTerm, 0.05, "short-term", at);
            expectClose (tap.integratedLufs.load(), e.integrated, 0.05, "integrated", at);
            // While the windows over a change of level are a large part of all, the range
            // depends on how often windows are taken; at the end the plateaus decide it.
            // libebur128 gives 0 where there is no range yet; the feed says "not measured".
            if (at < 3.1)
            {
                EXPECT_FALSE (velt::core::LoudnessTap::isMeasured (tap.rangeLu.load())) << "range at " << at << " s";
            }
            else if (signal.rangeComparable && k == checks - 1)
            {
                EXPECT_NEAR (tap.rangeLu.load(), e.range, 0.05) << "range at " << at << " s";
            }
            expectClose (tap.truePeakMaxDb.load(), e.truePeak, 0.1, "true peak", at);
        }
    }
}

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    const auto& [index, rate, channels] = info.param;
    return "Signal" + std::to_string (index) + "At" + std::to_string ((int) rate) + (channels == 1 ? "Mono" : "Stereo");
}

INSTANTIATE_TEST_SUITE_P (TestSignals, MeterAgainstLibebur128,
                          testing::Combine (testing::Range (0, (int) std::size (signals)), testing::Values (44100.0, 48000.0, 96000.0),
                                            testing::Values (1, 2)),
                          caseName);
} // namespace
