#pragma once

#include "core/processor/FactoryPreset.h"

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <set>
#include <string>
#include <vector>

namespace velt::test
{

/** The labels of the LV2 presets that lilv relates to a plug-in, each loaded from its file. */
inline std::set<std::string> presetLabels (LilvWorld* world, const LilvPlugin* plugin)
{
    LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
    std::set<std::string> labels;

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        if (LilvNodes* labelled = lilv_world_find_nodes (world, preset, label, nullptr))
        {
            labels.insert (lilv_node_as_string (lilv_nodes_get_first (labelled)));
            lilv_nodes_free (labelled);
        }
    }

    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
    lilv_node_free (label);
    return labels;
}

/** The names of a plug-in's factory presets. */
inline std::set<std::string> namesOf (const std::vector<core::FactoryPreset>& presets)
{
    std::set<std::string> names;
    for (const auto& preset : presets)
        names.insert (preset.name.toStdString());
    return names;
}

} // namespace velt::test
