#include "LimiterCore.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace velt::plugins::veltlimiter
{

namespace
{
const float detectorFloorGain = 1.0e-6f; // -120 dB
}

void LimiterCore::prepare (double newSampleRate, float lookaheadMs)
{
    sampleRate = newSampleRate;
    const int samples = static_cast<int> (std::round (static_cast<double> (lookaheadMs) * newSampleRate * 0.001));
    lookahead = std::max (1, samples);
    windowLength = lookahead;
    windowCapacity = lookahead + 1;
    windowValues.assign (static_cast<size_t> (windowCapacity), 0.0f);
    windowStamps.assign (static_cast<size_t> (windowCapacity), 0);

    const auto boxLength = static_cast<size_t> (std::max (1, lookahead / 2));
    box1.assign (boxLength, 0.0f);
    box2.assign (boxLength, 0.0f);

    for (auto& line : delayLines)
        line.assign (static_cast<size_t> (lookahead), 0.0f);

    clipBlend = 0.5f;
    reset();
}

void LimiterCore::reset()
{
    box1Sum = box2Sum = 0.0;
    sampleCounter = 0;
    windowHead = windowTail = 0;
    std::fill (box1.begin(), box1.end(), 0.0f);
    std::fill (box2.begin(), box2.end(), 0.0f);
    box1Index = box2Index = 0;

    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    delayIndex = 0;
    envelopeDb = 0.0f;
    blockMinGainDb = 0.0f;
}

float LimiterCore::releaseCoefficient (double releaseMs, double rate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (std::max (releaseMs, 1.0) * 0.001 * rate)));
}

float LimiterCore::softClip (float x, float ceiling, float blend) noexcept
{
    if (! (ceiling > 0.0f))
        return 0.0f;

    const float u = x / ceiling;
    const float hard = u < -1.0f ? -1.0f : std::min (u, 1.0f);
    const float y = ceiling * (blend * fastmath::tanh (u) + (1.0f - blend) * hard);

    // tanh rounds to exactly 1 in single precision for large arguments; the largest float below
    // the ceiling keeps the bound strict.
    const float limit = std::nextafter (ceiling, 0.0f);
    return std::clamp (y, -limit, limit);
}

float LimiterCore::computeGainsDb (const float* overDb, float* gainDb, int n) noexcept
{
    const int capacity = windowCapacity;
    const int boxLength = static_cast<int> (box1.size());
    const double invBox = 1.0 / static_cast<double> (boxLength);
    float* const values = windowValues.data();
    std::int64_t* const stamps = windowStamps.data();
    float* const ring1 = box1.data();
    float* const ring2 = box2.data();

    float blockMin = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float over = overDb[i];

        // Sliding maximum over the last L samples: a queue whose values fall from front to back.
        while (windowHead != windowTail)
        {
            const int back = windowTail == 0 ? capacity - 1 : windowTail - 1;

            if (values[back] > over)
                break;

            windowTail = back;
        }

        values[windowTail] = over;
        stamps[windowTail] = sampleCounter;
        windowTail = windowTail + 1 == capacity ? 0 : windowTail + 1;

        while (stamps[windowHead] <= sampleCounter - windowLength)
            windowHead = windowHead + 1 == capacity ? 0 : windowHead + 1;

        ++sampleCounter;
        const float peakOver = values[windowHead];

        envelopeDb = peakOver > envelopeDb ? peakOver : peakOver + (envelopeDb - peakOver) * releaseCoef;

        box1Sum += static_cast<double> (envelopeDb - ring1[box1Index]);
        ring1[box1Index] = envelopeDb;
        box1Index = box1Index + 1 == boxLength ? 0 : box1Index + 1;
        const auto avg1 = static_cast<float> (box1Sum * invBox);

        box2Sum += static_cast<double> (avg1 - ring2[box2Index]);
        ring2[box2Index] = avg1;
        box2Index = box2Index + 1 == boxLength ? 0 : box2Index + 1;
        const auto avg2 = static_cast<float> (box2Sum * invBox);

        gainDb[i] = -avg2;
        blockMin = std::min (blockMin, -avg2);
    }

    return blockMin;
}

void LimiterCore::delayChannel (int channel, const float* input, float* delayed, int n) noexcept
{
    float* const line = delayLines[static_cast<size_t> (channel)].data();
    int index = delayIndex;

    for (int i = 0; i < n; ++i)
    {
        delayed[i] = line[index];
        line[index] = input[i];
        index = index + 1 == lookahead ? 0 : index + 1;
    }
}

void LimiterCore::applyGainAndClip (float* out, const float* delayed, const float* gain, int n, float ceiling,
                                    float blend) noexcept
{
    if (! (ceiling > 0.0f))
    {
        std::fill (out, out + n, 0.0f);
        return;
    }

    const float invCeiling = 1.0f / ceiling;
    const float limit = std::nextafter (ceiling, 0.0f);
    const float hardShare = 1.0f - blend;

    for (int i = 0; i < n; ++i)
    {
        const float u = gain[i] * delayed[i] * invCeiling;
        const float hard = u < -1.0f ? -1.0f : (u > 1.0f ? 1.0f : u);
        const float y = ceiling * (blend * fastmath::tanh (u) + hardShare * hard);
        out[i] = y < -limit ? -limit : (y > limit ? limit : y);
    }
}

void LimiterCore::process (juce::AudioBuffer<float>& block) noexcept
{
    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    const bool stereo = numChannels >= 2;
    float* const channelA = block.getWritePointer (0);
    float* const channelB = stereo ? block.getWritePointer (1) : channelA;
    float blockMin = 0.0f;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        float* const a = channelA + start;
        float* const b = channelB + start;
        float* const level = scratchLevel.data();
        float* const gain = scratchGain.data();
        const float threshold = thresholdDb;

        for (int i = 0; i < n; ++i)
        {
            const float peak = std::max (std::abs (a[i]), std::abs (b[i]));
            const float over = fastmath::gainToDb (peak, detectorFloorDb, detectorFloorGain) - threshold;
            level[i] = over > 0.0f ? over : 0.0f;
        }

        blockMin = std::min (blockMin, computeGainsDb (level, gain, n));

        for (int i = 0; i < n; ++i)
            gain[i] = fastmath::dbToGain (gain[i]);

        delayChannel (0, a, scratchDelayed[0].data(), n);

        if (stereo)
            delayChannel (1, b, scratchDelayed[1].data(), n);

        delayIndex = static_cast<int> ((delayIndex + n) % lookahead);

        applyGainAndClip (a, scratchDelayed[0].data(), gain, n, clipCeiling, clipBlend);

        if (stereo)
            applyGainAndClip (b, scratchDelayed[1].data(), gain, n, clipCeiling, clipBlend);
    }

    blockMinGainDb = blockMin;
}

} // namespace velt::plugins::veltlimiter
