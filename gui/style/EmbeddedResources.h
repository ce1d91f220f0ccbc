#pragma once

#include <vector>

namespace velt::gui
{

/** One file of a plug-in's embedded resource table. */
struct EmbeddedResource
{
    const char* name = nullptr;     ///< resource name, e.g. "Inter_ttf"
    const char* fileName = nullptr; ///< source file name, e.g. "Inter.ttf"
    const void* data = nullptr;
    int size = 0;
};

/** The plug-in's embedded resources (JUCE's generated BinaryData table), in table order. */
std::vector<EmbeddedResource> embeddedResources();

} // namespace velt::gui
