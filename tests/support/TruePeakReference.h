#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velt::test
{

/** The true peak of a signal as the test's own yardstick: the band-limited waveform rebuilt at 16
    points per sample interval by a long windowed sinc (128 taps per point, Blackman-Harris window,
    cut off at half the sample rate: within 1e-5 of ideal reconstruction up to 0.47 of the rate), in
    double precision, and its largest magnitude over all channels and points. Independent of the
    limiter's and the meter's filters, and much finer than both. */
class TruePeakReference
{
public:
    static constexpr int factor = 16;
    static constexpr int halfSpan = 64;

    static double linear (const juce::AudioBuffer<float>& buffer, int start = 0)
    {
        const auto& table = taps();
        const int n = buffer.getNumSamples();
        double peak = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer (c);
            std::vector<double> padded ((size_t) (n + 2 * halfSpan), 0.0);
            for (int i = 0; i < n; ++i)
                padded[(size_t) (i + halfSpan)] = x[i];

            for (int i = std::max (0, start); i < n; ++i)
            {
                peak = std::max (peak, std::abs ((double) x[i]));
                const double* window = padded.data() + i + 1; // samples i - halfSpan + 1 .. i + halfSpan

                for (int p = 1; p < factor; ++p)
                {
                    const double* h = table[(size_t) p].data();
                    double sum = 0.0;
                    for (int k = 0; k < 2 * halfSpan; ++k)
                        sum += window[k] * h[k];
                    peak = std::max (peak, std::abs (sum));
                }
            }
        }

        return peak;
    }

    static double dbtp (const juce::AudioBuffer<float>& buffer, int start = 0)
    {
        return 20.0 * std::log10 (std::max (linear (buffer, start), 1.0e-12));
    }

private:
    static const std::vector<std::vector<double>>& taps()
    {
        static const auto table = []
        {
            std::vector<std::vector<double>> phases ((size_t) factor);
            for (int p = 1; p < factor; ++p)
            {
                const double offset = (double) p / factor;
                auto& h = phases[(size_t) p];
                h.resize ((size_t) (2 * halfSpan));
                for (int k = 0; k < 2 * halfSpan; ++k)
                {
                    const double t = offset - (k - (halfSpan - 1)); // distance from the point to sample i + k - halfSpan + 1
                    const double sinc = std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
                    const double u = (t + halfSpan) / (2.0 * halfSpan); // 0..1 across the span
                    const double w = 0.35875 - 0.48829 * std::cos (2 * juce::MathConstants<double>::pi * u)
                                     + 0.14128 * std::cos (4 * juce::MathConstants<double>::pi * u)
                                     - 0.01168 * std::cos (6 * juce::MathConstants<double>::pi * u);
                    h[(size_t) k] = sinc * w;
                }
            }
            return phases;
        }();
        return table;
    }
};

} // namespace velt::test
