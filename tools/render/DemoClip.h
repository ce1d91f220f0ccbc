#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velt::render
{

/** A short drum and bass loop with strong transients, synthesised the same way every time. */
class DemoClip final
{
public:
    DemoClip() = delete;

    static juce::AudioBuffer<float> make (double sampleRate, double seconds);
};

} // namespace velt::render
