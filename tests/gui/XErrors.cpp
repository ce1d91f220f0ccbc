// Xvfb runs without a window manager, so atoms such as WM_PROTOCOLS are missing and JUCE sets a
// window property with atom 0 when it makes its first window. JUCE installs an X error handler only
// in its own applications; without one, Xlib's default handler ends the process. Hosts install
// their own, and so does this test program, before main() runs.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

const auto installed = XSetErrorHandler (ignoreXError);
} // namespace
