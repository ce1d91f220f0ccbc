#pragma once

#include <juce_graphics/juce_graphics.h>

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

/** The embedded image of that resource name, decoded once through JUCE's image cache; an invalid
    image when the table has no such resource or it does not decode. */
juce::Image embeddedImage (const char* resourceName);

} // namespace velt::gui
