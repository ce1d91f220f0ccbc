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

/** Writes the signal's next samples into both channels of a buffer. */
class LoudDrums
{
public:
    explicit LoudDrums (float level = 1.4f) : peak (level) {}

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++n)
        {
            const float beat = std::exp (-(float) (n % 24000) / 2500.0f);
            const float value = peak * beat * std::sin ((float) n * 0.01f) + 0.3f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, value);
            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, 0.9f * value);
        }
    }

private:
    float peak;
    juce::Random random { 5 };
    long n = 0;
};

/** Plays LoudDrums (of a peak level, 1.4 unless given) through a processor on a thread of its own,
    in real time (48 kHz, blocks of 512), as a host's audio thread does; keeps the thread's CPU
    time. */
class RealTimePlayer
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    explicit RealTimePlayer (juce::AudioProcessor& p, float level = 1.4f) : processor (p), peak (level), thread ([this] { run(); }) {}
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
        LoudDrums drums (peak);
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
    const float peak;
    std::atomic<bool> running { true };
    std::atomic<double> cpu { 0.0 };
    std::thread thread;
};

} // namespace velt::host
