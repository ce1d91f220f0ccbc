#pragma once

// Loud, drum-like stereo audio for the programs that show or measure the editor at work: a decaying
// tone every half second at 48 kHz with noise under it, loud enough that the limiter works and
// every meter moves.
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <time.h>

namespace velt::host
{

/** Writes the signal's next samples into both channels of a buffer. With a swell, the drums' level
    rises and falls by that many dB over a 16-second cycle (for a loudness history with some life). */
class LoudDrums
{
public:
    explicit LoudDrums (float level = 1.4f, float swell = 0.0f) : peak (level), swellDb (swell) {}

    void fill (juce::AudioBuffer<float>& buffer)
    {
        const float level = swellDb == 0.0f ? peak
                                            : peak * juce::Decibels::decibelsToGain (swellDb * std::sin ((float) (n % swellPeriod) * juce::MathConstants<float>::twoPi / (float) swellPeriod));
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++n)
        {
            const float beat = std::exp (-(float) (n % 24000) / 2500.0f);
            const float value = level * beat * std::sin ((float) n * 0.01f) + 0.3f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, value);
            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, 0.9f * value);
        }
    }

private:
    static constexpr long swellPeriod = 16 * 48000;
    float peak, swellDb;
    juce::Random random { 5 };
    long n = 0;
};

/** Plays LoudDrums (of a peak level, 1.4 unless given, and a swell) through a processor on a thread of its own,
    in real time (48 kHz, blocks of 512), as a host's audio thread does; keeps the thread's CPU
    time. */
class RealTimePlayer
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    explicit RealTimePlayer (juce::AudioProcessor& p, float level = 1.4f, float swellDb = 0.0f)
        : processor (p), peak (level), swell (swellDb), thread ([this] { run(); })
    {
    }
    ~RealTimePlayer()
    {
        running = false;
        thread.join();
    }

    /** CPU time the audio thread has used so far, in seconds. */
    double cpuSeconds() const { return cpu.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        LoudDrums drums (peak, swell);
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * block / rate));

        while (running.load())
        {
            drums.fill (buffer);
            processor.processBlock (buffer, midi);

            timespec now {};
            ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
            cpu.store ((double) now.tv_sec + (double) now.tv_nsec * 1.0e-9);

            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& processor;
    const float peak, swell;
    std::atomic<bool> running { true };
    std::atomic<double> cpu { 0.0 };
    std::thread thread;
};

} // namespace velt::host
