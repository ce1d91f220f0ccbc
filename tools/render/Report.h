#pragma once

#include "Renderer.h"

namespace velt::render
{

/** How the results of a run are told: one file's report as text or JSON, a batch's table. */
class Report final
{
public:
    Report() = delete;

    static juce::String text (const FileReport& report);
    static juce::var json (const FileReport& report);
    static juce::String summary (const std::vector<FileReport>& reports, double seconds);

    static juce::String version() { return "velt-render " VELT_VERSION; }
};

} // namespace velt::render
