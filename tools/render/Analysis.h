#pragma once

#include "core/measure/LoudnessMeter.h"
#include "core/measure/TruePeakMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <deque>
#include <optional>
#include <vector>

namespace velt::render
{

using core::LoudnessMeter;
using core::TruePeakMeter;

/** Level figures of one signal (ITU-R BS.1770-4, EBU R128). */
struct Levels
{
    double samplePeakDb = -std::numeric_limits<double>::infinity();
    double truePeakDb = -std::numeric_limits<double>::infinity();
    double integratedLufs = -std::numeric_limits<double>::infinity();
    double loudnessRangeLu = -std::numeric_limits<double>::infinity(); ///< -inf: too short for a range
};

/** Measures Levels block by block in constant memory: loudness with the LoudnessMeter, peaks
    with the TruePeakMeter. */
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

    void add (const float* const* channels, int frames);

    /** a.add (aChannels, frames) and b.add (bChannels, frames), their loudness filters side by side. */
    static void addTogether (LevelMeter& a, const float* const* aChannels, LevelMeter& b, const float* const* bChannels,
                             int frames);

    int getNumChannels() const { return numChannels; }
    Levels levels() const;

private:
    std::optional<LoudnessMeter> loudnessMeter;
    std::optional<TruePeakMeter> peakMeter;
    int numChannels;
    bool withRange;
};

class EnvelopeRecorder;

/** Measures a render's input and output on a thread of its own, so that a render reads, processes
    and writes on one core while it measures on the other. Both streams are copied into a small
    ring of large slots, so that the two threads meet a few times a second; adding waits while the
    ring is full. */
class MeasuringThread final
{
public:
    /** `input` and `envelopes` may be null. Blocks added are at most `maxFrames` long. */
    MeasuringThread (int channels, int maxFrames, LevelMeter* input, LevelMeter& output, EnvelopeRecorder* envelopes);
    ~MeasuringThread();

    void addInput (const float* const* channels, int frames);
    void addOutput (const float* const* channels, int frames);

    /** Returns once everything added has been measured. */
    void finish();

private:
    struct Stream
    {
        std::vector<float> samples;     ///< channel after channel, `capacity` frames each
        int frames = 0;
    };

    struct Slot
    {
        Stream input, output;
    };

    void append (Stream Slot::*stream, const float* const* channels, int frames);
    void publish();
    void run();
    void measure (Slot& slot);

    static constexpr size_t ringSize = 4;
    const int numChannels, capacity;
    LevelMeter* inputMeter;
    LevelMeter& outputMeter;
    EnvelopeRecorder* envelopeRecorder;
    std::array<Slot, ringSize> slots;
    size_t written = 0, measured = 0;   ///< slots handed over and slots measured
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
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
