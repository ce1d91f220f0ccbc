#pragma once

#include "core/processor/AtomicExtreme.h"

#include <atomic>

namespace velt::core
{

/** Gain-reduction feed from the audio thread to a gain-reduction meter: the deepest reduction since
    the meter last took it, and the deepest since the user last reset the readout. Both in dB, at
    most 0; the audio thread only lowers them. */
struct GainReductionTap
{
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> gainReductionMaxDb { 0.0f };

    /** Audio thread. */
    void publish (float blockMinGainDb) noexcept
    {
        AtomicExtreme::lower (gainReductionDb, blockMinGainDb);
        AtomicExtreme::lower (gainReductionMaxDb, blockMinGainDb);
    }
};

} // namespace velt::core
