#include "LimiterCore.h"

#include "FastMath.h"
#include "Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    const auto windowSpan = static_cast<size_t> (lookahead - 1 + chunkSize);
    windowValues.assign (windowSpan, 0.0f);
    windowScratch.assign (windowSpan, 0.0f);

    const auto boxLength = static_cast<size_t> (std::max (1, lookahead / 2));
    box1.assign (boxLength, 0.0f);
    box2.assign (boxLength, 0.0f);
    line1.assign (boxLength + chunkSize, 0.0f);
    line2.assign (boxLength + chunkSize, 0.0f);

    for (auto& line : delayLines)
        line.assign (static_cast<size_t> (lookahead), 0.0f);

    clipBlend = 0.5f;
    reset();
}

void LimiterCore::reset()
{
    box1Sum = box2Sum = 0.0;
    sampleCounter = 0;
    std::fill (windowValues.begin(), windowValues.end(), 0.0f);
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
    return fastmath::softClip (x, ceiling, blend);
}

void LimiterCore::slidingMaximum (float* peakOver, int n) noexcept
{
    // The reductions are never negative and the history starts at zero, so before the first L
    // samples the zeros standing in for earlier ones change nothing.
    const int earlier = lookahead - 1;
    float* const x = windowValues.data();

    Kernels::windowMaximum (x, windowScratch.data(), peakOver, n, lookahead);
    std::memmove (x, x + n, sizeof (float) * static_cast<size_t> (earlier));
    sampleCounter += n;
}

namespace
{
/** Lays a ring's values out in order, oldest first, from its next slot on. */
void ringToLine (const std::vector<float>& ring, int next, float* line) noexcept
{
    const auto split = static_cast<std::ptrdiff_t> (next);
    std::copy (ring.begin() + split, ring.end(), line);
    std::copy (ring.begin(), ring.begin() + split, line + (static_cast<std::ptrdiff_t> (ring.size()) - split));
}
} // namespace

float LimiterCore::computeGains (const float* peakOverDb, float* gain, int n) noexcept
{
    const int boxLength = static_cast<int> (box1.size());
    const double invBox = 1.0 / static_cast<double> (boxLength);
    float* const first = line1.data();
    float* const second = line2.data();

    ringToLine (box1, box1Index, first);
    ringToLine (box2, box2Index, second);

    Kernels::AverageLine average1 { first, boxLength, box1Sum, invBox };
    Kernels::AverageLine average2 { second, boxLength, box2Sum, invBox };
    Kernels::envelopeAndAverage (peakOverDb, n, releaseCoef, envelopeDb, average1, second + boxLength);
    Kernels::negatedAverage (average2, n, gain);
    box1Sum = average1.sum;
    box2Sum = average2.sum;

    const float blockMin = Kernels::dbToGain (gain, n);

    // The newest B values of each line are the rings' next contents, oldest first.
    std::copy (first + n, first + n + boxLength, box1.begin());
    std::copy (second + n, second + n + boxLength, box2.begin());
    box1Index = box2Index = 0;
    return blockMin;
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

        Kernels::overDb (a, b, windowValues.data() + (lookahead - 1), n, threshold, detectorFloorDb, detectorFloorGain);
        slidingMaximum (level, n);
        blockMin = std::min (blockMin, computeGains (level, gain, n));

        // Both channels share one delay position. The first L samples of the delayed signal come
        // from the rings; the rest is the chunk's own input, L samples back in the same buffer,
        // which the gains reach from the end down before anything overwrites it.
        const int channels = stereo ? 2 : 1;
        float* const out[2] = { a, b };
        float* const delayed[2] = { scratchDelayed[0].data(), scratchDelayed[1].data() };
        const int fromRings = std::min (n, lookahead);

        for (int c = 0; c < channels; ++c)
        {
            int position = delayIndex;
            float* const ring = delayLines[static_cast<size_t> (c)].data();
            Kernels::copyFromRing (ring, lookahead, delayIndex, delayed[c], fromRings);
            Kernels::delayInput (ring, lookahead, position, out[c], n);

            if (c + 1 == channels)
                delayIndex = position;
        }

        if (n > lookahead)
        {
            float* const ahead[2] = { a + lookahead, b + lookahead };
            const float* const behind[2] = { a, b };
            Kernels::gainAndClipBackwards (ahead, behind, channels, gain + lookahead, n - lookahead, clipCeiling,
                                           clipBlend);
        }

        const float* const fromRing[2] = { delayed[0], delayed[1] };
        Kernels::gainAndClip (out, fromRing, channels, gain, fromRings, clipCeiling, clipBlend);
    }

    blockMinGainDb = blockMin;
}

} // namespace velt::plugins::veltlimiter
