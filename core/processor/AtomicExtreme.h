#pragma once

#include <atomic>

namespace velt::core
{

/** Raises or lowers an atomic value by compare-and-swap, never moving it the other way. Lock-free,
    so the audio thread can publish extremes that the message thread takes with an exchange. */
struct AtomicExtreme
{
    static void raise (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();
        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }

    static void lower (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();
        while (value < current && ! target.compare_exchange_weak (current, value))
        {
        }
    }
};

} // namespace velt::core
