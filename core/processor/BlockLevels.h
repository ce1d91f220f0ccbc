#pragma once

namespace velt::core
{

/** The level measurements of a block that the meter feeds publish, at the widest vector size this
    processor offers. */
class BlockLevels final
{
public:
    BlockLevels() = delete;

    /** The largest magnitude and the sum of squares (in double precision) of a channel. */
    static void peakAndSumOfSquares (const float* samples, int n, float& peak, double& sumOfSquares) noexcept;
};

} // namespace velt::core
