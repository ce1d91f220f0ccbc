#pragma once

#include "FastMath.h"
#include "core/processor/VectorBasics.h"

#include <cstdint>

namespace velt::plugins::veltlimiter::vec
{

// The limiter's whole-block arithmetic on top of the framework's vector basics (types, loads,
// stores, min, max, abs). Same formulas as FastMath.h.

using namespace velt::core::vec;

template <typename V>
[[gnu::always_inline]] inline V exp2 (V x) noexcept
{
    x = vmin (vmax (x, splat<V> (-126.0f)), splat<V> (126.0f));
    const V bias = splat<V> (12582912.0f);
    const V whole = (x + bias) - bias;
    const V f = x - whole;

    V p = splat<V> (0.00015403f);
    p = p * f + 0.00133336f;
    p = p * f + 0.00961813f;
    p = p * f + 0.05550411f;
    p = p * f + 0.24022651f;
    p = p * f + 0.69314718f;
    p = p * f + 1.0f;

    const auto exponent = __builtin_convertvector (whole, Mask<V>) + 127;
    return p * (V) (exponent << 23);
}

template <typename V>
[[gnu::always_inline]] inline V log2 (V x) noexcept
{
    // The mantissa m in [sqrt(1/2), sqrt(2)), as FastMath.h takes it, without a comparison: a
    // mantissa above that of 1.41421356f carries into the exponent when `carry` is added, and the
    // rest, moved back, is half of the mantissa.
    using I = Mask<V>;
    constexpr int carry = 0x800000 - 0x3504f4;
    const I bits = (I) x + carry;
    const V exponent = __builtin_convertvector (((bits >> 23) & 0xff) - 127, V);
    const V m = (V) ((bits & 0x7fffff) + (0x3f800000 - carry));

    const V t = (m - 1.0f) / (m + 1.0f);
    const V t2 = t * t;
    V s = splat<V> (1.0f / 9.0f);
    s = s * t2 + 1.0f / 7.0f;
    s = s * t2 + 1.0f / 5.0f;
    s = s * t2 + 1.0f / 3.0f;
    s = s * t2 + 1.0f;
    return exponent + (2.0f * t * s) * 1.44269504f;
}

/** 20 log10(level) for levels above zero; a level of zero, or below the smallest normal
    float, gives about -765 dB. */
template <typename V>
[[gnu::always_inline]] inline V gainToDbUnfloored (V level) noexcept
{
    return log2 (level) * 6.02059991f;
}

template <typename V>
[[gnu::always_inline]] inline V gainToDb (V level, float floorDb, float floorGain) noexcept
{
    const auto above = level > floorGain;
    const V safe = above ? level : splat<V> (1.0f);
    const V db = vmax (log2 (safe) * 6.02059991f, splat<V> (floorDb));
    return above ? db : splat<V> (floorDb);
}

template <typename V>
[[gnu::always_inline]] inline V dbToGain (V db) noexcept
{
    const V gain = exp2 (db * 0.166096404f);
    return db > -100.0f ? gain : splat<V> (0.0f);
}

/** Whether any lane of a comparison holds: by the sign bits under GCC, which otherwise takes
    the lanes out one by one; Clang makes the same of the portable form. */
#if defined(__clang__)

template <typename M>
[[gnu::always_inline]] inline bool anyLane (M mask) noexcept
{
    int any = 0;
    for (int k = 0; k < static_cast<int> (sizeof (M) / sizeof (int)); ++k)
        any |= mask[k];
    return any != 0;
}

#else

[[gnu::always_inline]] inline bool anyLane (Mask<F4> mask) noexcept
{
    return _mm_movemask_ps ((__m128) mask) != 0;
}

[[gnu::target ("avx")]] inline bool anyLane (Mask<F8> mask) noexcept
{
    return _mm256_movemask_ps ((__m256) mask) != 0;
}

#endif

/** tanh through e^2a, for any argument. */
template <typename V>
[[gnu::always_inline]] inline V tanhViaExp (V u) noexcept
{
    const V a = vabs (u);
    const V e = exp2 (vmin (a, splat<V> (10.0f)) * 2.88539008f);
    const V magnitude = (e - 1.0f) / (e + 1.0f);
    return u < 0.0f ? -magnitude : magnitude;
}

/** tanh: a [7/6] Pade approximant (relative error below 1e-6 up to |u| = 3), and the
    exponential form for blocks that hold larger arguments, which limited audio rarely does. */
template <typename V>
[[gnu::always_inline]] inline V tanh (V u) noexcept
{
    if (anyLane (vabs (u) > fastmath::padeTanhLimit))
        return tanhViaExp (u);

    const V u2 = u * u;
    const V numerator = u * (((u2 + 378.0f) * u2 + 17325.0f) * u2 + 135135.0f);
    const V denominator = ((28.0f * u2 + 3150.0f) * u2 + 62370.0f) * u2 + 135135.0f;
    return numerator / denominator;
}

} // namespace velt::plugins::veltlimiter::vec
