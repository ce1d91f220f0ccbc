#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace velt::test
{

/** Whether two buffers hold the same channels and samples, bit for bit (NaNs and signed zeros
    included, which a comparison of values would not tell apart). */
inline bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

} // namespace velt::test
