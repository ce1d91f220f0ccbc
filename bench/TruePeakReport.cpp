// The limiter's two true-peak modes side by side on the signals of its tests: for each, the output's
// largest true peak by libebur128 (BS.1770, 4x) and by a 16x reconstruction of the tests' own, its
// largest sample peak and its integrated loudness (libebur128). Prints a Markdown table; the figures
// in docs/performance.md come from it.
//
//   velt_true_peak_report [RATE] [DRIVE_DB] [CEILING_DB] [RELEASE_MS] [SIGNAL...]
#include "LibEbur128.h"
#include "LimiterSignals.h"
#include "TruePeakReference.h"

#include <cstdio>
#include <cstdlib>

using namespace velt::test::limiterSignals;

int main (int argc, char** argv)
{
    const double rate = argc > 1 ? std::atof (argv[1]) : 48000.0;
    const float drive = argc > 2 ? (float) std::atof (argv[2]) : 6.0f;
    const float ceiling = argc > 3 ? (float) std::atof (argv[3]) : -1.0f;
    const float release = argc > 4 ? (float) std::atof (argv[4]) : 100.0f;

    std::printf ("%g Hz, drive %g dB, ceiling %g dB, release %g ms; true peaks in dBTP, sample peaks in dBFS, loudness in LUFS\n\n", rate,
                 drive, ceiling, release);
    std::printf ("| signal | mode | true peak (libebur128) | true peak (16x) | sample peak | integrated |\n|---|---|---|---|---|---|\n");

    for (const auto& signal : signals())
    {
        bool chosen = argc <= 5;
        for (int a = 5; a < argc; ++a)
            chosen = chosen || juce::String (argv[a]) == signal.name;
        if (! chosen)
            continue;

        const auto input = signal.make (rate);

        for (const auto mode : { Mode::estimate, Mode::oversampled })
        {
            const auto output = render (input, { rate, drive, ceiling, release, mode });
            const auto figures = velt::test::ebur128Figures (output, rate);
            std::printf ("| %s | %s | %+.2f | %+.2f | %+.2f | %.2f |\n", signal.name, mode == Mode::estimate ? "Estimate" : "Oversampled",
                         figures.truePeakDb, velt::test::TruePeakReference::dbtp (output),
                         (double) juce::Decibels::gainToDecibels (velt::test::samplePeakOf (output), -200.0f), figures.lufs);
        }
    }

    return 0;
}
