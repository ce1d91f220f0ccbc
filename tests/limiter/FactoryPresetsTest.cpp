/*
 * Checks the limiter's factory preset table twice: once for its form against a live Processor,
 * once against a second copy of the numbers written out by hand. Values are found by position
 * inside a preset, so the order inGain, ceiling, release, truePeak is itself part of what is
 * checked. A changed preset value therefore needs the same change in the expected rows, and a new
 * preset also needs a new count.
 */
#include "FactoryPresets.h"
#include "Processor.h"

#include <gtest/gtest.h>

using namespace velt::plugins::veltlimiter;

TEST (FactoryPresets, SeventeenEntriesOfTheFourParametersAllInRange)
{
    const auto presets = makeFactoryPresets();
    // Stops the test on a wrong count, since front() and back() on an empty list would be
    // undefined.
    ASSERT_EQ (presets.size(), 17u);
    EXPECT_EQ (presets.front().name, "Default");
    EXPECT_EQ (presets.back().name, "Creative - Total Crush");

    Processor processor;
    auto& tree = processor.getParameters();
    const juce::String expectedIds[] = { "inGain", "ceiling", "release", "truePeak" };

    for (const auto& preset : presets)
    {
        // Stops before values[k] or values[3] could index past the end of a short preset.
        ASSERT_EQ (preset.values.size(), 4u) << preset.name;

        for (size_t k = 0; k < 4; ++k)
        {
            const auto& [id, value] = preset.values[k];
            EXPECT_EQ (id, expectedIds[k]) << preset.name;

            const auto range = tree.getParameterRange (id);
            EXPECT_GE (value, range.start) << preset.name << " " << id;
            EXPECT_LE (value, range.end) << preset.name << " " << id;
            // A value between two steps would be moved on loading, and the preset would then not
            // give what it lists.
            EXPECT_NEAR (range.snapToLegalValue (value), value, 1e-5f) << preset.name << " " << id;
        }

        const bool truePeakOff = preset.name == "Master - CD Sample Peak" || preset.name == "Drums - Transient Shave";
        EXPECT_EQ (preset.values[3].second, truePeakOff ? 0.0f : 1.0f) << preset.name;
    }
}

TEST (FactoryPresets, TheTableAsShipped)
{
    struct Row
    {
        const char* name;
        float inGain, ceiling, release, truePeak;
    };

    const Row expected[] = {
        { "Default", 0, -1.0f, 100, 1 },
        { "Master - Streaming -1 dBTP", 2, -1.0f, 150, 1 },
        { "Master - Streaming -2 dBTP", 2, -2.0f, 150, 1 },
        { "Master - Loud", 8, -0.3f, 60, 1 },
        { "Master - Gentle Glue", 1.5f, -0.8f, 300, 1 },
        { "Master - CD Sample Peak", 3, -0.2f, 80, 0 },
        { "Master - Podcast Voice", 4, -1.0f, 200, 1 },
        { "Drums - Drum Bus Punch", 4, -0.5f, 40, 1 },
        { "Drums - Room Smash", 10, -0.5f, 25, 1 },
        { "Drums - Transient Shave", 2, -0.3f, 15, 0 },
        { "Bus - Mix Bus Safety", 0, -0.5f, 250, 1 },
        { "Bus - Bass Control", 2, -0.5f, 500, 1 },
        { "Vocals - Peak Catcher", 3, -1.0f, 120, 1 },
        { "Vocals - Upfront", 6, -1.0f, 80, 1 },
        { "Creative - Pump", 12, -1.0f, 250, 1 },
        { "Creative - Wall of Sound", 18, -0.5f, 100, 1 },
        { "Creative - Total Crush", 24, -0.3f, 10, 1 },
    };

    // The values are compared exactly, so a row must hold the very same float as the table, not a
    // close one.
    const auto presets = makeFactoryPresets();
    ASSERT_EQ (presets.size(), std::size (expected));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].name, juce::String (expected[i].name));
        EXPECT_EQ (presets[i].values[0].second, expected[i].inGain) << expected[i].name;
        EXPECT_EQ (presets[i].values[1].second, expected[i].ceiling) << expected[i].name;
        EXPECT_EQ (presets[i].values[2].second, expected[i].release) << expected[i].name;
        EXPECT_EQ (presets[i].values[3].second, expected[i].truePeak) << expected[i].name;
    }

    // "Default" is the parameters' own defaults.
    Processor processor;
    for (const auto& [id, value] : presets.front().values)
    {
        auto* parameter = processor.getParameters().getParameter (id);
        // The default is stored as 0 to 1, so it is converted to plain units before the
        // comparison.
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), value) << id;
    }
}
