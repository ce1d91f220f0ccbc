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

    /** values[i] = 10^(values[i] / 20) above -100 dB, else 0. */
    static void dbToGain (float* values, int n) noexcept;

    /** out[i] = softClip(gain[i] * delayed[i]) around the ceiling, strictly inside it. */
    static void gainAndClip (float* out, const float* delayed, const float* gain, int n, float ceiling,
                             float blend) noexcept;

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

    static bool usesWideVectors() noexcept;
};

} // namespace velt::plugins::veltlimiter
