// velt-render: limits audio files with the VeltLimiter plug-in from the command line.
#include "CommandLineHelp.h"
#include "RenderOptions.h"
#include "RenderRun.h"
#include "Report.h"

#include <juce_events/juce_events.h>

#include <cstdio>

// Turns the command line into options, answers help and version itself and hands other modes to
// RenderRun, whose result becomes the exit code; rejected arguments give 2, a standard exception
// that reaches this level gives 1.
int main (int argc, char** argv)
{
    using namespace velt::render;

    juce::StringArray args;
    RenderOptions options;
    auto error = RenderOptions::readArguments (argc, argv, args);

    // Skipped after a reading error, so that first error is the one reported.
    if (! error)
        error = RenderOptions::parse (args, juce::File::getCurrentWorkingDirectory(), options);

    if (error)
    {
        std::fprintf (stderr, "velt-render: %s\n", error->toRawUTF8());
        return 2;
    }

    if (options.mode == RenderOptions::Mode::help)
    {
        std::printf ("%s", CommandLineHelp::helpText().toRawUTF8());
        return 0;
    }

    if (options.mode == RenderOptions::Mode::version)
    {
        std::printf ("%s\n", Report::version().toRawUTF8());
        return 0;
    }

    try
    {
        // Scoped to the try block: JUCE is shut down after the run returns or, when it throws,
        // before the handler prints.
        const juce::ScopedJuceInitialiser_GUI juce;
        return options.mode == RenderOptions::Mode::demo ? RenderRun::demo (options) : RenderRun::run (options);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "velt-render: %s\n", e.what());
        return 1;
    }
}
