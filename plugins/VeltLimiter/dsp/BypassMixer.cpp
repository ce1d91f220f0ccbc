#include "BypassMixer.h"

#include "Kernels.h"

#include <algorithm>
#include <cmath>

namespace velt::plugins::veltlimiter
{

void BypassMixer::prepare (double sampleRate, int delaySamples, int maxSubBlock)
{
    dryDelay = std::max (0, delaySamples);

    mix.reset (static_cast<int> (std::floor (rampSeconds * sampleRate)));
    mix.setCurrentAndTargetValue (1.0f);

    const int length = std::max (1, maxSubBlock);

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != length)
        dryBuffer.setSize (2, length);

    dryBuffer.clear();
    dryLines.assign (2, std::vector<float> (static_cast<size_t> (dryDelay), 0.0f));
    dryPositions.assign (2, 0);
}

void BypassMixer::pushDry (const juce::AudioBuffer<float>& block) noexcept
{
    const int n = std::min (block.getNumSamples(), dryBuffer.getNumSamples());
    const int channels = std::min (2, block.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        const float* const in = block.getReadPointer (c);
        float* const dry = dryBuffer.getWritePointer (c);

        Kernels::delay (dryLines[static_cast<size_t> (c)].data(), dryDelay, dryPositions[static_cast<size_t> (c)], in,
                        dry, n);
    }
}

bool BypassMixer::needsDry (bool bypassed) const noexcept
{
    return bypassed || mix.isSmoothing() || mix.getCurrentValue() < 1.0f;
}

void BypassMixer::pushDryUnread (const juce::AudioBuffer<float>& block) noexcept
{
    const int n = std::min (block.getNumSamples(), dryBuffer.getNumSamples());
    const int channels = std::min (2, block.getNumChannels());

    for (int c = 0; c < channels; ++c)
        Kernels::delayInput (dryLines[static_cast<size_t> (c)].data(), dryDelay, dryPositions[static_cast<size_t> (c)],
                             block.getReadPointer (c), n);
}

void BypassMixer::crossfade (juce::AudioBuffer<float>& block, bool bypassed) noexcept
{
    mix.setTargetValue (bypassed ? 0.0f : 1.0f);

    if (! mix.isSmoothing() && mix.getTargetValue() >= 1.0f)
        return;

    const int n = std::min (block.getNumSamples(), dryBuffer.getNumSamples());
    const int channels = std::min (2, block.getNumChannels());
    float* const out[2] = { block.getWritePointer (0), channels > 1 ? block.getWritePointer (1) : nullptr };
    const float* const dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };

    for (int i = 0; i < n; ++i)
    {
        const float x = mix.getNextValue();

        for (int c = 0; c < channels; ++c)
            out[c][i] = (1.0f - x) * dry[c][i] + x * out[c][i];
    }
}

} // namespace velt::plugins::veltlimiter
