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
    are allowed. */
class ValueTreeStreamCheck final
{
public:
    ValueTreeStreamCheck() = delete;

    static bool isReadable (const void* data, std::size_t sizeInBytes) noexcept;

    /** Deepest nesting of trees and arrays that is accepted. */
    static constexpr int maxDepth = 32;
};

} // namespace velt::core
