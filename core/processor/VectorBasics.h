#pragma once

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

namespace velt::core::vec
{

// Block arithmetic written once over GCC's portable vector types and compiled at two widths:
// 4 lanes (SSE2, every x86-64 processor) and 8 lanes (AVX2 processors, chosen at run time).

using F4 = float __attribute__ ((vector_size (16)));
using F8 = float __attribute__ ((vector_size (32)));

using D4 = double __attribute__ ((vector_size (32)));
template <typename V>
using Mask = decltype (V {} < V {});

template <typename V>
constexpr int lanes = sizeof (V) / sizeof (float);

template <typename V>
[[gnu::always_inline]] inline V splat (float value) noexcept
{
    return V {} + value;
}

template <typename V>
[[gnu::always_inline]] inline V load (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (V));
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store (float* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof (V));
}

// Minimum and maximum that choose exactly as written (a < b ? a : b and a > b ? a : b), the
// semantics of the processor's min and max instructions. Clang makes those instructions of the
// portable form; GCC builds a comparison and a blend from it, so under GCC they are called by
// name (the 8-lane forms from functions compiled for AVX2).

#if defined(__clang__)

template <typename V>
[[gnu::always_inline]] inline V vmin (V a, V b) noexcept
{
    return a < b ? a : b;
}

template <typename V>
[[gnu::always_inline]] inline V vmax (V a, V b) noexcept
{
    return a > b ? a : b;
}

#else

[[gnu::always_inline]] inline F4 vmin (F4 a, F4 b) noexcept
{
    return (F4) _mm_min_ps ((__m128) a, (__m128) b);
}

[[gnu::always_inline]] inline F4 vmax (F4 a, F4 b) noexcept
{
    return (F4) _mm_max_ps ((__m128) a, (__m128) b);
}

[[gnu::target ("avx")]] inline F8 vmin (F8 a, F8 b) noexcept
{
    return (F8) _mm256_min_ps ((__m256) a, (__m256) b);
}

[[gnu::target ("avx")]] inline F8 vmax (F8 a, F8 b) noexcept
{
    return (F8) _mm256_max_ps ((__m256) a, (__m256) b);
}

#endif

template <typename V>
[[gnu::always_inline]] inline V vabs (V x) noexcept
{
    return (V) ((Mask<V>) x & 0x7fffffff);
}

/** True when the processor runs the 8-lane (AVX2 and FMA) variants. VELT_VECTOR_WIDTH=4 in the
    environment keeps every process on the 4-lane variants, so that they can be tested on any
    machine. */
inline bool hasWideVectors() noexcept
{
    static const bool wide = []
    {
        const char* const forced = std::getenv ("VELT_VECTOR_WIDTH");

        if (forced != nullptr && std::strcmp (forced, "4") == 0)
            return false;

        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();

    return wide;
}

} // namespace velt::core::vec
