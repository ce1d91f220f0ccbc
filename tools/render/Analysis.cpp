#include "Analysis.h"

#include <cmath>
#include <cstring>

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

} // namespace

LevelMeter::LevelMeter (int channels, double sampleRate, int figures)
    : numChannels (channels), withRange ((figures & loudnessRange) != 0)
{
    if ((figures & peaks) != 0 && channels > 0)
        peakMeter.emplace (channels);
    if ((figures & (loudness | loudnessRange)) != 0 && channels > 0)
        loudnessMeter.emplace (channels, sampleRate, withRange);
}

void LevelMeter::add (const float* const* channels, int frames)
{
    if (peakMeter)
        peakMeter->add (channels, frames);
    if (loudnessMeter)
        loudnessMeter->add (channels, frames);
}

void LevelMeter::addTogether (LevelMeter& a, const float* const* aChannels, LevelMeter& b,
                              const float* const* bChannels, int frames)
{
    if (! a.loudnessMeter || ! b.loudnessMeter)
    {
        a.add (aChannels, frames);
        b.add (bChannels, frames);
        return;
    }

    for (auto [meter, channels] : { std::pair { &a, aChannels }, std::pair { &b, bChannels } })
        if (meter->peakMeter)
            meter->peakMeter->add (channels, frames);

    LoudnessMeter::addTogether (*a.loudnessMeter, aChannels, *b.loudnessMeter, bChannels, frames);
}

Levels LevelMeter::levels() const
{
    Levels levels;

    if (peakMeter)
    {
        levels.samplePeakDb = toDb (peakMeter->samplePeak());
        levels.truePeakDb = toDb (peakMeter->truePeak());
    }

    if (loudnessMeter)
    {
        levels.integratedLufs = loudnessMeter->integratedLufs();
        if (withRange)
            levels.loudnessRangeLu = loudnessMeter->loudnessRangeLu();
    }

    return levels;
}

MeasuringThread::MeasuringThread (int channels, int maxFrames, LevelMeter* input, LevelMeter& output,
                                  EnvelopeRecorder* envelopes)
    : numChannels (channels),
      capacity (std::max (maxFrames, 16384)),
      inputMeter (input),
      outputMeter (output),
      envelopeRecorder (envelopes)
{
    for (auto& slot : slots)
        for (auto* stream : { &slot.input, &slot.output })
            stream->samples.resize ((size_t) numChannels * (size_t) capacity);

    thread = std::thread ([this] { run(); });
}

MeasuringThread::~MeasuringThread()
{
    {
        const std::scoped_lock guard (lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void MeasuringThread::addInput (const float* const* channels, int frames)
{
    if (inputMeter != nullptr || envelopeRecorder != nullptr)
        append (&Slot::input, channels, frames);
}

void MeasuringThread::addOutput (const float* const* channels, int frames)
{
    append (&Slot::output, channels, frames);
}

void MeasuringThread::append (Stream Slot::*stream, const float* const* channels, int frames)
{
    // The slot at `written` is this thread's until `written` moves past it.
    if ((slots[written % ringSize].*stream).frames + frames > capacity)
        publish();

    auto& target = slots[written % ringSize].*stream;
    for (int c = 0; c < numChannels; ++c)
        std::copy (channels[c], channels[c] + frames, target.samples.begin() + (ptrdiff_t) c * capacity + target.frames);
    target.frames += frames;
}

void MeasuringThread::publish()
{
    std::unique_lock guard (lock);
    ++written;
    changed.notify_all();
    changed.wait (guard, [this] { return written - measured < ringSize; });
}

void MeasuringThread::finish()
{
    const auto& current = slots[written % ringSize];
    if (current.input.frames > 0 || current.output.frames > 0)
        publish();

    std::unique_lock guard (lock);
    changed.wait (guard, [this] { return measured == written; });
}

void MeasuringThread::measure (Slot& slot)
{
    std::vector<const float*> in ((size_t) numChannels), out ((size_t) numChannels);
    const auto at = [this] (std::vector<const float*>& into, const Stream& stream, int start)
    {
        for (int c = 0; c < numChannels; ++c)
            into[(size_t) c] = stream.samples.data() + (ptrdiff_t) c * capacity + start;
        return into.data();
    };

    // The meters take what both streams hold side by side, then each the rest of its own.
    const int together = inputMeter != nullptr ? std::min (slot.input.frames, slot.output.frames) : 0;
    if (together > 0)
        LevelMeter::addTogether (*inputMeter, at (in, slot.input, 0), outputMeter, at (out, slot.output, 0), together);
    if (inputMeter != nullptr && slot.input.frames > together)
        inputMeter->add (at (in, slot.input, together), slot.input.frames - together);
    if (slot.output.frames > together)
        outputMeter.add (at (out, slot.output, together), slot.output.frames - together);

    // All of the slot's input before its output: the input never falls behind the output that
    // way, which is all the envelopes ask.
    if (envelopeRecorder != nullptr)
    {
        if (slot.input.frames > 0)
            envelopeRecorder->addInput (at (in, slot.input, 0), numChannels, slot.input.frames);
        if (slot.output.frames > 0)
            envelopeRecorder->addOutput (at (out, slot.output, 0), numChannels, slot.output.frames);
    }

    slot.input.frames = slot.output.frames = 0;
}

void MeasuringThread::run()
{
    for (;;)
    {
        std::unique_lock guard (lock);
        changed.wait (guard, [this] { return stopping || measured < written; });
        if (measured == written)
            return;
        auto& slot = slots[measured % ringSize];
        guard.unlock();

        measure (slot);

        guard.lock();
        ++measured;
        changed.notify_all();
    }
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
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c] + offset, n);
        peak = std::max (peak, std::max (range.getEnd(), -range.getStart()));
    }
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
