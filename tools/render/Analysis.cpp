#include "Analysis.h"

#include <ebur128.h>

#include <cmath>

namespace velt::render
{

namespace
{
double toDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}

float flooredDb (float gain)
{
    return (float) std::max ((double) Envelopes::floorDb, toDb (gain));
}

constexpr int interleavePiece = 4096;
} // namespace

struct LevelMeter::State
{
    explicit State (ebur128_state* s) : ebur (s) {}
    ~State() { ebur128_destroy (&ebur); }

    ebur128_state* ebur;
};

LevelMeter::LevelMeter (int channels, double sampleRate, int figures) : numChannels (channels)
{
    int mode = EBUR128_MODE_HISTOGRAM;
    if ((figures & loudness) != 0)
        mode |= EBUR128_MODE_I;
    if ((figures & loudnessRange) != 0)
        mode |= EBUR128_MODE_LRA;
    if ((figures & peaks) != 0)
        mode |= EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;

    if (channels > 0)
        if (auto* ebur = ebur128_init ((unsigned) channels, (unsigned long) sampleRate, mode))
            state = std::make_unique<State> (ebur);

    interleaved.resize ((size_t) interleavePiece * (size_t) std::max (1, channels));
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::add (const float* const* channels, int frames)
{
    if (state == nullptr)
        return;

    // libebur128 takes interleaved frames.
    for (int start = 0; start < frames; start += interleavePiece)
    {
        const int n = std::min (interleavePiece, frames - start);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* source = channels[c] + start;
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * numChannels + c)] = source[i];
        }

        ebur128_add_frames_float (state->ebur, interleaved.data(), (size_t) n);
    }
}

Levels LevelMeter::levels() const
{
    Levels levels;
    if (state == nullptr)
        return levels;

    auto* s = state->ebur;
    double samplePeak = 0.0, truePeak = 0.0, value = 0.0;
    bool hasPeaks = false;

    for (int c = 0; c < numChannels; ++c)
    {
        if (ebur128_sample_peak (s, (unsigned) c, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value), hasPeaks = true;
        if (ebur128_true_peak (s, (unsigned) c, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);
    }

    if (hasPeaks)
    {
        levels.samplePeakDb = toDb (samplePeak);
        levels.truePeakDb = toDb (truePeak);
    }

    if (ebur128_loudness_global (s, &value) == EBUR128_SUCCESS)
        levels.integratedLufs = value;
    if (ebur128_loudness_range (s, &value) == EBUR128_SUCCESS)
        levels.loudnessRangeLu = value;

    return levels;
}

EnvelopeRecorder::EnvelopeRecorder (double sampleRate, juce::int64 frames, float inputGainDb)
    : windowLength (std::max (1, (int) std::round (sampleRate * Envelopes::measuringWindowSeconds))),
      gainDb (inputGainDb)
{
    const auto windows = frames / windowLength + 1;
    windowsPerKept = (int) std::max ((juce::int64) 1, (windows + Envelopes::maxWindows - 1) / Envelopes::maxWindows);
    result.windowSeconds = windowLength * windowsPerKept / sampleRate;
    input.length = output.length = windowLength;
}

int EnvelopeRecorder::Window::take (const float* const* channels, int numChannels, int offset, int frames)
{
    const int n = std::min (length - filled, frames - offset);
    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, juce::FloatVectorOperations::findMaximum (channels[c] + offset, n) );
    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, -juce::FloatVectorOperations::findMinimum (channels[c] + offset, n));
    filled += n;
    return n;
}

void EnvelopeRecorder::addInput (const float* const* channels, int numChannels, int frames)
{
    for (int offset = 0; offset < frames;)
    {
        offset += input.take (channels, numChannels, offset, frames);
        if (input.filled == input.length)
        {
            pendingInputDb.push_back (flooredDb (input.peak));
            input = Window { windowLength };
        }
    }
}

void EnvelopeRecorder::addOutput (const float* const* channels, int numChannels, int frames)
{
    for (int offset = 0; offset < frames;)
    {
        offset += output.take (channels, numChannels, offset, frames);
        if (output.filled == output.length)
            pairWindows();
    }
}

void EnvelopeRecorder::pairWindows()
{
    float inDb = flooredDb (input.peak);

    if (! pendingInputDb.empty())
    {
        inDb = pendingInputDb.front();
        pendingInputDb.pop_front();
    }

    const float outDb = flooredDb (output.peak);
    const float raisedDb = inDb + gainDb;
    keep (inDb, outDb, raisedDb > Envelopes::quietDb ? std::min (0.0f, outDb - raisedDb) : 0.0f);
    output = Window { windowLength };
}

void EnvelopeRecorder::finish()
{
    // The last window of a file is usually short.
    if (output.filled > 0)
        pairWindows();

    if (keptCount > 0)
        windowsPerKept = keptCount, keep (keptIn, keptOut, keptReduction);
}

void EnvelopeRecorder::keep (float inDb, float outDb, float reductionDb)
{
    result.largestReductionDb = std::min (result.largestReductionDb, reductionDb);

    keptIn = keptCount == 0 ? inDb : std::max (keptIn, inDb);
    keptOut = keptCount == 0 ? outDb : std::max (keptOut, outDb);
    keptReduction = keptCount == 0 ? reductionDb : std::min (keptReduction, reductionDb);

    if (++keptCount >= windowsPerKept)
    {
        result.inputDb.push_back (keptIn);
        result.outputDb.push_back (keptOut);
        result.gainReductionDb.push_back (keptReduction);
        keptCount = 0;
    }
}

} // namespace velt::render
