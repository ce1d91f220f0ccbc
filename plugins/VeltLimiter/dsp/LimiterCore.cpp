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
    lookahead = lookaheadSamples (newSampleRate, lookaheadMs);
    windowLength = lookahead;
    boxLength = std::max (1, lookahead / 2);
    detectorDelay = 0;
    const auto windowSpan = static_cast<size_t> (lookahead - 1 + chunkSize);
    windowValues.assign (windowSpan, 0.0f);
    windowScratch.assign (windowSpan, 0.0f);

    // A detector's delay only ever shortens the window and the averages.
    const auto boxCapacity = static_cast<size_t> (boxLength);
    box1.assign (boxCapacity, 0.0f);
    box2.assign (boxCapacity, 0.0f);
    line1.assign (boxCapacity + chunkSize, 0.0f);
    line2.assign (boxCapacity + chunkSize, 0.0f);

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
    const int earlier = windowLength - 1;
    float* const x = windowValues.data();

    Kernels::windowMaximum (x, windowScratch.data(), peakOver, n, windowLength);
    std::memmove (x, x + n, sizeof (float) * static_cast<size_t> (earlier));
    sampleCounter += n;
}

namespace
{
/** Lays the first `length` values of a ring out in order, oldest first, from its next slot on. */
void ringToLine (const std::vector<float>& ring, int length, int next, float* line) noexcept
{
    const auto split = static_cast<std::ptrdiff_t> (next);
    const auto end = ring.begin() + length;
    std::copy (ring.begin() + split, end, line);
    std::copy (ring.begin(), ring.begin() + split, line + (static_cast<std::ptrdiff_t> (length) - split));
}
} // namespace

template <bool exact>
float LimiterCore::computeGains (const float* peakOverDb, float* gain, int n) noexcept
{
    const double invBox = 1.0 / static_cast<double> (boxLength);
    float* const first = line1.data();
    float* const second = line2.data();

    ringToLine (box1, boxLength, box1Index, first);
    ringToLine (box2, boxLength, box2Index, second);

    Kernels::AverageLine average1 { first, boxLength, box1Sum, invBox };
    Kernels::AverageLine average2 { second, boxLength, box2Sum, invBox };
    Kernels::envelopeAndAverage (peakOverDb, n, releaseCoef, envelopeDb, average1, second + boxLength);
    float blockMin;

    if constexpr (exact)
    {
        Kernels::Exact::negatedAverage (average2, n, gain);
        blockMin = Kernels::Exact::dbToGain (gain, n);
    }
    else
    {
        Kernels::negatedAverage (average2, n, gain);
        blockMin = Kernels::dbToGain (gain, n);
    }

    box1Sum = average1.sum;
    box2Sum = average2.sum;

    // The newest B values of each line are the rings' next contents, oldest first.
    std::copy (first + n, first + n + boxLength, box1.begin());
    std::copy (second + n, second + n + boxLength, box2.begin());
    box1Index = box2Index = 0;
    return blockMin;
}

void LimiterCore::process (juce::AudioBuffer<float>& block) noexcept
{
    processChunks<false> (block, nullptr);
}

void LimiterCore::processDetected (juce::AudioBuffer<float>& block, const float* levels) noexcept
{
    processChunks<true> (block, levels);
}

int LimiterCore::lookaheadSamples (double sampleRate, float lookaheadMs) noexcept
{
    return std::max (1, static_cast<int> (std::round (static_cast<double> (lookaheadMs) * sampleRate * 0.001)));
}

bool LimiterCore::fitsDetectorDelay (int lookaheadSamples, int delay) noexcept
{
    return lookaheadSamples - delay - detectorMargin >= 2;
}

void LimiterCore::setDetectorDelay (int delay) noexcept
{
    delay = fitsDetectorDelay (lookahead, delay) ? std::max (0, delay) : 0;

    if (delay == detectorDelay)
        return;

    // A level that enters the window `delay` samples after its sample has lookahead - delay
    // samples left before the sample leaves. Reduction is full from the window's first sample
    // after the averages' span (2 B - 1) and for as long as the window holds the level.
    const int newWindow = delay == 0 ? lookahead : lookahead - delay + detectorMargin + 1;
    const int newBox = delay == 0 ? std::max (1, lookahead / 2) : (lookahead - delay - detectorMargin + 2) / 2;

    // The window keeps its newest reductions; places it had no value for take its largest.
    float* const x = windowValues.data();
    const int oldEarlier = windowLength - 1, newEarlier = newWindow - 1;

    if (newEarlier <= oldEarlier)
    {
        std::memmove (x, x + (oldEarlier - newEarlier), sizeof (float) * static_cast<size_t> (newEarlier));
    }
    else
    {
        const int added = newEarlier - oldEarlier;
        const float largest = oldEarlier > 0 ? *std::max_element (x, x + oldEarlier) : 0.0f;
        std::memmove (x + added, x, sizeof (float) * static_cast<size_t> (oldEarlier));
        std::fill (x, x + added, largest);
    }

    // The averages start level at the values they stand at, so the gain goes on from where it is.
    const auto relayBox = [newBox] (std::vector<float>& box, double& sum, int& index, int oldLength)
    {
        const auto value = static_cast<float> (sum / static_cast<double> (oldLength));
        std::fill (box.begin(), box.begin() + newBox, value);
        sum = static_cast<double> (value) * newBox;
        index = 0;
    };
    relayBox (box1, box1Sum, box1Index, boxLength);
    relayBox (box2, box2Sum, box2Index, boxLength);

    windowLength = newWindow;
    boxLength = newBox;
    detectorDelay = delay;
}

void LimiterCore::enterLevels (const float* levels, int n) noexcept
{
    const int earlier = windowLength - 1;
    n = std::min (n, earlier);

    if (n <= 0)
        return;

    float* const x = windowValues.data();
    std::memmove (x, x + n, sizeof (float) * static_cast<size_t> (earlier - n));
    Kernels::Exact::overDb (levels, levels, x + (earlier - n), n, thresholdDb, detectorFloorDb, detectorFloorGain);
}

template <bool detected>
void LimiterCore::processChunks (juce::AudioBuffer<float>& block, const float* levels) noexcept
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

        float* const newest = windowValues.data() + (windowLength - 1);

        if constexpr (detected)
            Kernels::Exact::overDb (levels + start, levels + start, newest, n, threshold, detectorFloorDb, detectorFloorGain);
        else
            Kernels::overDb (a, b, newest, n, threshold, detectorFloorDb, detectorFloorGain);

        slidingMaximum (level, n);
        blockMin = std::min (blockMin, computeGains<detected> (level, gain, n));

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
            if constexpr (detected)
                Kernels::Exact::gainAndClipBackwards (ahead, behind, channels, gain + lookahead, n - lookahead, clipCeiling, clipBlend);
            else
                Kernels::gainAndClipBackwards (ahead, behind, channels, gain + lookahead, n - lookahead, clipCeiling, clipBlend);
        }

        const float* const fromRing[2] = { delayed[0], delayed[1] };

        if constexpr (detected)
            Kernels::Exact::gainAndClip (out, fromRing, channels, gain, fromRings, clipCeiling, clipBlend);
        else
            Kernels::gainAndClip (out, fromRing, channels, gain, fromRings, clipCeiling, clipBlend);
    }

    blockMinGainDb = blockMin;
}

} // namespace velt::plugins::veltlimiter
