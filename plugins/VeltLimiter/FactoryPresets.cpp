#include "FactoryPresets.h"

#include "ParameterIds.h"

namespace velt::plugins::veltlimiter
{

std::vector<core::FactoryPreset> makeFactoryPresets()
{
    struct Row
    {
        const char* name;
        float inGain, ceiling, release, truePeak;
    };

    static constexpr Row rows[] = {
        { "Default", 0.0f, -1.0f, 100.0f, 1.0f },
        { "Master - Streaming -1 dBTP", 2.0f, -1.0f, 150.0f, 1.0f },
        { "Master - Streaming -2 dBTP", 2.0f, -2.0f, 150.0f, 1.0f },
        { "Master - Loud", 8.0f, -0.3f, 60.0f, 1.0f },
        { "Master - Gentle Glue", 1.5f, -0.8f, 300.0f, 1.0f },
        { "Master - CD Sample Peak", 3.0f, -0.2f, 80.0f, 0.0f },
        { "Master - Podcast Voice", 4.0f, -1.0f, 200.0f, 1.0f },
        { "Drums - Drum Bus Punch", 4.0f, -0.5f, 40.0f, 1.0f },
        { "Drums - Room Smash", 10.0f, -0.5f, 25.0f, 1.0f },
        { "Drums - Transient Shave", 2.0f, -0.3f, 15.0f, 0.0f },
        { "Bus - Mix Bus Safety", 0.0f, -0.5f, 250.0f, 1.0f },
        { "Bus - Bass Control", 2.0f, -0.5f, 500.0f, 1.0f },
        { "Vocals - Peak Catcher", 3.0f, -1.0f, 120.0f, 1.0f },
        { "Vocals - Upfront", 6.0f, -1.0f, 80.0f, 1.0f },
        { "Creative - Pump", 12.0f, -1.0f, 250.0f, 1.0f },
        { "Creative - Wall of Sound", 18.0f, -0.5f, 100.0f, 1.0f },
        { "Creative - Total Crush", 24.0f, -0.3f, 10.0f, 1.0f },
    };

    std::vector<core::FactoryPreset> presets;
    presets.reserve (std::size (rows));

    for (const auto& row : rows)
        presets.push_back ({ row.name,
                             { { ids::inGain, row.inGain },
                               { ids::ceiling, row.ceiling },
                               { ids::release, row.release },
                               { ids::truePeak, row.truePeak } } });

    return presets;
}

} // namespace velt::plugins::veltlimiter
