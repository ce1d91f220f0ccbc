#pragma once

#include "Processor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

namespace velt::test::meter
{

using Sample = std::function<float (int channel, double seconds)>;

/** A sine of that frequency, amplitude (dBFS) and starting phase. */
inline Sample sine (double hz, double dbfs, double phase = 0.0)
{
    const double amplitude = std::pow (10.0, dbfs / 20.0);
    return [=] (int, double t) { return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t + phase)); };
}

inline juce::AudioBuffer<float> render (const Sample& sample, int channels, double rate, double seconds)
{
    juce::AudioBuffer<float> buffer (channels, (int) std::lround (rate * seconds));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, sample (c, i / rate));
    return buffer;
}

/** Runs a stretch of a buffer through the processor in host blocks of that size. */
inline void run (plugins::veltmeter::Processor& processor, juce::AudioBuffer<float>& buffer, int blockSize, int start = 0,
                 int length = -1)
{
    juce::MidiBuffer midi;
    const int end = length < 0 ? buffer.getNumSamples() : start + length;
    for (int at = start; at < end; at += blockSize)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), at, std::min (blockSize, end - at));
        processor.processBlock (view, midi);
    }
}

/** A processor with the buses set for that many channels, prepared. */
inline void prepare (plugins::veltmeter::Processor& processor, int channels, double rate, int announcedBlock)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setChannelLayoutOfBus (true, 0, set);
    processor.setChannelLayoutOfBus (false, 0, set);
    processor.prepareToPlay (rate, announcedBlock);
}

} // namespace velt::test::meter
