#pragma once

#include <cstddef>

namespace velt::test
{

/** Counts heap allocations and lock acquisitions made by the current thread while it is alive.
    The test program replaces the global operator new and the pthread lock functions with counting
    versions (AudioThreadGuard.cpp), so a scope of audio-thread code can be checked for both. */
class AudioThreadGuard
{
public:
    AudioThreadGuard() noexcept;
    ~AudioThreadGuard() noexcept;

    std::size_t allocations() const noexcept;
    std::size_t locks() const noexcept;

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;
};

} // namespace velt::test
