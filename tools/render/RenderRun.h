#pragma once

#include "RenderOptions.h"

namespace velt::render
{

/** Renders the files a command line names: each on a worker thread with its own hosted plug-in,
    while the calling thread, JUCE's message thread, serves the plug-ins and shows the progress. */
class RenderRun final
{
public:
    RenderRun() = delete;

    /** Prints the report or the batch summary; returns the exit code. */
    static int run (const RenderOptions& options);

    /** Synthesises the demo clip, limits it with "Master - Loud" and writes input, output and plot. */
    static int demo (RenderOptions options);
};

} // namespace velt::render
