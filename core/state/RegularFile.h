#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velt::core
{

/** The bytes of a regular file of at most `limit` bytes, or nothing. Opened without blocking, so a
    pipe or a device that has taken the place of a file the user may have edited cannot stall the
    caller. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 limit);

} // namespace velt::core
