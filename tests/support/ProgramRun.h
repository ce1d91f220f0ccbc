#pragma once

#include <juce_core/juce_core.h>

namespace velt::test
{

/** Another program run to its end: its exit code and what it printed (stdout and stderr). */
struct ProgramRun
{
    int exitCode = -1;
    juce::String output;

    static ProgramRun of (const juce::StringArray& command, int timeoutMs = 120000)
    {
        juce::ChildProcess process;
        ProgramRun run;

        if (! process.start (command))
            return run;

        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (timeoutMs);
        run.exitCode = (int) process.getExitCode();
        return run;
    }
};

} // namespace velt::test
