#pragma once

#include <juce_core/juce_core.h>

namespace velt::render
{

/** What velt-render says of itself, kept once: `--help` prints `helpText()`, and the build writes
    the manual page (velt-render(1)) from `manualPage()`, so the two cannot tell different things. */
struct CommandLineHelp
{
    /** What --help prints: the synopsis, the description, every option and the exit statuses. */
    static juce::String helpText();

    /** The manual page in man(7) markup: the same synopsis, description, options and exit
        statuses, then the files the tool reads and writes and examples. `date` goes into the
        page's header. */
    static juce::String manualPage (const juce::String& version, const juce::String& date);
};

} // namespace velt::render
