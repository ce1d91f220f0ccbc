#pragma once

#include "core/measure/LoudnessTap.h"
#include "core/processor/MeterTap.h"
#include "core/processor/ProcessorBase.h"

#include <atomic>
#include <memory>

namespace velt::plugins::veltmeter
{

/** The loudness meter's processor: passes the audio through untouched, measures its loudness
    (BS.1770 momentary, short-term, integrated, loudness range) and true peak on the audio thread,
    and publishes the figures and the input levels to the editor. */
class Processor final : public core::ProcessorBase
{
public:
    Processor();
    ~Processor() override;

    juce::AudioProcessorEditor* createEditor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();
    static core::PluginInfo makePluginInfo();
    static constexpr int stateVersion = 1;

    /** Starts the integrated loudness, the range and the true-peak maximum again. Any thread; the
        audio thread carries it out at its next block and counts it in loudnessTap.resets. */
    void requestReset() noexcept { resetRequested.store (true); }

    core::MeterTap inputTap;
    core::LoudnessTap loudnessTap;

    static constexpr float defaultTargetLufs = -14.0f;
    static constexpr float defaultTruePeakLimitDb = -1.0f;

    /** The parameters' current values (the defaults while a raw value is not a finite number). */
    float targetLufs() const noexcept;
    float truePeakLimitDb() const noexcept;

    /** The five figures of the window, for hosts: momentary, short-term and integrated loudness,
        loudness range and the true-peak maximum, from loudnessTap. */
    std::vector<HostReadout> getHostReadouts() const override;
    float getHostReadoutValue (size_t index) const noexcept override;

protected:
    void prepareDsp (double sampleRate, int maxSubBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& block) override;
    void releaseDsp() override;

private:
    void measure (const juce::AudioBuffer<float>& block) noexcept;
    void publishLoudness() noexcept;
    void resetMeasurement() noexcept;
    void clearLoudnessTap() noexcept;
    /** True for the first block of playback that the host says starts at the session's start. */
    bool playbackStartedAtSessionStart() noexcept;

    struct Measurement;
    std::unique_ptr<Measurement> measurement;
    std::atomic<bool> resetRequested { false };
    std::atomic<float>* targetRaw = nullptr;
    std::atomic<float>* truePeakLimitRaw = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace velt::plugins::veltmeter
