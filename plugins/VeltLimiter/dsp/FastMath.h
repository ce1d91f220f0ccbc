#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace velt::plugins::veltlimiter::fastmath
{

// Approximations used on whole sub-blocks. Written as plain branch-free arithmetic so that the
// compiler vectorises the loops that call them. Accuracy, over the ranges the limiter uses:
// exp2 about 2e-7 relative, log2 about 1e-7 absolute, tanh about 1e-6 relative.

/** 2^x for x in [-126, 126]; values outside are clamped. */
inline float exp2 (float x) noexcept
{
    x = x < -126.0f ? -126.0f : (x > 126.0f ? 126.0f : x);

    // Round to the nearest integer: adding and removing 1.5 * 2^23 leaves the rounded value.
    constexpr float roundingBias = 12582912.0f;
    const float whole = (x + roundingBias) - roundingBias;
    const float f = x - whole; // in [-0.5, 0.5]

    // Taylor series of e^(f ln 2), to the sixth power.
    constexpr float c1 = 0.69314718f, c2 = 0.24022651f, c3 = 0.05550411f, c4 = 0.00961813f,
                    c5 = 0.00133336f, c6 = 0.00015403f;
    const float p = 1.0f + f * (c1 + f * (c2 + f * (c3 + f * (c4 + f * (c5 + f * c6)))));

    const auto exponent = static_cast<std::int32_t> (whole) + 127;
    return p * std::bit_cast<float> (static_cast<std::uint32_t> (exponent) << 23);
}

/** log2(x) for normal positive x. */
inline float log2 (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    float exponent = static_cast<float> (static_cast<std::int32_t> ((bits >> 23) & 0xffu) - 127);
    float m = std::bit_cast<float> ((bits & 0x7fffffu) | 0x3f800000u); // in [1, 2)

    // Keep the mantissa in [sqrt(1/2), sqrt(2)) so the series below converges fast.
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    exponent = high ? exponent + 1.0f : exponent;

    // ln m = 2 atanh(t) with t = (m - 1) / (m + 1), |t| < 0.172.
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float lnM = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    constexpr float invLn2 = 1.44269504f;
    return exponent + lnM * invLn2;
}

/** 20 log10(level), floored at floorDb; levels at or below the floor's gain give floorDb. */
inline float gainToDb (float level, float floorDb, float floorGain) noexcept
{
    constexpr float dbPerOctave = 6.02059991f;
    const float safe = level > floorGain ? level : 1.0f;
    const float db = log2 (safe) * dbPerOctave;
    return level > floorGain ? (db > floorDb ? db : floorDb) : floorDb;
}

/** 10^(db / 20) above -100 dB, else 0. */
inline float dbToGain (float db) noexcept
{
    constexpr float octavesPerDb = 0.166096404f;
    const float gain = exp2 (db * octavesPerDb);
    return db > -100.0f ? gain : 0.0f;
}

/** Below this magnitude the Pade form of tanh is used. */
inline constexpr float padeTanhLimit = 3.0f;

/** tanh(u): the [7/6] Pade approximant up to |u| = 3, the exponential form beyond. */
inline float tanh (float u) noexcept
{
    const float a = u < 0.0f ? -u : u;

    if (a > padeTanhLimit)
    {
        constexpr float twoLog2e = 2.88539008f;
        const float e = exp2 ((a < 10.0f ? a : 10.0f) * twoLog2e);
        const float magnitude = (e - 1.0f) / (e + 1.0f);
        return u < 0.0f ? -magnitude : magnitude;
    }

    const float u2 = u * u;
    return u * (((u2 + 378.0f) * u2 + 17325.0f) * u2 + 135135.0f)
           / (((28.0f * u2 + 3150.0f) * u2 + 62370.0f) * u2 + 135135.0f);
}

/** c * (b * tanh(x / c) + (1 - b) * clamp(x / c, -1, 1)), strictly inside (-c, c); 0 for c <= 0. */
inline float softClip (float x, float ceiling, float blend) noexcept
{
    if (! (ceiling > 0.0f))
        return 0.0f;

    const float u = x / ceiling;
    const float hard = u < -1.0f ? -1.0f : (u > 1.0f ? 1.0f : u);
    const float y = ceiling * (blend * tanh (u) + (1.0f - blend) * hard);

    // tanh rounds to exactly 1 in single precision for large arguments; the largest float below
    // the ceiling keeps the bound strict.
    const float limit = std::nextafter (ceiling, 0.0f);
    return y < -limit ? -limit : (y > limit ? limit : y);
}

} // namespace velt::plugins::veltlimiter::fastmath
