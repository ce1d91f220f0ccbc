#include "gui/style/EmbeddedResources.h"

// The resource table is generated per plug-in by JUCE's binary-data step; every plug-in of the
// family provides one under this name.
#include <BinaryData.h>

#include <cstddef>
#include <cstring>

namespace velt::gui
{

std::vector<EmbeddedResource> embeddedResources()
{
    std::vector<EmbeddedResource> table;
    table.reserve (static_cast<std::size_t> (BinaryData::namedResourceListSize));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* name = BinaryData::namedResourceList[i];
        int size = 0;
        const void* data = BinaryData::getNamedResource (name, size);
        table.push_back ({ name, BinaryData::getNamedResourceOriginalFilename (name), data, size });
    }

    return table;
}

juce::Image embeddedImage (const char* resourceName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (std::strcmp (BinaryData::namedResourceList[i], resourceName) != 0)
            continue;

        int size = 0;
        const void* data = BinaryData::getNamedResource (resourceName, size);
        return data != nullptr && size > 0 ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    }

    return {};
}

} // namespace velt::gui
