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

template <typename V>
[[gnu::always_inline]] inline void peakAndSumOfSquaresImpl (const float* samples, int n, float& peak, double& sum) noexcept
{
    // Four accumulators of squares, so that the additions of one group of sixteen samples do not
    // wait for each other.
    V peaks = vec::splat<V> (0.0f);
    F4 peaksOfFour = vec::splat<F4> (0.0f);
    vec::D4 sums[4] = {};
    int i = 0;

    for (; i + 16 <= n; i += 16)
    {
        for (int k = 0; k < 16; k += lanes<V>)
            peaks = vec::vmax (peaks, vec::vabs (vec::load<V> (samples + i + k)));

        for (int k = 0; k < 4; ++k)
            addSquares (sums[k], vec::load<F4> (samples + i + 4 * k));
    }

    for (; i + 4 <= n; i += 4)
    {
        const F4 v = vec::load<F4> (samples + i);
        peaksOfFour = vec::vmax (peaksOfFour, vec::vabs (v));
        addSquares (sums[0], v);
    }

    const vec::D4 total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    float p = 0.0f;
    double s = (total[0] + total[1]) + (total[2] + total[3]);

    for (int k = 0; k < lanes<V>; ++k)
        p = std::max (p, peaks[k]);

    for (int k = 0; k < 4; ++k)
        p = std::max (p, peaksOfFour[k]);

    for (; i < n; ++i)
    {
        p = std::max (p, std::abs (samples[i]));
        s += static_cast<double> (samples[i]) * samples[i];
    }

    peak = p;
    sum = s;
}

[[gnu::target ("avx2,fma"), gnu::flatten]] void peakAndSumOfSquaresWide (const float* s, int n, float& p, double& q) noexcept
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
