#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <deque>
#include <memory>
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
};

/** Measures Levels block by block in constant memory (libebur128's histogram mode). */
class LevelMeter final
{
public:
    enum Figures
    {
        loudness = 1,
        loudnessRange = 2,
        peaks = 4,
        all = loudness | loudnessRange | peaks
    };

    LevelMeter (int channels, double sampleRate, int figures = all);
    ~LevelMeter();

    void add (const float* const* channels, int frames);
    Levels levels() const;

private:
    struct State;
    std::unique_ptr<State> state;
    int numChannels;
    std::vector<float> interleaved;
};

/** Peak envelopes of the aligned input and output in short windows, and the gain reduction they
    show: the output against the input raised by the input gain. */
struct Envelopes
{
    double windowSeconds = 0.01;
    std::vector<float> inputDb, outputDb, gainReductionDb;
    float largestReductionDb = 0.0f;

    static constexpr float floorDb = -120.0f;
    /** Windows whose raised input stays below this level show no reduction. */
    static constexpr float quietDb = -60.0f;
    /** Reduction is measured in windows this long; longer files keep coarser windows for the plot. */
    static constexpr double measuringWindowSeconds = 0.01;
    /** At most this many windows are kept, whatever the length. */
    static constexpr int maxWindows = 16384;
};

/** Builds Envelopes from the input and the aligned output as they stream past, keeping at most
    Envelopes::maxWindows windows. */
class EnvelopeRecorder final
{
public:
    EnvelopeRecorder (double sampleRate, juce::int64 frames, float inputGainDb);

    void addInput (const float* const* channels, int numChannels, int frames);
    void addOutput (const float* const* channels, int numChannels, int frames);

    /** Closes the last, usually shorter, window once the stream has ended. */
    void finish();

    const Envelopes& envelopes() const { return result; }

private:
    struct Window
    {
        int length = 0, filled = 0;
        float peak = 0.0f;

        /** Takes samples until the window is full; returns how many it took. */
        int take (const float* const* channels, int numChannels, int offset, int frames);
    };

    void pairWindows();
    void keep (float inDb, float outDb, float reductionDb);

    int windowLength;
    int windowsPerKept;
    float gainDb;
    Window input, output;
    std::deque<float> pendingInputDb;
    float keptIn = Envelopes::floorDb, keptOut = Envelopes::floorDb, keptReduction = 0.0f;
    int keptCount = 0;
    Envelopes result;
};

} // namespace velt::render
