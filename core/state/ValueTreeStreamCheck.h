#pragma once

#include <cstddef>

namespace velt::core
{

/** Checks that bytes hold a complete, bounded juce::ValueTree stream before JUCE reads them.

    juce::ValueTree::readFromStream trusts the counts and sizes in the stream: a damaged or hostile
    chunk can make it loop for billions of steps, allocate gigabytes or recurse until the stack
    overflows. This walk mirrors the stream format and accepts only streams whose every count and
    size fits in the bytes that remain and whose nesting stays shallow, so reading them afterwards
    costs time and memory in proportion to their size. Every type name, property name and string
    value must be well-formed UTF-8, and no tree may name a property twice. Bytes after the tree
    are allowed.

    Counts alone do not bound the memory: a tree, a property or an array item takes three or four
    bytes of a stream and about a hundred of memory once read, so a chunk of tiny children grows
    some twenty-five times. The nodes of a whole stream (trees, properties and array items) are
    therefore capped too, far above any state of this family. */
class ValueTreeStreamCheck final
{
public:
    ValueTreeStreamCheck() = delete;

    static bool isReadable (const void* data, std::size_t sizeInBytes) noexcept;

    /** Deepest nesting of trees and arrays that is accepted. */
    static constexpr int maxDepth = 32;

    /** Most trees, properties and array items a stream may hold together. A plug-in's state has
        a few dozen; the rest is room for later versions. */
    static constexpr std::size_t maxNodes = 4096;
};

} // namespace velt::core
