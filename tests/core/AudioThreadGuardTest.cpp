// The guard behind every "allocates nothing, locks nothing" test must see every way of allocating.
#include "AudioThreadGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using velt::test::AudioThreadGuard;

namespace
{
// Kept outside the optimiser's view, so that allocations are not elided.
void* volatile sink = nullptr;
} // namespace

TEST (AudioThreadGuard, CountsEveryWayOfAllocating)
{
    struct Case
    {
        const char* name;
        bool viaC;
        std::function<void()> run;
    };

    const Case cases[] = {
        { "operator new", false, [] { auto* p = new int (1); sink = p; delete p; } },
        { "malloc", true, [] { sink = std::malloc (16); std::free (sink); } },
        { "calloc", true, [] { sink = std::calloc (4, 4); std::free (sink); } },
        { "realloc", true, [] { sink = std::realloc (nullptr, 32); std::free (sink); } },
        { "posix_memalign", true, [] { void* p = nullptr; if (::posix_memalign (&p, 64, 64) == 0) std::free (p); sink = p; } },
        { "aligned_alloc", true, [] { sink = std::aligned_alloc (64, 64); std::free (sink); } },
        { "AudioBuffer::setSize", true, [] { juce::AudioBuffer<float> b; b.setSize (2, 4096); sink = b.getWritePointer (0); } },
        { "MemoryBlock", true, [] { juce::MemoryBlock m (1024); sink = m.getData(); } },
    };

    for (const auto& c : cases)
    {
        if (c.viaC && ! AudioThreadGuard::countsCAllocations)
            continue;

        AudioThreadGuard guard;
        c.run();
        EXPECT_GT (guard.allocations(), 0u) << c.name;
    }

    // Memory allocated before the guard and released inside it counts too.
    if (AudioThreadGuard::countsCAllocations)
    {
        sink = std::malloc (8);
        AudioThreadGuard guard;
        std::free (sink);
        EXPECT_EQ (guard.allocations(), 1u);
    }
}
