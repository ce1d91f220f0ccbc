#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace velt::plugins::veltlimiter
{

/** The level the limiter's detector sees in its oversampled true-peak mode: for each sample, the
    largest peak over both channels of the band-limited waveform between the sample and the next.

    The waveform between the samples comes from a polyphase interpolator (4x): for each of the three
    points at a quarter, a half and three quarters of the interval, 64 taps fitted by least squares
    to the ideal reconstruction of every tone up to 0.47 of the sample rate; the sample points
    themselves are exact. Its error against ideal reconstruction is below 0.02 % up to 0.3 of the
    sample rate, 0.06 % up to 0.4535 (20 kHz at 44.1 kHz) and 0.3 % at 0.47; above that it rolls
    off, to half the amplitude at half the rate. A peak between two of the points is found by the parabola through the
    largest point and its neighbours, which takes the 4x grid's own shortfall (up to 0.7 dB for a
    tone near half the rate) down to a few hundredths of a dB. The taps are long and the window
    wide so that content close to half the rate, where white noise and hard transients put the
    largest overshoots between the samples, is rebuilt too.

    The interpolator needs 32 samples after the interval it reconstructs, so the level of a sample
    is ready `latency` samples after the sample arrived: process() delivers, for each sample of the
    block, the level of the sample `latency` places before it.

    Every level is worked out with the same arithmetic wherever the host's blocks begin and end, so
    that the limiter's output does not depend on the block size. */
class OversampledTruePeakDetector final
{
public:
    static constexpr int factor = 4;
    static constexpr int tapsPerPhase = 64;
    static constexpr int latency = tapsPerPhase / 2;
    /** The band the interpolator is fitted over, in cycles per sample, and its ridge. */
    static constexpr double band = 0.47, ridge = 1.0e-6;

    OversampledTruePeakDetector();

    /** Forgets every sample seen. */
    void reset() noexcept;

    /** levels[i] = the true-peak level of the sample `latency` places before sample i of the block
        (over its first two channels; a mono block counts once). levels has room for the block. */
    void process (const juce::AudioBuffer<float>& block, float* levels) noexcept;

    /** Takes the block into the history without working out levels, so that the detector can take
        over at any block with the right samples before it. */
    void keepHistory (const juce::AudioBuffer<float>& block) noexcept;

    /** The largest magnitude over both channels of each of the `latency` newest samples, oldest
        first: the samples whose levels process() has not delivered yet. */
    void pendingSamplePeaks (float* peaks) const noexcept;

    /** The coefficients of the three points between the samples (a quarter, a half, three
        quarters), tap k weighing the sample k - (latency - 1) places after the one the point
        follows. */
    using Phase = std::array<float, tapsPerPhase>;
    static const std::array<Phase, factor - 1>& coefficients() noexcept;

    /** The same, folded in pairs (tap k with tap tapsPerPhase - 1 - k) as the detector computes
        them: the quarter point's symmetric half, its antisymmetric half, and the half point's, each
        over the first half of the taps. The three-quarter point is the quarter point's mirror. */
    static const std::array<float, 3 * tapsPerPhase / 2>& foldedCoefficients() noexcept;

private:
    static constexpr int historyLength = tapsPerPhase - 1;
    static constexpr int chunkSize = 256;
    static constexpr int padding = 8;

    /** Per channel: the history, then the chunk, then room for a whole vector past its end. */
    std::array<std::array<float, historyLength + chunkSize + padding>, 2> lines {};
    std::array<float, chunkSize + padding> chunkLevels {};
    /** Per channel, the point three quarters after the newest sample whose level was delivered. */
    std::array<float, 2> lastPoints {};
};

} // namespace velt::plugins::veltlimiter
