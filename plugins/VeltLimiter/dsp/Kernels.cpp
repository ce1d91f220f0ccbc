#include "Kernels.h"

#include "FastMath.h"
#include "OversampledTruePeakDetector.h"
#include "VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace velt::plugins::veltlimiter
{

namespace
{
using vec::F4;
using vec::F8;
using vec::lanes;

/** The first `count` values from p, the rest of the vector zero. */
template <typename V>
[[gnu::always_inline]] inline V loadPartial (const float* p, int count) noexcept
{
    V v = vec::splat<V> (0.0f);
    for (int k = 0; k < count; ++k)
        v[k] = p[k];
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void storePartial (float* p, V v, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        p[k] = v[k];
}

/** tanh that gives each lane what the lane alone would get: the Pade form up to 3, the exponential
    form beyond, chosen per lane rather than for the whole vector. */
template <typename V>
[[gnu::always_inline]] inline V tanhPerLane (V u) noexcept
{
    const auto large = vec::vabs (u) > fastmath::padeTanhLimit;

    if (! vec::anyLane (large))
        return vec::tanh (u);

    const V u2 = u * u;
    const V pade = u * (((u2 + 378.0f) * u2 + 17325.0f) * u2 + 135135.0f)
                   / (((28.0f * u2 + 3150.0f) * u2 + 62370.0f) * u2 + 135135.0f);
    return large ? vec::tanhViaExp (u) : pade;
}

template <typename V, bool exact>
[[gnu::always_inline]] inline void overDbImpl (const float* a, const float* b, float* out, int n, float threshold,
                                               float floorDb, float floorGain) noexcept
{
    int i = 0;

    // Levels at or below the floor need no reduction when the threshold lies well above it, and
    // the logarithm of any level, zero included, is then low enough without the floor.
    const bool unfloored = threshold > floorDb + 1.0f;

    if (unfloored)
    {
        for (; i + lanes<V> <= n; i += lanes<V>)
        {
            const V peak = vec::vmax (vec::vabs (vec::load<V> (a + i)), vec::vabs (vec::load<V> (b + i)));
            vec::store (out + i, vec::vmax (vec::gainToDbUnfloored (peak) - threshold, vec::splat<V> (0.0f)));
        }
    }

    for (; i + lanes<V> <= n; i += lanes<V>)
    {
        const V peak = vec::vmax (vec::vabs (vec::load<V> (a + i)), vec::vabs (vec::load<V> (b + i)));
        vec::store (out + i, vec::vmax (vec::gainToDb (peak, floorDb, floorGain) - threshold, vec::splat<V> (0.0f)));
    }

    if constexpr (exact)
    {
        if (i < n)
        {
            const V peak = vec::vmax (vec::vabs (loadPartial<V> (a + i, n - i)), vec::vabs (loadPartial<V> (b + i, n - i)));
            const V db = unfloored ? vec::gainToDbUnfloored (peak) : vec::gainToDb (peak, floorDb, floorGain);
            storePartial (out + i, vec::vmax (db - threshold, vec::splat<V> (0.0f)), n - i);
        }

        return;
    }

    for (; i < n; ++i)
    {
        const float over = fastmath::gainToDb (std::max (std::abs (a[i]), std::abs (b[i])), floorDb, floorGain) - threshold;
        out[i] = over > 0.0f ? over : 0.0f;
    }
}

template <typename V, bool exact>
[[gnu::always_inline]] inline float dbToGainImpl (float* values, int n) noexcept
{
    V lowest = vec::splat<V> (0.0f);
    int i = 0;

    for (; i + lanes<V> <= n; i += lanes<V>)
    {
        const V db = vec::load<V> (values + i);
        lowest = vec::vmin (lowest, db);
        vec::store (values + i, vec::dbToGain (db));
    }

    if constexpr (exact)
    {
        if (i < n)
        {
            // The zeros that fill the vector lower nothing.
            const V db = loadPartial<V> (values + i, n - i);
            lowest = vec::vmin (lowest, db);
            storePartial (values + i, vec::dbToGain (db), n - i);
            i = n;
        }
    }

    float result = 0.0f;

    for (int k = 0; k < lanes<V>; ++k)
        result = std::min (result, lowest[k]);

    for (; i < n; ++i)
    {
        result = std::min (result, values[i]);
        values[i] = fastmath::dbToGain (values[i]);
    }

    return result;
}

/** Gain and soft clip for one or two channels that share the gains, which are loaded and scaled
    to the ceiling once for both. */
template <typename V, int channels, bool backwards, bool exact>
[[gnu::always_inline]] inline void gainAndClipChannels (float* const* out, const float* const* delayed, const float* gain,
                                                        int n, float ceiling, float blend) noexcept
{
    const float invCeiling = 1.0f / ceiling;
    const float limit = std::nextafter (ceiling, 0.0f);
    const float tanhShare = ceiling * blend, hardShare = ceiling * (1.0f - blend);
    int i = 0;

    const auto clip = [&] (V u)
    {
        const V hard = vec::vmax (vec::vmin (u, vec::splat<V> (1.0f)), vec::splat<V> (-1.0f));
        V t;
        if constexpr (exact)
            t = tanhPerLane (u);
        else
            t = vec::tanh (u);
        const V y = tanhShare * t + hardShare * hard;
        return vec::vmax (vec::vmin (y, vec::splat<V> (limit)), vec::splat<V> (-limit));
    };

    const auto vector = [&] (int at)
    {
        const V scaled = vec::load<V> (gain + at) * invCeiling;

        for (int c = 0; c < channels; ++c)
            vec::store (out[c] + at, clip (scaled * vec::load<V> (delayed[c] + at)));
    };
    const auto single = [&] (int at)
    {
        for (int c = 0; c < channels; ++c)
            out[c][at] = fastmath::softClip (gain[at] * delayed[c][at], ceiling, blend);
    };
    // The samples from `at` to `end` as one vector: every sample gets the arithmetic of the vector
    // loop, wherever the block ends.
    const auto partial = [&] (int at, int end)
    {
        const V scaled = loadPartial<V> (gain + at, end - at) * invCeiling;
        std::array<V, static_cast<size_t> (channels)> results;

        for (int c = 0; c < channels; ++c)
            results[(size_t) c] = clip (scaled * loadPartial<V> (delayed[c] + at, end - at));

        for (int c = 0; c < channels; ++c)
            storePartial (out[c] + at, results[(size_t) c], end - at);
    };

    if constexpr (backwards)
    {
        // From the end down, so that each sample is read before a store reaches it when the
        // output runs ahead of the input in the same buffer.
        for (i = n - lanes<V>; i >= 0; i -= lanes<V>)
            vector (i);

        if constexpr (exact)
        {
            if (n % lanes<V> > 0)
                partial (0, n % lanes<V>);
        }
        else
        {
            for (i = n % lanes<V> - 1; i >= 0; --i)
                single (i);
        }
    }
    else
    {
        for (; i + lanes<V> <= n; i += lanes<V>)
            vector (i);

        if constexpr (exact)
        {
            if (i < n)
                partial (i, n);
        }
        else
        {
            for (; i < n; ++i)
                single (i);
        }
    }
}

template <typename V, bool backwards = false, bool exact = false>
[[gnu::always_inline]] inline void gainAndClipImpl (float* const* out, const float* const* delayed, int channels,
                                                    const float* gain, int n, float ceiling, float blend) noexcept
{
    if (channels > 1)
        gainAndClipChannels<V, 2, backwards, exact> (out, delayed, gain, n, ceiling, blend);
    else
        gainAndClipChannels<V, 1, backwards, exact> (out, delayed, gain, n, ceiling, blend);
}

template <typename V>
[[gnu::always_inline]] inline void rectifiedMaxImpl (const float* a, const float* b, float* out, int n) noexcept
{
    int i = 0;

    for (; i + lanes<V> <= n; i += lanes<V>)
        vec::store (out + i, vec::vmax (vec::vabs (vec::load<V> (a + i)), vec::vabs (vec::load<V> (b + i))));

    for (; i < n; ++i)
        out[i] = std::max (std::abs (a[i]), std::abs (b[i]));
}

template <typename V>
[[gnu::always_inline]] inline void windowMaximumImpl (const float* x, float* t, float* out, int n, int length) noexcept
{
    if (length <= 1)
    {
        std::memcpy (out, x, sizeof (float) * (size_t) n);
        return;
    }

    // Doubling: after each pass t[i] is the largest of x[i .. i + reach), for every i whose range
    // lies inside x. Forward passes read t[i + reach] before any store reaches it.
    const int span = n + length - 1;
    const float* source = x;
    int reach = 1;

    while (2 * reach <= length)
    {
        const int count = span - reach;
        int i = 0;

        for (; i + lanes<V> <= count; i += lanes<V>)
            vec::store (t + i, vec::vmax (vec::load<V> (source + i), vec::load<V> (source + i + reach)));

        for (; i < count; ++i)
            t[i] = std::max (source[i], source[i + reach]);

        source = t;
        reach *= 2;
    }

    // The window of `length` is covered by two ranges of `reach` that overlap.
    const int second = length - reach;
    int j = 0;

    for (; j + lanes<V> <= n; j += lanes<V>)
        vec::store (out + j, vec::vmax (vec::load<V> (t + j), vec::load<V> (t + j + second)));

    for (; j < n; ++j)
        out[j] = std::max (t[j], t[j + second]);
}

/** Attack, release and the first moving average, one sample after the other. With a fused
    multiply-add the release step p + (e - p) c is taken as e c + p (1 - c), rounded once, with
    the product p (1 - c) off the chain from one sample to the next. The attack is a branch, not a
    maximum: while the release runs the branch is predicted, and the chain is one multiply-add.
    The average's running sum is a chain of its own, one addition long, that keeps pace beside
    it. */
template <bool fusedMultiplyAdd>
[[gnu::always_inline]] inline void envelopeAndAverageImpl (const float* peakOver, int n, float c, float& state,
                                                           Kernels::AverageLine& line, float* average) noexcept
{
    const float hold = 1.0f - c;
    float e = state;
    double sum = line.sum;
    const double invLength = line.invLength;
    const float* const older = line.line;
    float* const newer = line.line + line.length;

    for (int i = 0; i < n; ++i)
    {
        const float p = peakOver[i];
        [[maybe_unused]] const float q = p * hold;

        // Without a fused multiply-add, e c + q would round three times and drift from the plain
        // form over a long release; the plain form itself costs a longer chain.
        if constexpr (fusedMultiplyAdd)
            e = __builtin_fmaf (e, c, q);
        else
            e = p + (e - p) * c;

        if (__builtin_expect (p > e, 0))
            e = p;

        sum += static_cast<double> (e - older[i]);
        newer[i] = e;
        average[i] = static_cast<float> (sum * invLength);
    }

    state = e;
    line.sum = sum;
}

/** Inclusive prefix sums of four doubles. */
[[gnu::always_inline]] inline vec::D4 prefixSums (vec::D4 v) noexcept
{
    const vec::D4 zero {};
    v += __builtin_shufflevector (zero, v, 0, 4, 5, 6);
    v += __builtin_shufflevector (zero, v, 0, 1, 4, 5);
    return v;
}

[[gnu::always_inline]] inline vec::D4 lastOf (vec::D4 v) noexcept
{
    return __builtin_shufflevector (v, v, 3, 3, 3, 3);
}

/** The second moving average in groups of eight, negated: the running sums inside a group are
    prefix sums, so the only step from one group to the next is one addition to the carried sum. */
[[gnu::always_inline]] inline void negatedAverageImpl (Kernels::AverageLine& line, int n, float* negated) noexcept
{
    const float* const older = line.line;
    const float* const newer = line.line + line.length;
    const double scale = -line.invLength;
    vec::D4 carry = vec::D4 {} + line.sum;
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const F4 low = vec::load<F4> (newer + i) - vec::load<F4> (older + i);
        const F4 high = vec::load<F4> (newer + i + 4) - vec::load<F4> (older + i + 4);
        const vec::D4 sumsLow = prefixSums (__builtin_convertvector (low, vec::D4));
        const vec::D4 sumsHigh = prefixSums (__builtin_convertvector (high, vec::D4)) + lastOf (sumsLow);

        vec::store (negated + i, __builtin_convertvector ((sumsLow + carry) * scale, F4));
        vec::store (negated + i + 4, __builtin_convertvector ((sumsHigh + carry) * scale, F4));
        carry += lastOf (sumsHigh);
    }

    double sum = carry[0];

    for (; i < n; ++i)
    {
        sum += static_cast<double> (newer[i] - older[i]);
        negated[i] = static_cast<float> (sum * scale);
    }

    line.sum = sum;
}

/** The second moving average, negated, one sample after the other: the same sums wherever a block
    begins. */
[[gnu::always_inline]] inline void negatedAverageSequential (Kernels::AverageLine& line, int n, float* negated) noexcept
{
    const float* const older = line.line;
    const float* const newer = line.line + line.length;
    const double scale = -line.invLength;
    double sum = line.sum;

    for (int i = 0; i < n; ++i)
    {
        sum += static_cast<double> (newer[i] - older[i]);
        negated[i] = static_cast<float> (sum * scale);
    }

    line.sum = sum;
}

/** The lanes of `current` moved up by one, the last lane of `previous` entering at the bottom. */
template <typename V>
[[gnu::always_inline]] inline V shiftedIn (V previous, V current) noexcept
{
    if constexpr (lanes<V> == 8)
        return __builtin_shufflevector (previous, current, 7, 8, 9, 10, 11, 12, 13, 14);
    else
        return __builtin_shufflevector (previous, current, 3, 4, 5, 6);
}

/** How high the waveform may rise around the middle of three neighbouring points of the
    oversampled waveform: where the middle one is the largest or smallest of them, its magnitude
    plus an eighth of the difference of its neighbours, else its magnitude alone. The parabola
    through the three points peaks within half a step of the middle one, at most
    (c - a)^2 / (8 |2 b - a - c|) above it, which the extremum's |c - a| <= |2 b - a - c| bounds by
    |c - a| / 8: the bound is reached where the peak lies half-way to a neighbour, and errs high by at
    most |2 b - a - c| / 32 elsewhere (0.04 dB for a tone at half the sample rate, nothing at low
    frequencies), without a division. */
template <typename V>
[[gnu::always_inline]] inline V refinedPeak (V a, V b, V c) noexcept
{
    const auto extremum = (b - a) * (b - c) > 0.0f;
    const V rise = vec::vabs (c - a) * 0.125f;
    return vec::vabs (b) + (extremum ? rise : vec::splat<V> (0.0f));
}

/** The three points between the samples for each lane, on every channel at once. The taps fold
    in pairs around the interval's middle: the half point's are symmetric, the three-quarter point's
    mirror the quarter point's, so each pair costs one sum, one difference and three multiply-adds,
    and the channels share the coefficients' loads. A single channel's sums go in two halves over
    alternate pairs, so that the multiply-adds do not wait on one another. */
template <typename V>
struct BetweenSamples
{
    V quarter, half, threeQuarters;
};

template <typename V, size_t channels>
[[gnu::always_inline]] inline std::array<BetweenSamples<V>, channels> betweenSamples (const float* const* x, const float* coefficients) noexcept
{
    constexpr int taps = OversampledTruePeakDetector::tapsPerPhase, folded = taps / 2;
    constexpr size_t ways = channels == 1 ? 2 : 1;
    const float* const even = coefficients;
    const float* const odd = coefficients + folded;
    const float* const middle = coefficients + 2 * folded;
    V symmetric[ways][channels] {}, antisymmetric[ways][channels] {}, centred[ways][channels] {};

    for (int k = 0; k < folded; k += (int) ways)
    {
        for (size_t w = 0; w < ways; ++w)
        {
            const int tap = k + (int) w;
            const V e = vec::splat<V> (even[tap]), o = vec::splat<V> (odd[tap]), m = vec::splat<V> (middle[tap]);

            for (size_t c = 0; c < channels; ++c)
            {
                const V early = vec::load<V> (x[c] + tap), late = vec::load<V> (x[c] + (taps - 1 - tap));
                const V sum = early + late;
                symmetric[w][c] += sum * e;
                antisymmetric[w][c] += (early - late) * o;
                centred[w][c] += sum * m;
            }
        }
    }

    std::array<BetweenSamples<V>, channels> points;

    for (size_t c = 0; c < channels; ++c)
    {
        V s = symmetric[0][c], a = antisymmetric[0][c], h = centred[0][c];

        for (size_t w = 1; w < ways; ++w)
        {
            s += symmetric[w][c];
            a += antisymmetric[w][c];
            h += centred[w][c];
        }

        points[c] = { s + a, h, s - a };
    }

    return points;
}

/** The oversampled detector's levels for n samples: each lane one sample, the taps one after the
    other, so that a level never depends on where its block began. lines[c] holds the history and
    the samples, and room for a whole vector past them; previous[c] is the point three quarters
    after the sample before the first, and receives that of the last. */
template <typename V, size_t channels>
[[gnu::always_inline]] inline void truePeakLevelsOf (const float* const* lines, const float* coefficients, float* previous, float* out,
                                                     int n) noexcept
{
    constexpr int centre = OversampledTruePeakDetector::latency - 1;
    V before[channels];

    for (size_t c = 0; c < channels; ++c)
        before[c] = vec::splat<V> (previous[c]);

    for (int i = 0; i < n; i += lanes<V>)
    {
        const float* x[channels];
        for (size_t c = 0; c < channels; ++c)
            x[c] = lines[c] + i;

        const auto points = betweenSamples<V, channels> (x, coefficients);
        V level = vec::splat<V> (0.0f);

        for (size_t c = 0; c < channels; ++c)
        {
            // The four points of the interval after each sample, each with its two neighbours.
            const auto& [q, h, t] = points[c];
            const V sample = vec::load<V> (x[c] + centre), next = vec::load<V> (x[c] + centre + 1);
            const V lastOfBefore = shiftedIn (before[c], t);
            level = vec::vmax (level, vec::vmax (vec::vmax (refinedPeak (lastOfBefore, sample, q), refinedPeak (sample, q, h)),
                                                 vec::vmax (refinedPeak (q, h, t), refinedPeak (h, t, next))));

            if (i + lanes<V> >= n)
                previous[c] = t[(n - 1) % lanes<V>];

            before[c] = t;
        }

        vec::store (out + i, level);
    }
}

template <typename V>
[[gnu::always_inline]] inline void truePeakLevelsImpl (const float* const* lines, int channels, const float* coefficients,
                                                       float* previous, float* out, int n) noexcept
{
    if (channels > 1)
        truePeakLevelsOf<V, 2> (lines, coefficients, previous, out, n);
    else
        truePeakLevelsOf<V, 1> (lines, coefficients, previous, out, n);
}

/** Weights of h0..h3 for the Catmull-Rom curve between h1 and h2 at position t. */
struct CurveWeights
{
    float w0, w1, w2, w3;

    constexpr explicit CurveWeights (float t)
        : w0 (0.5f * (-t + 2.0f * t * t - t * t * t)),
          w1 (0.5f * (2.0f - 5.0f * t * t + 3.0f * t * t * t)),
          w2 (0.5f * (t + 4.0f * t * t - 3.0f * t * t * t)),
          w3 (0.5f * (-t * t + t * t * t))
    {
    }

    template <typename T>
    [[gnu::always_inline]] T at (T h0, T h1, T h2, T h3) const noexcept
    {
        return w0 * h0 + w1 * h1 + w2 * h2 + w3 * h3;
    }
};

constexpr CurveWeights quarter { 0.25f }, half { 0.5f }, threeQuarters { 0.75f };

template <typename V>
[[gnu::always_inline]] inline void curvePeaksImpl (const float* x, int n, float& samplePeak, float& interpPeak) noexcept
{
    V sampleMax = vec::splat<V> (0.0f), curveMax = vec::splat<V> (0.0f);
    int i = 0;

    for (; i + lanes<V> <= n; i += lanes<V>)
    {
        const V h0 = vec::load<V> (x + i), h1 = vec::load<V> (x + i + 1), h2 = vec::load<V> (x + i + 2),
                h3 = vec::load<V> (x + i + 3);
        sampleMax = vec::vmax (sampleMax, h3);
        curveMax = vec::vmax (curveMax, vec::vmax (quarter.at (h0, h1, h2, h3),
                                                   vec::vmax (half.at (h0, h1, h2, h3), threeQuarters.at (h0, h1, h2, h3))));
    }

    float s = 0.0f, c = 0.0f;
    for (int k = 0; k < lanes<V>; ++k)
    {
        s = std::max (s, sampleMax[k]);
        c = std::max (c, curveMax[k]);
    }

    for (; i < n; ++i)
    {
        const float h0 = x[i], h1 = x[i + 1], h2 = x[i + 2], h3 = x[i + 3];
        s = std::max (s, h3);
        c = std::max (c, std::max (quarter.at (h0, h1, h2, h3), std::max (half.at (h0, h1, h2, h3), threeQuarters.at (h0, h1, h2, h3))));
    }

    samplePeak = std::max (samplePeak, s);
    interpPeak = std::max (interpPeak, c);
}

template <typename V>
[[gnu::always_inline]] inline void replaceNonFiniteImpl (float* samples, int n) noexcept
{
    using I = vec::Mask<V>;
    int i = 0;

    for (; i + lanes<V> <= n; i += lanes<V>)
    {
        const V v = vec::load<V> (samples + i);
        const I exponentAllOnes = ((I) v & 0x7f800000) == 0x7f800000;
        vec::store (samples + i, exponentAllOnes ? vec::splat<V> (0.0f) : v);
    }

    for (; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        samples[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : samples[i];
    }
}

#define VELT_WIDE [[gnu::target ("avx2,fma"), gnu::flatten]]

VELT_WIDE void overDbWide (const float* a, const float* b, float* o, int n, float t, float fd, float fg) noexcept { overDbImpl<F8, false> (a, b, o, n, t, fd, fg); }
VELT_WIDE void overDbExactWide (const float* a, const float* b, float* o, int n, float t, float fd, float fg) noexcept { overDbImpl<F8, true> (a, b, o, n, t, fd, fg); }
VELT_WIDE void windowMaximumWide (const float* x, float* t, float* o, int n, int l) noexcept { windowMaximumImpl<F8> (x, t, o, n, l); }
// GCC would turn the attack's branch back into a maximum (see envelopeAndAverageImpl).
#if defined(__clang__)
#define VELT_KEEP_BRANCHES
#else
#define VELT_KEEP_BRANCHES [[gnu::optimize ("no-ssa-phiopt", "no-if-conversion", "no-if-conversion2", "no-tree-loop-if-convert")]]
#endif

[[gnu::target ("avx2,fma")]] VELT_KEEP_BRANCHES
void envelopeAndAverageWide (const float* p, int n, float c, float& s, Kernels::AverageLine& l, float* a) noexcept { envelopeAndAverageImpl<true> (p, n, c, s, l, a); }
VELT_WIDE void negatedAverageWide (Kernels::AverageLine& l, int n, float* o) noexcept { negatedAverageImpl (l, n, o); }
VELT_WIDE float dbToGainWide (float* v, int n) noexcept { return dbToGainImpl<F8, false> (v, n); }
VELT_WIDE float dbToGainExactWide (float* v, int n) noexcept { return dbToGainImpl<F8, true> (v, n); }
VELT_WIDE void gainAndClipWide (float* const* o, const float* const* d, int ch, const float* g, int n, float c, float b) noexcept { gainAndClipImpl<F8> (o, d, ch, g, n, c, b); }
VELT_WIDE void gainAndClipBackwardsWide (float* const* o, const float* const* d, int ch, const float* g, int n, float c, float b) noexcept { gainAndClipImpl<F8, true> (o, d, ch, g, n, c, b); }
VELT_WIDE void gainAndClipExactWide (float* const* o, const float* const* d, int ch, const float* g, int n, float c, float b) noexcept { gainAndClipImpl<F8, false, true> (o, d, ch, g, n, c, b); }
VELT_WIDE void gainAndClipBackwardsExactWide (float* const* o, const float* const* d, int ch, const float* g, int n, float c, float b) noexcept { gainAndClipImpl<F8, true, true> (o, d, ch, g, n, c, b); }
VELT_WIDE void negatedAverageSequentialWide (Kernels::AverageLine& l, int n, float* o) noexcept { negatedAverageSequential (l, n, o); }
VELT_WIDE void truePeakLevelsWide (const float* const* x, int ch, const float* k, float* p, float* o, int n) noexcept { truePeakLevelsImpl<F8> (x, ch, k, p, o, n); }
VELT_WIDE void rectifiedMaxWide (const float* a, const float* b, float* o, int n) noexcept { rectifiedMaxImpl<F8> (a, b, o, n); }
VELT_WIDE void curvePeaksWide (const float* x, int n, float& s, float& c) noexcept { curvePeaksImpl<F8> (x, n, s, c); }
VELT_WIDE void replaceNonFiniteWide (float* s, int n) noexcept { replaceNonFiniteImpl<F8> (s, n); }

#undef VELT_WIDE
#undef VELT_KEEP_BRANCHES

const bool wide = vec::hasWideVectors();
} // namespace

bool Kernels::usesWideVectors() noexcept
{
    return wide;
}

void Kernels::overDb (const float* a, const float* b, float* out, int n, float threshold, float floorDb, float floorGain) noexcept
{
    wide ? overDbWide (a, b, out, n, threshold, floorDb, floorGain) : overDbImpl<F4, false> (a, b, out, n, threshold, floorDb, floorGain);
}

void Kernels::Exact::overDb (const float* a, const float* b, float* out, int n, float threshold, float floorDb, float floorGain) noexcept
{
    wide ? overDbExactWide (a, b, out, n, threshold, floorDb, floorGain) : overDbImpl<F4, true> (a, b, out, n, threshold, floorDb, floorGain);
}

void Kernels::windowMaximum (const float* x, float* scratch, float* out, int n, int length) noexcept
{
    wide ? windowMaximumWide (x, scratch, out, n, length) : windowMaximumImpl<F4> (x, scratch, out, n, length);
}

void Kernels::envelopeAndAverage (const float* peakOver, int n, float c, float& envelope, AverageLine& line,
                                  float* average) noexcept
{
    wide ? envelopeAndAverageWide (peakOver, n, c, envelope, line, average)
         : envelopeAndAverageImpl<false> (peakOver, n, c, envelope, line, average);
}

void Kernels::negatedAverage (AverageLine& line, int n, float* negated) noexcept
{
    wide ? negatedAverageWide (line, n, negated) : negatedAverageImpl (line, n, negated);
}

float Kernels::dbToGain (float* values, int n) noexcept
{
    return wide ? dbToGainWide (values, n) : dbToGainImpl<F4, false> (values, n);
}

float Kernels::Exact::dbToGain (float* values, int n) noexcept
{
    return wide ? dbToGainExactWide (values, n) : dbToGainImpl<F4, true> (values, n);
}

void Kernels::Exact::negatedAverage (AverageLine& line, int n, float* negated) noexcept
{
    wide ? negatedAverageSequentialWide (line, n, negated) : negatedAverageSequential (line, n, negated);
}

void Kernels::truePeakLevels (const float* const* lines, int channels, const float* coefficients, float* previous, float* out,
                              int n) noexcept
{
    wide ? truePeakLevelsWide (lines, channels, coefficients, previous, out, n)
         : truePeakLevelsImpl<F4> (lines, channels, coefficients, previous, out, n);
}

namespace
{
/** A ceiling of zero or below silences the output; returns whether it did. */
bool silencedBelowZeroCeiling (float* const* out, int channels, int n, float ceiling) noexcept
{
    if (ceiling > 0.0f)
        return false;

    for (int c = 0; c < channels; ++c)
        std::fill (out[c], out[c] + n, 0.0f);

    return true;
}
} // namespace

void Kernels::gainAndClip (float* const* out, const float* const* delayed, int channels, const float* gain, int n,
                           float ceiling, float blend) noexcept
{
    if (silencedBelowZeroCeiling (out, channels, n, ceiling))
        return;

    wide ? gainAndClipWide (out, delayed, channels, gain, n, ceiling, blend)
         : gainAndClipImpl<F4> (out, delayed, channels, gain, n, ceiling, blend);
}

void Kernels::gainAndClipBackwards (float* const* out, const float* const* delayed, int channels, const float* gain,
                                    int n, float ceiling, float blend) noexcept
{
    if (silencedBelowZeroCeiling (out, channels, n, ceiling))
        return;

    wide ? gainAndClipBackwardsWide (out, delayed, channels, gain, n, ceiling, blend)
         : gainAndClipImpl<F4, true> (out, delayed, channels, gain, n, ceiling, blend);
}

void Kernels::Exact::gainAndClip (float* const* out, const float* const* delayed, int channels, const float* gain, int n,
                                  float ceiling, float blend) noexcept
{
    if (silencedBelowZeroCeiling (out, channels, n, ceiling))
        return;

    wide ? gainAndClipExactWide (out, delayed, channels, gain, n, ceiling, blend)
         : gainAndClipImpl<F4, false, true> (out, delayed, channels, gain, n, ceiling, blend);
}

void Kernels::Exact::gainAndClipBackwards (float* const* out, const float* const* delayed, int channels, const float* gain,
                                           int n, float ceiling, float blend) noexcept
{
    if (silencedBelowZeroCeiling (out, channels, n, ceiling))
        return;

    wide ? gainAndClipBackwardsExactWide (out, delayed, channels, gain, n, ceiling, blend)
         : gainAndClipImpl<F4, true, true> (out, delayed, channels, gain, n, ceiling, blend);
}

void Kernels::rectifiedMax (const float* a, const float* b, float* detector, int n) noexcept
{
    wide ? rectifiedMaxWide (a, b, detector, n) : rectifiedMaxImpl<F4> (a, b, detector, n);
}

void Kernels::curvePeaks (const float* x, int n, float& samplePeak, float& interpolatedPeak) noexcept
{
    wide ? curvePeaksWide (x, n, samplePeak, interpolatedPeak) : curvePeaksImpl<F4> (x, n, samplePeak, interpolatedPeak);
}

void Kernels::replaceNonFinite (float* samples, int n) noexcept
{
    wide ? replaceNonFiniteWide (samples, n) : replaceNonFiniteImpl<F4> (samples, n);
}

namespace
{
// A ring's writes, in at most two runs around its end.
void copyToRing (float* ring, int length, int to, const float* src, int count) noexcept
{
    const int first = std::min (count, length - to);
    std::memcpy (ring + to, src, sizeof (float) * (size_t) first);
    std::memcpy (ring, src + first, sizeof (float) * (size_t) (count - first));
}
} // namespace

void Kernels::delay (float* ring, int length, int& position, const float* in, float* delayed, int n) noexcept
{
    if (length <= 0)
    {
        std::copy (in, in + n, delayed);
        return;
    }

    if (n <= length)
    {
        copyFromRing (ring, length, position, delayed, n);
    }
    else
    {
        copyFromRing (ring, length, position, delayed, length);
        std::memcpy (delayed + length, in, sizeof (float) * (size_t) (n - length));
    }

    delayInput (ring, length, position, in, n);
}

void Kernels::copyFromRing (const float* ring, int length, int from, float* dest, int count) noexcept
{
    const int first = std::min (count, length - from);
    std::memcpy (dest, ring + from, sizeof (float) * (size_t) first);
    std::memcpy (dest + first, ring, sizeof (float) * (size_t) (count - first));
}

void Kernels::delayInput (float* ring, int length, int& position, const float* in, int n) noexcept
{
    if (length <= 0)
        return;

    if (n <= length)
        copyToRing (ring, length, position, in, n);
    else
        copyToRing (ring, length, (position + n) % length, in + (n - length), length);

    position = (position + n) % length;
}

} // namespace velt::plugins::veltlimiter
