#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace velt::core
{

/** Integrated loudness and loudness range of a stream after ITU-R BS.1770-4 and EBU Tech 3342, in
    constant memory: K-weighting (a high shelf and the RLB high-pass, both re-derived for the
    actual sample rate), 400 ms blocks every 100 ms gated at -70 LUFS and 10 LU below their mean,
    and 3 s windows every 100 ms gated at -70 LUFS and 20 LU below their mean for the range between
    their 10th and 95th percentiles. Blocks are kept as a histogram of 0.01 LU bins that sums the
    blocks' energies, so means are exact and only a block within 0.01 LU of a gate can fall on the
    wrong side of it. Every channel weighs 1, as the left, right and centre channels do.

    A live display reads the momentary (last 400 ms) and short-term (last 3 s) loudness after every
    100 ms step; the steps before the first count as silence there. All memory is taken at
    construction: adding samples, reading and resetting allocate nothing. */
class LoudnessMeter final
{
public:
    LoudnessMeter (int channels, double sampleRate, bool measureRange = true);

    /** Channels are filtered in pairs, side by side. */
    void add (const float* const* channels, int frames);

    /** a.add (aChannels, frames) and b.add (bChannels, frames) at once, in vectors twice as wide,
        when both meters measure one or two channels at the same rate. */
    static void addTogether (LoudnessMeter& a, const float* const* aChannels, LoudnessMeter& b,
                             const float* const* bChannels, int frames);

    /** Starts again, as constructed: no steps, no blocks, filters at rest. */
    void reset() noexcept;

    /** The 100 ms steps completed since construction or the last reset. */
    std::int64_t completedSteps() const noexcept { return steps; }
    /** Frames still to add before the current step completes. */
    int framesToNextStep() const noexcept { return stepLength - filled; }

    /** Loudness of the last 400 ms and of the last 3 s of completed steps; -inf in silence. */
    double momentaryLufs() const noexcept;
    double shortTermLufs() const noexcept;

    /** -inf until a block passes the gates. */
    double integratedLufs() const;
    /** -inf, which no range can be, until two windows pass the gates, and without measureRange. */
    double loudnessRangeLu() const;

    /** A biquad's coefficients, a0 being 1. */
    struct Biquad
    {
        double b0, b1, b2, a1, a2;

        bool operator== (const Biquad&) const = default;
    };

    /** The shelf and the high-pass for this rate. */
    static std::array<Biquad, 2> kWeighting (double sampleRate);

private:
    /** Block energies by loudness in 0.01 LU bins from the absolute gate up. */
    class Histogram
    {
    public:
        Histogram();
        void add (double energy);
        /** Mean energy of the blocks at most `belowMeanLu` under the mean of all. */
        double gatedMean (double belowMeanLu) const;
        /** The blocks at most `belowMeanLu` under the mean: loudness at fractions p of their count. */
        double percentileLufs (double belowMeanLu, double p) const;
        std::uint64_t blocks (double belowMeanLu) const;
        void clear() noexcept;

    private:
        int firstBin (double belowMeanLu) const;

        std::vector<std::uint64_t> counts;
        std::vector<double> energies;
        std::uint64_t total = 0;
        double sum = 0.0;
    };

    void filterStep (const float* const* channels, int offset, int frames);
    void endStep();
    /** Mean square of the last `count` steps, those before the first counting as silence. */
    double meanOfLastSteps (int count) const noexcept;

    int numChannels;
    bool withRange;
    std::array<Biquad, 2> filters;
    /** Per channel, in pairs: the shelf's last inputs and outputs, then the high-pass's outputs. */
    std::vector<double> states;
    static constexpr int stateSize = 6;
    int stepLength;                                 ///< 100 ms in frames
    int filled = 0;                                 ///< frames of the current step so far
    double stepSum = 0.0;                           ///< squares of the current step, all channels
    static constexpr int stepsPerBlock = 4, stepsPerWindow = 30;
    std::array<double, stepsPerWindow> recent {};   ///< squares of the last steps, a ring
    std::int64_t steps = 0;
    Histogram blockHistogram, windowHistogram;
};

} // namespace velt::core
