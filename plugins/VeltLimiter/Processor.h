#pragma once

#include "core/processor/GainReductionTap.h"
#include "core/processor/MeterTap.h"
#include "core/processor/ProcessorBase.h"
#include "dsp/BypassMixer.h"
#include "dsp/LastResult.h"
#include "dsp/LimiterCore.h"
#include "dsp/OversampledTruePeakDetector.h"
#include "dsp/TruePeakEstimator.h"

#include <atomic>
#include <vector>

namespace velt::plugins::veltlimiter
{

/** The limiter's processor: parameters, latency, meter feeds, and the order in which the DSP
    blocks run on each sub-block. */
class Processor final : public core::ProcessorBase
{
public:
    Processor();
    ~Processor() override = default;

    juce::AudioProcessorEditor* createEditor() override;

    /** The limiter's own parameters (the base appends the bypass switch). Needs no GUI, so the
        state's fuzz target builds the real layout. */
    static juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();
    /** The parameters of later releases, which follow the bypass switch: the true-peak mode (1.1.0). */
    static core::ProcessorBase::AddedParameters makeAddedParameters();
    static core::PluginInfo makePluginInfo();
    static constexpr int stateVersion = 2;

    /** The true-peak margin of a block after the input gain, in dB; updates the estimator. */
    float estimateTruePeakMargin (const juce::AudioBuffer<float>& block);

    core::MeterTap inputTap;
    core::MeterTap outputTap;
    core::GainReductionTap gainReductionTap;

    static constexpr float lookaheadMs = 1.5f;
    static constexpr double gainRampSeconds = 0.03;

    // Defaults, also used when a parameter's raw value is not a finite number.
    static constexpr float defaultInGainDb = 0.0f;
    static constexpr float defaultCeilingDb = -1.0f;
    static constexpr float defaultReleaseMs = 100.0f;
    static constexpr bool defaultTruePeak = true;

    /** How the true-peak option finds the peaks between the samples. */
    enum class TruePeakMode
    {
        estimate = 0,   ///< a margin below the ceiling, estimated per block (the 1.0 method)
        oversampled = 1 ///< the detector sees the waveform between the samples, oversampled 4x
    };
    static constexpr TruePeakMode defaultTruePeakMode = TruePeakMode::oversampled;

    /** Whether the oversampled mode detects at this rate: below about 15 kHz the lookahead is
        shorter than the detector needs, and the limiter estimates instead. */
    static bool detectsOversampledAt (double sampleRate) noexcept;

    /** Whether the last block was limited with the oversampled detector. */
    bool isDetectingOversampled() const noexcept { return core.getDetectorDelay() != 0; }

protected:
    void prepareDsp (double sampleRate, int maxSubBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& block) override;

private:
    static void replaceNonFinite (juce::AudioBuffer<float>& block) noexcept;

    float currentInGainDb() const noexcept { return rawValueOr (inGainRaw, defaultInGainDb); }
    float currentCeilingDb() const noexcept { return rawValueOr (ceilingRaw, defaultCeilingDb); }
    float currentReleaseMs() const noexcept { return rawValueOr (releaseRaw, defaultReleaseMs); }
    bool isTruePeakOn() const noexcept { return rawValueOr (truePeakRaw, defaultTruePeak ? 1.0f : 0.0f) > 0.5f; }
    bool isOversampledMode() const noexcept
    {
        return rawValueOr (truePeakModeRaw, static_cast<float> (defaultTruePeakMode)) > 0.5f;
    }

    /** The limiter with the estimated margin (or none, with true peak off), and with the
        oversampled detector. */
    void limitEstimated (juce::AudioBuffer<float>& block, float ceilingDb);
    void limitOversampled (juce::AudioBuffer<float>& block, float ceilingDb);

    std::atomic<float>* inGainRaw = nullptr;
    std::atomic<float>* ceilingRaw = nullptr;
    std::atomic<float>* releaseRaw = nullptr;
    std::atomic<float>* truePeakRaw = nullptr;
    std::atomic<float>* truePeakModeRaw = nullptr;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain { 1.0f };
    LimiterCore core;
    BypassMixer bypassMixer;

    double dspSampleRate = 44100.0;
    TruePeakEstimator truePeak;
    OversampledTruePeakDetector detector;
    std::vector<float> detectedLevels;
    bool oversampledFits = false;

    // The conversions of parameter values, worked out again only when a value changes.
    LastResult<float, float> inGainFromDb, clipCeilingFromDb, releaseCoefFromMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace velt::plugins::veltlimiter
