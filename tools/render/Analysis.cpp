#include "Analysis.h"

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace velt::render
{

namespace
{
double toDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}

float peakOfWindow (const juce::AudioBuffer<float>& audio, int start, int length)
{
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = std::max (peak, audio.getMagnitude (c, start, length));
    return peak;
}
} // namespace

Levels Levels::measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    Levels levels;
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();

    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
        ebur128_init ((unsigned) channels, (unsigned long) sampleRate,
                      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });

    if (state == nullptr || channels == 0)
        return levels;

    // libebur128 takes interleaved frames; hand them over in pieces.
    constexpr int piece = 4096;
    std::vector<float> interleaved ((size_t) piece * (size_t) channels);

    for (int start = 0; start < frames; start += piece)
    {
        const int n = std::min (piece, frames - start);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = audio.getSample (c, start + i);

        ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) n);
    }

    double samplePeak = 0.0, truePeak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double value = 0.0;
        if (ebur128_sample_peak (state.get(), (unsigned) c, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value);
        if (ebur128_true_peak (state.get(), (unsigned) c, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);
    }

    levels.samplePeakDb = toDb (samplePeak);
    levels.truePeakDb = toDb (truePeak);

    double value = 0.0;
    if (ebur128_loudness_global (state.get(), &value) == EBUR128_SUCCESS)
        levels.integratedLufs = value;
    if (ebur128_loudness_range (state.get(), &value) == EBUR128_SUCCESS)
        levels.loudnessRangeLu = value;

    return levels;
}

Envelopes Envelopes::measure (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                              double sampleRate, float inputGainDb)
{
    Envelopes envelopes;
    const int window = std::max (1, (int) std::round (sampleRate * envelopes.windowSeconds));
    const int frames = std::min (input.getNumSamples(), output.getNumSamples());

    for (int start = 0; start < frames; start += window)
    {
        const int n = std::min (window, frames - start);
        const auto inDb = (float) std::max ((double) floorDb, toDb (peakOfWindow (input, start, n)));
        const auto outDb = (float) std::max ((double) floorDb, toDb (peakOfWindow (output, start, n)));
        const float raisedDb = inDb + inputGainDb;
        const float reduction = raisedDb > quietDb ? std::min (0.0f, outDb - raisedDb) : 0.0f;

        envelopes.inputDb.push_back (inDb);
        envelopes.outputDb.push_back (outDb);
        envelopes.gainReductionDb.push_back (reduction);
        envelopes.largestReductionDb = std::min (envelopes.largestReductionDb, reduction);
    }

    return envelopes;
}

} // namespace velt::render
