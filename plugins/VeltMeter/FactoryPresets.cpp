#include "FactoryPresets.h"

#include "ParameterIds.h"

namespace velt::plugins::veltmeter
{

std::vector<core::FactoryPreset> makeFactoryPresets()
{
    struct Row
    {
        const char* name;
        float targetLufs, truePeakLimitDb;
    };

    // Integrated loudness and true-peak ceiling as the services and broadcast recommendations ask
    // for programme material.
    static constexpr Row rows[] = {
        { "Default", -14.0f, -1.0f },
        { "Streaming - Standard", -14.0f, -1.0f },
        { "Streaming - YouTube", -14.0f, -1.0f },
        { "Streaming - Apple Music", -16.0f, -1.0f },
        { "Streaming - Spotify Loud", -11.0f, -2.0f },
        { "Broadcast - EBU R128", -23.0f, -1.0f },
        { "Broadcast - ATSC A/85", -24.0f, -2.0f },
        { "Broadcast - ARIB TR-B32", -24.0f, -1.0f },
        { "Podcast - Spoken Word", -16.0f, -1.0f },
    };

    std::vector<core::FactoryPreset> presets;
    presets.reserve (std::size (rows));

    for (const auto& row : rows)
        presets.push_back ({ row.name, { { ids::targetLoudness, row.targetLufs }, { ids::truePeakLimit, row.truePeakLimitDb } } });

    return presets;
}

} // namespace velt::plugins::veltmeter
