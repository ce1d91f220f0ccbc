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
    juce::Random random { 0x5eed };
    std::vector<double> noise;
    std::vector<std::vector<int>> integerData;
    std::vector<const int*> integerPointers;
};

} // namespace velt::render
