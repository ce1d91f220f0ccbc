#include "LimiterCore.h"

#include "FastMath.h"
#include "Kernels.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    windowForward.assign (windowSpan, 0.0f);
    windowBackward.assign (windowSpan, 0.0f);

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

void LimiterCore::slidingMaximum (float* values, int n) noexcept
{
    const int length = lookahead;
    const int earlier = length - 1;
    const int span = earlier + n;
    float* const x = windowValues.data();
    float* const forward = windowForward.data();
    float* const backward = windowBackward.data();

    // The reductions are never negative and the history starts at zero, so before the first L
    // samples the zeros standing in for earlier ones change nothing.
    std::copy (values, values + n, x + earlier);

    for (int runStart = 0; runStart < span; runStart += length)
    {
        const int runEnd = std::min (runStart + length, span);
        const int runLength = runEnd - runStart;

        // Both running maxima in one loop: two independent chains that overlap in time.
        float forwardMax = 0.0f, backwardMax = 0.0f;
        for (int k = 0; k < runLength; ++k)
        {
            const int f = runStart + k, b = runEnd - 1 - k;
            forward[f] = forwardMax = std::max (forwardMax, x[f]);
            backward[b] = backwardMax = std::max (backwardMax, x[b]);
        }
    }

    // The window ending at value j + L - 1 of x starts at j: it is the end of j's run and the
    // start of the next one (or exactly j's run when j starts one).
    for (int j = 0; j < n; ++j)
        values[j] = std::max (backward[j], forward[j + earlier]);

    std::copy (x + n, x + n + earlier, x);
    sampleCounter += n;
}

namespace
{
/** One of the moving averages: a ring of B values and their running sum in double precision. */
struct MovingAverage
{
    float* ring;
    int length;
    double invLength;
    double sum;
    int index;

    [[gnu::always_inline]] int next (int i) const noexcept { return i + 1 == length ? 0 : i + 1; }

    /** Pushes two values; returns the averages after the first and after the second. The two
        differences are added to the running sum together, which keeps one addition per pair on
        the sum's dependency chain. */
    [[gnu::always_inline]] std::pair<float, float> pushPair (float first, float second) noexcept
    {
        // With a ring of one, both land in the same slot: read each old value just before writing.
        const int i1 = index, i2 = next (index);
        const auto d1 = static_cast<double> (first - ring[i1]);
        ring[i1] = first;
        const auto d2 = static_cast<double> (second - ring[i2]);
        ring[i2] = second;
        index = next (i2);

        const double middle = sum + d1;
        sum += d1 + d2;
        return { static_cast<float> (middle * invLength), static_cast<float> (sum * invLength) };
    }

    [[gnu::always_inline]] float push (float value) noexcept
    {
        sum += static_cast<double> (value - ring[index]);
        ring[index] = value;
        index = next (index);
        return static_cast<float> (sum * invLength);
    }
};

/** Attack, release and the two moving averages for one chunk. With fused multiply-add, the
    release step p + (e - p) c is rounded once instead of twice. */
template <bool fusedMultiplyAdd>
[[gnu::always_inline]] inline float envelopeAndAverages (const float* peakOverDb, float* gainDb, int n, float c,
                                                         float& envelopeDb, MovingAverage& first,
                                                         MovingAverage& second) noexcept
{
    // Instant attack and exponential release: e' = p if p > e, else p + (e - p) c.
    const auto step = [c] (float envelope, float p)
    {
        if constexpr (fusedMultiplyAdd)
            return p > envelope ? p : __builtin_fmaf (envelope - p, c, p);
        else
            return p > envelope ? p : p + (envelope - p) * c;
    };

    float envelope = envelopeDb;
    float blockMin = 0.0f;
    int i = 0;

    for (; i + 2 <= n; i += 2)
    {
        const float e1 = step (envelope, peakOverDb[i]);
        const float e2 = step (e1, peakOverDb[i + 1]);
        envelope = e2;

        const auto [avg1a, avg1b] = first.pushPair (e1, e2);
        const auto [avg2a, avg2b] = second.pushPair (avg1a, avg1b);

        gainDb[i] = -avg2a;
        gainDb[i + 1] = -avg2b;
        blockMin = std::min (blockMin, std::min (-avg2a, -avg2b));
    }

    for (; i < n; ++i)
    {
        envelope = step (envelope, peakOverDb[i]);
        const float avg2 = second.push (first.push (envelope));
        gainDb[i] = -avg2;
        blockMin = std::min (blockMin, -avg2);
    }

    envelopeDb = envelope;
    return blockMin;
}

[[gnu::target ("avx2,fma")]] float envelopeAndAveragesFused (const float* peakOverDb, float* gainDb, int n, float c,
                                                               float& envelopeDb, MovingAverage& first,
                                                               MovingAverage& second) noexcept
{
    return envelopeAndAverages<true> (peakOverDb, gainDb, n, c, envelopeDb, first, second);
}
} // namespace

float LimiterCore::computeGainsDb (const float* peakOverDb, float* gainDb, int n) noexcept
{
    const int boxLength = static_cast<int> (box1.size());
    const double invBox = 1.0 / static_cast<double> (boxLength);
    MovingAverage first { box1.data(), boxLength, invBox, box1Sum, box1Index };
    MovingAverage second { box2.data(), boxLength, invBox, box2Sum, box2Index };

    const float blockMin = Kernels::usesWideVectors()
                               ? envelopeAndAveragesFused (peakOverDb, gainDb, n, releaseCoef, envelopeDb, first, second)
                               : envelopeAndAverages<false> (peakOverDb, gainDb, n, releaseCoef, envelopeDb, first, second);

    box1Sum = first.sum;
    box2Sum = second.sum;
    box1Index = first.index;
    box2Index = second.index;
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

        Kernels::overDb (a, b, level, n, threshold, detectorFloorDb, detectorFloorGain);
        slidingMaximum (level, n);
        blockMin = std::min (blockMin, computeGainsDb (level, gain, n));
        Kernels::dbToGain (gain, n);

        // Both channels share one delay position.
        int position = delayIndex;
        Kernels::delay (delayLines[0].data(), lookahead, position, a, scratchDelayed[0].data(), n);

        if (stereo)
        {
            position = delayIndex;
            Kernels::delay (delayLines[1].data(), lookahead, position, b, scratchDelayed[1].data(), n);
        }

        delayIndex = position;

        Kernels::gainAndClip (a, scratchDelayed[0].data(), gain, n, clipCeiling, clipBlend);

        if (stereo)
            Kernels::gainAndClip (b, scratchDelayed[1].data(), gain, n, clipCeiling, clipBlend);
    }

    blockMinGainDb = blockMin;
}

} // namespace velt::plugins::veltlimiter
