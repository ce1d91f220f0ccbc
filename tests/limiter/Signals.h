/*
 * Builds reproducible buffers for the limiter tests. The random generators seed their own
 * juce::Random on each call, so equal arguments give equal samples and no state is shared. The
 * number and order of the random draws is therefore part of the material: changing either changes
 * what a seed produces.
 */
#pragma once

#include "LibEbur128.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace velt::test
{

/** Test material: reproducible noise, bursts and impulses at chosen levels. */
struct Signals
{
    static juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, int seed)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        juce::Random random (seed);

        // Channel 0 is filled before channel 1 draws anything, so the channels differ and the
        // length also decides what channel 1 gets.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

        return buffer;
    }

    /** Noise whose level jumps between quiet and very loud every few milliseconds, with single
        full-scale spikes: the material that exposes a limiter's overshoot. */
    static juce::AudioBuffer<float> adversarial (int channels, int samples, float maxAmplitude, int seed)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        juce::Random random (seed);
        float level = 0.1f;

        for (int i = 0; i < samples; ++i)
        {
            // On average once in 200 samples, about 4 ms at 48 kHz.
            if (random.nextInt (200) == 0)
                level = maxAmplitude * random.nextFloat();

            // Drawn once per sample, so a spike hits the channels together, each with its own
            // sign.
            const bool spike = random.nextInt (500) == 0;

            for (int c = 0; c < channels; ++c)
            {
                const float sign = random.nextBool() ? 1.0f : -1.0f;
                const float value = spike ? sign * maxAmplitude : level * (random.nextFloat() * 2.0f - 1.0f);
                buffer.setSample (c, i, value);
            }
        }

        return buffer;
    }

    static juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        // The phase comes from the index, not from a running sum, so rounding errors do not build
        // up.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));

        return buffer;
    }

    static float maxAbs (const juce::AudioBuffer<float>& buffer) { return samplePeakOf (buffer); }
};

} // namespace velt::test
