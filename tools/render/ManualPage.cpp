// Writes velt-render's manual page, velt-render(1), to standard output; the build runs it.
#include "CommandLineHelp.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const juce::String date = argc > 1 ? juce::String (juce::CharPointer_UTF8 (argv[1])) : juce::String();
    std::fputs (velt::render::CommandLineHelp::manualPage (VELT_VERSION, date).toRawUTF8(), stdout);
    return std::ferror (stdout) != 0 ? 1 : 0;
}
