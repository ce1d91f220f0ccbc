// Entry point of every unit-test program: points HOME at a fresh temporary folder, so that nothing
// a test does reaches the real user's application-data folder, and starts JUCE's message system.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/velt-test-home-XXXXXX";

    if (const char* home = ::mkdtemp (pattern))
        ::setenv ("HOME", home, 1);
    else
        return 2;

    ::unsetenv ("XDG_CONFIG_HOME");

    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();

    juce::File (pattern).deleteRecursively();
    return result;
}
