#pragma once

// The editor tests' fixture: the limiter's processor and editors opened on it, with the scale file
// of the test's own home folder.
#include "Editor.h"
#include "GuiTestSupport.h"
#include "ScopedLocale.h"
#include "core/diagnostics/Diagnostics.h"

#include <sys/stat.h>

#include <memory>

namespace velt::test
{

/** Runs the message loop (timers, async calls) for about that long. */
inline void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        pumpMessages();
        juce::Thread::sleep (5);
    }
    pumpMessages();
}

class EditorTest : public GuiTest
{
protected:
    void SetUp() override
    {
        scaleFile().deleteFile();
        languageFile().deleteFile();
    }
    void TearDown() override
    {
        scaleFile().deleteFile();
        languageFile().deleteFile();
    }

    std::unique_ptr<plugins::veltlimiter::Editor> open() { return std::make_unique<plugins::veltlimiter::Editor> (processor); }

    static juce::File scaleFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Velt Audio/VeltLimiter/ui-scale.txt");
    }

    static juce::File languageFile() { return scaleFile().getSiblingFile ("ui-language.txt"); }

    /** Where a component shows in the window, transform included. */
    static juce::Rectangle<int> inWindow (juce::Component& editor, juce::Component& c)
    {
        return editor.getLocalArea (&c, c.getLocalBounds());
    }
};

} // namespace velt::test
