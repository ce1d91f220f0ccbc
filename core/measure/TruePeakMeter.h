#pragma once

#include <array>
#include <vector>

namespace velt::core
{

/** Sample peak and true peak of a stream: 4x oversampled (ITU-R BS.1770-4, Annex 2) through an
    interpolator of 48 taps per point fitted by least squares to the ideal reconstruction of every
    tone up to 0.46 of the rate (FractionalDelay.h): within 0.14 % of it up to 20 kHz at 44.1 kHz
    (0.012 dB), so that what is left is the 4x grid's own limit (a peak lies at most an eighth of a
    sample from a point). Written so that the compiler runs it in vector registers, since a render
    measures every sample of input and output. All memory is taken at construction: adding samples,
    reading and resetting allocate nothing. */
class TruePeakMeter final
{
public:
    explicit TruePeakMeter (int channels);

    void add (const float* const* channels, int frames);

    /** Forgets every peak and the samples before, as constructed. */
    void reset() noexcept;

    /** Largest absolute sample and interpolated value seen, the last samples included. */
    float samplePeak() const { return samples; }
    float truePeak() const;

    /** Largest absolute sample and interpolated value so far, without guessing what follows the
        last samples: the values between those are taken once the next samples arrive. */
    float truePeakSoFar() const noexcept { return samples > interpolated ? samples : interpolated; }

    static constexpr int oversampling = 4;
    static constexpr int tapsPerPhase = 48;
    /** The band the interpolator is fitted over, in cycles per sample, and its ridge. */
    static constexpr double band = 0.46, ridge = 1.0e-6;

private:
    static constexpr int history = tapsPerPhase - 1;

    struct Peaks
    {
        float samples = 0.0f, interpolated = 0.0f;
    };

    /** Peaks of the `frames` samples after the line's history, and of the values between them. */
    Peaks peaksOf (const float* line, int frames) const;

    std::array<std::array<float, tapsPerPhase>, oversampling - 1> phases {};
    std::vector<std::vector<float>> lines;     ///< per channel: the last `history` samples, then room for as many
    float samples = 0.0f, interpolated = 0.0f;
};

} // namespace velt::core
