#pragma once

#include "Renderer.h"

namespace velt::render
{

/** Ctrl-C (SIGINT), SIGTERM and SIGHUP turned into a request that the render loops see between
    blocks: an interrupted run unwinds like a failed one, so every temporary file is removed and no
    output is left half-written. SIGXFSZ is ignored, so that a file-size limit fails a write instead
    of ending the process. */
class StopSignal final
{
public:
    StopSignal() = delete;

    /** Installs the handlers; from then on the three signals only set the request. */
    static void install();

    /** The signal that asked the run to stop, or 0. */
    static int received() noexcept;

    /** Ends the current render with RenderStopped once a signal has asked for it. */
    static void throwIfReceived();
};

/** A render ended by a signal rather than by a problem of its own. */
struct RenderStopped : RenderError
{
    using RenderError::RenderError;
};

} // namespace velt::render
