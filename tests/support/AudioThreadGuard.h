#pragma once

#include <cstddef>

namespace velt::test
{

/** Counts heap allocations (and releases) and lock acquisitions made by the current thread while it
    is alive. The test program replaces the global operator new and delete, the C allocation
    functions and the pthread lock functions with counting versions (AudioThreadGuard.cpp), so a
    scope of audio-thread code can be checked for both. Under AddressSanitizer only operator new and
    delete are counted. */
class AudioThreadGuard
{
public:
    AudioThreadGuard() noexcept;
    ~AudioThreadGuard() noexcept;

    std::size_t allocations() const noexcept;
    /** Whether malloc, free and the other C allocation functions are counted in this build. */
    static constexpr bool countsCAllocations =
#if defined(__SANITIZE_ADDRESS__)
        false;
#else
        true;
#endif
    std::size_t locks() const noexcept;

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;
};

} // namespace velt::test
