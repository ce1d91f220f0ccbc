#pragma once

// What the real-host tests share: the built bundle and an instance loaded from it.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace velt::test
{

// The bundle is two folders above its binary (VeltLimiter.vst3/Contents/x86_64-linux).
inline const juce::File bundle = juce::File (VELT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
inline const juce::File meterBundle = juce::File (VELT_METER_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();

/** How often `part` occurs in `text` (a log's lines, for example). */
inline int occurrences (const juce::String& text, const juce::String& part)
{
    int found = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++found;
    return found;
}

struct Loaded
{
    host::PluginHost host;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    explicit Loaded (double rate = 48000.0, int block = 512, const juce::File& from = bundle)
    {
        juce::String error;
        instance = host.load (from, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
    }
};

} // namespace velt::test
