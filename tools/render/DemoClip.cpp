#include "DemoClip.h"

#include <cmath>

namespace velt::render
{

namespace
{
constexpr double twoPi = 6.283185307179586;

/** A kick: a sine falling from 150 to 45 Hz with a fast decay and a click on top. */
float kick (double t)
{
    if (t < 0.0 || t > 0.4)
        return 0.0f;

    const double phase = twoPi * (45.0 * t + (150.0 - 45.0) * 0.03 * (1.0 - std::exp (-t / 0.03)));
    const double body = std::sin (phase) * std::exp (-t / 0.12);
    const double click = t < 0.002 ? 1.0 - t / 0.002 : 0.0;
    return (float) (0.95 * body + 0.35 * click);
}

/** Noise darkened by a one-pole low-pass: recorded drums have little energy near Nyquist. */
struct SoftNoise
{
    explicit SoftNoise (double smoothing) : amount (smoothing) {}

    juce::Random random { 174 };
    double state = 0.0;
    double amount;

    double next()
    {
        state += amount * ((random.nextFloat() * 2.0 - 1.0) - state);
        return state;
    }
};

/** A snare: noise with a short tone, decaying over 150 ms. */
float snare (double t, SoftNoise& noise)
{
    if (t < 0.0 || t > 0.25)
        return 0.0f;

    return (float) (std::exp (-t / 0.06) * (1.4 * noise.next() + 0.4 * std::sin (twoPi * 185.0 * t)));
}

float hat (double t, SoftNoise& noise)
{
    if (t < 0.0 || t > 0.05)
        return 0.0f;

    return (float) (0.35 * noise.next() * std::exp (-t / 0.012));
}
} // namespace

juce::AudioBuffer<float> DemoClip::make (double sampleRate, double seconds)
{
    const int length = (int) std::round (sampleRate * seconds);
    juce::AudioBuffer<float> clip (2, length);
    SoftNoise snareNoise { 0.25 }, hatNoise { 0.6 };

    constexpr double bpm = 174.0;
    const double step = 60.0 / bpm / 4.0; // a sixteenth note
    const int kicks[] = { 0, 10 };
    const int snares[] = { 4, 12 };
    const double bassNotes[] = { 43.65, 43.65, 51.91, 38.89 }; // F1 F1 G#1 D#1, one a bar

    for (int i = 0; i < length; ++i)
    {
        const double time = i / sampleRate;
        const auto stepIndex = (int) std::floor (time / step);
        const int inBar = stepIndex % 16;
        const int bar = stepIndex / 16;
        double left = 0.0, right = 0.0;

        // Each hit sounds from its step until it has decayed, so look back one bar.
        for (int back = 0; back < 16; ++back)
        {
            const int s = stepIndex - back;
            if (s < 0)
                break;
            const double since = time - s * step;
            const int position = s % 16;

            for (int k : kicks)
                if (position == k)
                {
                    const float value = kick (since);
                    left += value;
                    right += value;
                }

            for (int k : snares)
                if (position == k)
                {
                    const float value = snare (since, snareNoise);
                    left += 0.9 * value;
                    right += value;
                }

            if (position % 2 == 1)
            {
                const float value = hat (since, hatNoise);
                left += value * 0.6;
                right += value;
            }
        }

        // A growling sub bass under it all.
        const double frequency = bassNotes[bar % 4];
        const double bass = 0.35 * std::tanh (2.5 * std::sin (twoPi * frequency * time)) * (inBar < 14 ? 1.0 : 0.4);
        left += bass;
        right += bass;

        clip.setSample (0, i, (float) (0.55 * left));
        clip.setSample (1, i, (float) (0.55 * right));
    }

    // Peak-normalise to -1 dBFS.
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = std::max (peak, clip.getMagnitude (c, 0, length));
    if (peak > 0.0f)
        clip.applyGain (juce::Decibels::decibelsToGain (-1.0f) / peak);

    return clip;
}

} // namespace velt::render
