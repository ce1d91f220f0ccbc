#include "core/processor/BlockLevels.h"

// The 8-lane variant is only called on processors that have AVX, so the note that vector
// arguments are passed differently without it does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "core/processor/VectorBasics.h"

#include <algorithm>
#include <cmath>

namespace velt::core
{

namespace
{
using vec::F4;
using vec::F8;
using vec::lanes;

/** Adds the squares of four samples, widened to double, to an accumulator. */
[[gnu::always_inline]] inline void addSquares (vec::D4& sums, F4 v) noexcept
{
    const auto d = __builtin_convertvector (v, vec::D4);
    sums += d * d;
}

[[gnu::always_inline]] inline void addSquares (vec::D4& sums, F8 v) noexcept
{
    addSquares (sums, __builtin_shufflevector (v, v, 0, 1, 2, 3));
    addSquares (sums, __builtin_shufflevector (v, v, 4, 5, 6, 7));
}

template <typename V>
[[gnu::always_inline]] inline void peakAndSumOfSquaresImpl (const float* samples, int n, float& peak, double& sum) noexcept
{
    V peaks = vec::splat<V> (0.0f);
    vec::D4 sums = vec::D4 {} + 0.0;
    int i = 0;

    for (; i + lanes<V> <= n; i += lanes<V>)
    {
        const V v = vec::load<V> (samples + i);
        peaks = vec::vmax (peaks, vec::vabs (v));
        addSquares (sums, v);
    }

    float p = 0.0f;
    double s = sums[0] + sums[1] + sums[2] + sums[3];
    for (int k = 0; k < lanes<V>; ++k)
        p = std::max (p, peaks[k]);

    for (; i < n; ++i)
    {
        p = std::max (p, std::abs (samples[i]));
        s += static_cast<double> (samples[i]) * samples[i];
    }

    peak = p;
    sum = s;
}

[[gnu::target ("avx2,fma")]] void peakAndSumOfSquaresWide (const float* s, int n, float& p, double& q) noexcept
{
    peakAndSumOfSquaresImpl<F8> (s, n, p, q);
}
} // namespace

void BlockLevels::peakAndSumOfSquares (const float* samples, int n, float& peak, double& sumOfSquares) noexcept
{
    if (vec::hasWideVectors())
        peakAndSumOfSquaresWide (samples, n, peak, sumOfSquares);
    else
        peakAndSumOfSquaresImpl<F4> (samples, n, peak, sumOfSquares);
}

} // namespace velt::core
