// What release 1.0.0 saved (tests/stored/1.0.0) opens in this build with every value as it was.
#include "Processor.h"
#include "core/state/PresetManager.h"
#include "core/state/ScaleFile.h"

#include <gtest/gtest.h>

namespace
{
using velt::plugins::veltlimiter::Processor;

const juce::File stored (VELT_STORED_DIR);

// A parameter ID with the plain value, in the parameter's own unit, that it must hold after a
// restore.
struct Expected
{
    const char* id;
    float value;
};

void expectValues (Processor& processor, std::initializer_list<Expected> expected, const juce::String& what)
{
    for (const auto& [id, value] : expected)
    {
        // JUCE returns null for an unknown ID. The assertion then leaves only this helper; the
        // calling test goes on.
        const auto* raw = processor.getParameters().getRawParameterValue (id);
        ASSERT_NE (raw, nullptr) << what << ": " << id;
        // The comparison is exact, with no tolerance, so the message prints nine decimals to make
        // a difference in the last bits visible.
        EXPECT_EQ (raw->load(), value) << what << ": " << id << " is " << juce::String (raw->load(), 9);
    }
}

TEST (StoredStates, ChunksOfRelease100RestoreEveryValueAndTheEditorScale)
{
    for (const float scale : { 0.75f, 1.5f, 2.0f })
    {
        // The name contains the float as juce::String prints it, so 0.75 opens
        // state-scale-0.75.bin. A further scale needs a file named in the same way.
        const auto file = stored.getChildFile ("state-scale-" + juce::String (scale) + ".bin");
        juce::MemoryBlock chunk;
        ASSERT_TRUE (file.loadFileAsData (chunk)) << file.getFullPathName();

        Processor processor;
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

        // The ceiling is written as the float that was stored, which is not the one nearest to
        // -2.3. Shortening the literal to -2.3f would break the exact comparison.
        expectValues (processor, { { "inGain", 7.5f }, { "ceiling", -2.300001144f }, { "release", 345.0f },
                                   { "truePeak", 0.0f }, { "bypass", 1.0f }, { "truePeakMode", 0.0f } },
                      file.getFileName());
        EXPECT_EQ (processor.getStateManager().getEditorScale(), scale) << file.getFileName();
    }
}

TEST (StoredStates, AUserPresetOfRelease100LoadsWithItsValues)
{
    const auto folder = velt::core::PresetManager::getPresetFolder ("VeltLimiter");
    ASSERT_TRUE (folder.createDirectory());
    // The preset must lie in the manager's own folder before loadPreset runs, since it is loaded
    // by name and not by path.
    ASSERT_TRUE (stored.getChildFile ("Mein Master 1.veltpreset").copyFileTo (folder.getChildFile ("Mein Master 1.veltpreset")));

    Processor processor;
    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Mein Master 1"));
    expectValues (processor, { { "inGain", 3.25f }, { "ceiling", -0.7000007629394531f }, { "release", 42.0f }, { "truePeak", 0.0f },
                               { "truePeakMode", 0.0f } },
                  "the preset");
    folder.getChildFile ("Mein Master 1.veltpreset").deleteFile();
}

TEST (StoredStates, AChunkOfTheLastBuildWithoutTheModeRestoresWithTheEstimate)
{
    // A new instance starts oversampled; what was saved before the mode existed estimates, as it did.
    juce::MemoryBlock chunk;
    ASSERT_TRUE (stored.getSiblingFile ("1.0.0-ports").getChildFile ("state-true-peak-on.bin").loadFileAsData (chunk));

    Processor processor;
    // A new instance has the mode at 1, so the 0 expected after the restore cannot simply be the
    // default.
    expectValues (processor, { { "truePeakMode", 1.0f } }, "a new instance");
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    expectValues (processor, { { "inGain", 9.0f }, { "ceiling", -1.5f }, { "release", 80.0f }, { "truePeak", 1.0f }, { "bypass", 0.0f },
                               { "truePeakMode", 0.0f } },
                  "state-true-peak-on.bin");

    // Saved again by this build, the mode travels with the state.
    processor.getParameters().getParameter ("truePeakMode")->setValueNotifyingHost (1.0f);
    juce::MemoryBlock resaved;
    processor.getStateInformation (resaved);
    Processor reopened;
    // Moves the mode away from its default of 1 first; otherwise the final check would pass even
    // if the chunk did not carry the mode.
    reopened.getParameters().getParameter ("truePeakMode")->setValueNotifyingHost (0.0f);
    reopened.setStateInformation (resaved.getData(), (int) resaved.getSize());
    expectValues (reopened, { { "truePeakMode", 1.0f } }, "saved by this build");
}

TEST (StoredStates, TheScaleFileOfRelease100ReadsBack)
{
    // Comparing with an optional also covers a failed read: an empty result is unequal to 1.25 and
    // is not dereferenced.
    EXPECT_EQ (velt::core::ScaleFile::read (stored.getChildFile ("ui-scale.txt")), std::optional<float> (1.25f));
}
} // namespace
