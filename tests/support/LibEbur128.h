#pragma once

#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velt::test
{

/** The largest true peak over the channels of a libebur128 state, linear. */
inline double largestTruePeak (ebur128_state* state, int channels)
{
    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double value = 0.0;
        ebur128_true_peak (state, (unsigned) c, &value);
        peak = std::max (peak, value);
    }
    return peak;
}

/** The largest sample magnitude over a buffer's channels. */
inline float samplePeakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    return peak;
}

/** What libebur128, the independent BS.1770 reference, measures of a buffer: integrated loudness
    and the largest true peak over its channels. */
struct Ebur128Figures
{
    double lufs = 0.0, truePeakDb = 0.0;
};

inline Ebur128Figures ebur128Figures (const juce::AudioBuffer<float>& audio, double rate)
{
    const int channels = audio.getNumChannels(), n = audio.getNumSamples();
    auto* state = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) (n * channels));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] = audio.getSample (c, i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) n);

    Ebur128Figures figures;
    ebur128_loudness_global (state, &figures.lufs);
    figures.truePeakDb = 20.0 * std::log10 (std::max (largestTruePeak (state, channels), 1.0e-12));
    ebur128_destroy (&state);
    return figures;
}

inline double ebur128TruePeakDb (const juce::AudioBuffer<float>& audio, double rate)
{
    return ebur128Figures (audio, rate).truePeakDb;
}

} // namespace velt::test
