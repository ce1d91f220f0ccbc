#pragma once

namespace velt::plugins::veltlimiter
{

/** The loops of the limiter that work on whole blocks, each at the widest vector size this
    processor offers (chosen once, at run time). */
class Kernels final
{
public:
    Kernels() = delete;

    /** overDb[i] = max(0, 20 log10(max(|a[i]|, |b[i]|)) - threshold), the level floored at floorDb. */
    static void overDb (const float* a, const float* b, float* overDb, int n, float thresholdDb, float floorDb,
                        float floorGain) noexcept;

    /** out[j] = the largest of x[j .. j + length - 1] for j < n, where x holds n + length - 1
        values; scratch has room for as many. */
    static void windowMaximum (const float* x, float* scratch, float* out, int n, int length) noexcept;

    /** A moving average's values in a line: line[0 .. length) holds the values before the block,
        line[length .. length + n) the block's; sum is the running sum of the last `length`
        values. Each new value's difference to the value it replaces, in single precision, is
        added to the sum in double precision. */
    struct AverageLine
    {
        float* line;
        int length;
        double sum;
        double invLength;
    };

    /** Instant attack and exponential release, e = max(p, e c + p (1 - c)) for each
        p = peakOver[i] (starting from and updating envelope), then the moving average of e in
        `line`: average[i] = sum / length after e entered. */
    static void envelopeAndAverage (const float* peakOver, int n, float c, float& envelope, AverageLine& line,
                                    float* average) noexcept;

    /** The moving average of the values that the line receives, negated:
        negated[i] = -(sum / length) after value i entered. */
    static void negatedAverage (AverageLine& line, int n, float* negated) noexcept;

    /** values[i] = 10^(values[i] / 20) above -100 dB, else 0; returns the lowest values[i] in dB
        (at most 0). */
    static float dbToGain (float* values, int n) noexcept;

    /** out[c][i] = softClip(gain[i] * delayed[c][i]) around the ceiling, strictly inside it, for
        the first `channels` (one or two) channels. */
    static void gainAndClip (float* const* out, const float* const* delayed, int channels, const float* gain, int n,
                             float ceiling, float blend) noexcept;

    /** The same, from the last sample down to the first: out may run ahead of delayed in one
        buffer (out[c] = delayed[c] + k, k > 0). */
    static void gainAndClipBackwards (float* const* out, const float* const* delayed, int channels, const float* gain,
                                      int n, float ceiling, float blend) noexcept;

    /** detector[i] = max(|a[i]|, |b[i]|). */
    static void rectifiedMax (const float* a, const float* b, float* detector, int n) noexcept;

    /** For the curve through x[i..i+3], i < n: the largest value at a quarter, a half and three
        quarters between x[i+1] and x[i+2], and the largest x[i+3]. */
    static void curvePeaks (const float* x, int n, float& samplePeak, float& interpolatedPeak) noexcept;

    /** Replaces infinities and NaNs by 0. */
    static void replaceNonFinite (float* samples, int n) noexcept;

    /** Passes a block through a delay ring of `length` samples at `position`: delayed receives what
        entered `length` samples earlier, and the ring keeps the newest samples. */
    static void delay (float* ring, int length, int& position, const float* in, float* delayed, int n) noexcept;

    /** Reads `count` samples of a ring of `length` in order from `from` on, around its end. */
    static void copyFromRing (const float* ring, int length, int from, float* dest, int count) noexcept;

    /** The ring's half of delay(): keeps the newest samples of the block without reading out. */
    static void delayInput (float* ring, int length, int& position, const float* in, int n) noexcept;

    static bool usesWideVectors() noexcept;

    /** The true-peak detector's levels: out[i] = the largest peak over the channels of the
        waveform between the sample lines[c][i + latency - 1] and the next, from the three points
        that the folded coefficients (OversampledTruePeakDetector::foldedCoefficients()) reconstruct
        from lines[c][i ..], each point refined by the parabola through it and its neighbours. previous[c] holds the
        last point before the first interval and receives the last one's. Each line holds
        n + tapsPerPhase samples and room for a whole vector after them; out has room for n rounded
        up to a whole vector. */
    static void truePeakLevels (const float* const* lines, int channels, const float* coefficients, float* previous,
                                float* out, int n) noexcept;

    /** The loops above whose results could depend on where a block begins or ends (a sample at the
        end of a block, or the sums of a group of samples, taken otherwise than in the middle of
        one), written so that every sample gets the same arithmetic wherever it falls: the loops
        of a mode whose output must not depend on the host's block size. Same formulas. */
    struct Exact
    {
        static void overDb (const float* a, const float* b, float* overDb, int n, float thresholdDb, float floorDb,
                            float floorGain) noexcept;
        static void negatedAverage (AverageLine& line, int n, float* negated) noexcept;
        static float dbToGain (float* values, int n) noexcept;
        static void gainAndClip (float* const* out, const float* const* delayed, int channels, const float* gain, int n,
                                 float ceiling, float blend) noexcept;
        static void gainAndClipBackwards (float* const* out, const float* const* delayed, int channels, const float* gain,
                                          int n, float ceiling, float blend) noexcept;
    };
};

} // namespace velt::plugins::veltlimiter
