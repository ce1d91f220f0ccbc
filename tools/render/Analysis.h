#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace velt::render
{

/** Level figures of one signal, measured with libebur128 (ITU-R BS.1770-4, EBU R128). */
struct Levels
{
    double samplePeakDb = -std::numeric_limits<double>::infinity();
    double truePeakDb = -std::numeric_limits<double>::infinity();
    double integratedLufs = -std::numeric_limits<double>::infinity();
    double loudnessRangeLu = 0.0;

    static Levels measure (const juce::AudioBuffer<float>& audio, double sampleRate);
};

/** Peak envelopes of the aligned input and output in short windows, and the gain reduction they
    show: the output against the input raised by the input gain. */
struct Envelopes
{
    double windowSeconds = 0.01;
    std::vector<float> inputDb, outputDb, gainReductionDb;
    float largestReductionDb = 0.0f;

    static Envelopes measure (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                              double sampleRate, float inputGainDb);

    static constexpr float floorDb = -120.0f;
    /** Windows whose raised input stays below this level show no reduction. */
    static constexpr float quietDb = -60.0f;
};

} // namespace velt::render
