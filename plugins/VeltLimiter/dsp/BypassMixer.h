#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace velt::plugins::veltlimiter
{

/** Keeps the untouched input, delayed like the processed signal, and crossfades to it over 30 ms
    while the plug-in is bypassed. */
class BypassMixer final
{
public:
    void prepare (double sampleRate, int delaySamples, int maxSubBlock);

    /** Feeds the unprocessed block into the dry delay. */
    void pushDry (const juce::AudioBuffer<float>& block) noexcept;
    /** Whether crossfade() with this bypass state will mix in the dry block: while the bypass
        ramp runs or stands anywhere but fully processed. */
    bool needsDry (bool bypassed) const noexcept;
    /** Feeds the block into the dry delay without reading the delayed block out, for blocks that
        needsDry() says stay fully processed. */
    void pushDryUnread (const juce::AudioBuffer<float>& block) noexcept;
    /** Mixes the delayed dry block into the processed one as far as the bypass ramp stands. */
    void crossfade (juce::AudioBuffer<float>& block, bool bypassed) noexcept;

    const juce::AudioBuffer<float>& getDryBuffer() const noexcept { return dryBuffer; }
    int getDryDelay() const noexcept { return dryDelay; }

    static constexpr double rampSeconds = 0.03;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix { 1.0f };
    juce::AudioBuffer<float> dryBuffer;
    std::vector<std::vector<float>> dryLines;
    std::vector<int> dryPositions;
    int dryDelay = 0;
};

} // namespace velt::plugins::veltlimiter
