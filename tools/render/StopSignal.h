#pragma once

#include "Renderer.h"

#include <csignal>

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

    /** The name a message gives the signal: "Ctrl-C", "SIGTERM", "SIGHUP". */
    static const char* nameOf (int signal) noexcept;

    /** Holds the three signals back on the calling thread while it exists, so that what it guards
        (a file's outputs moving into place) runs to its end without a handler in between; a signal
        that came meanwhile is taken when it ends, and the run stops after it. */
    class Deferral final
    {
    public:
        Deferral() noexcept;
        ~Deferral();

    private:
        sigset_t previous {};
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (Deferral)
    };
};

/** A render ended by a signal rather than by a problem of its own. */
struct RenderStopped : RenderError
{
    using RenderError::RenderError;
};

} // namespace velt::render
