#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace velt::render
{

/** Brings the limiter's float output onto the grid of an integer output format, with or without
    TPDF dither, and hands out both the integers to write and the floats a reader will read back,
    so that the measured output is the written one. Float output passes untouched. */
class Quantiser final
{
public:
    /** bits 32 with `isFloat` means float output. The dither is seeded the same every time, so
        that a render repeats exactly. */
    Quantiser (int bits, bool isFloat, bool dither, int channels, int maxFrames);

    /** Quantises `frames` samples per channel in place (channels[c] + offset on). */
    void process (float* const* channels, int offset, int frames);

    /** The integers of the last process() call, left-aligned in 32 bits as JUCE's writers take them. */
    const int* const* integers() const { return integerPointers.data(); }

    bool isActive() const { return ! floatOutput; }
    bool dithers() const { return dither; }

private:
    bool floatOutput, dither;
    int shift = 0;
    double scale = 1.0;
    std::int64_t lowest = 0, highest = 0;
    /** Triangular noise of two least significant bits peak to peak, the difference of two
        uniform draws: it makes the rounding error independent of the signal. The draws come from
        a 32-bit linear congruential generator, one per channel, computed `width` samples at a
        time so that the compiler can run it in vector registers. */
    class Noise
    {
    public:
        explicit Noise (std::uint32_t seed);
        /** Noise in least significant bits, in (-1, 1), for the next `frames` samples. */
        void triangular (double* out, int frames);

    private:
        static constexpr std::uint32_t multiplier = 1664525u, increment = 1013904223u;
        static constexpr int width = 8;
        std::uint32_t state;
        std::uint32_t evenFactor[width] {}, evenOffset[width] {}, oddFactor[width] {}, oddOffset[width] {};
        std::uint32_t groupFactor = 1, groupOffset = 0;
    };

    std::vector<Noise> generators;
    std::vector<double> noise;
    std::vector<std::vector<int>> integerData;
    std::vector<const int*> integerPointers;
};

} // namespace velt::render
