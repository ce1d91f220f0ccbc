// velt-render: limits audio files with the VeltLimiter plug-in from the command line.
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    using namespace velt::render;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    RenderOptions options;

    if (const auto error = RenderOptions::parse (args, options))
    {
        std::fprintf (stderr, "velt-render: %s\n", error->toRawUTF8());
        return 2;
    }

    if (options.mode == RenderOptions::Mode::help)
    {
        std::printf ("%s", RenderOptions::usage().toRawUTF8());
        return 0;
    }

    if (options.mode == RenderOptions::Mode::version)
    {
        std::printf ("velt-render 1.0.0\n");
        return 0;
    }

    try
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        Renderer renderer (options);

        if (options.mode == RenderOptions::Mode::demo)
            renderer.demo();
        else
            renderer.render();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "velt-render: %s\n", e.what());
        return 1;
    }

    return 0;
}
