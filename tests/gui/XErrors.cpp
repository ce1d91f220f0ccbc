// Xvfb runs without a window manager, so atoms such as WM_PROTOCOLS are missing: JUCE looks them up
// as atom 0 and then sets and reads window properties named by atom 0. JUCE installs an X error
// handler only in its own applications; without one, Xlib's default handler ends the process. Hosts
// install their own, and so does this test program, before main() runs: it lets that one known
// error pass (BadAtom for atom 0, from ChangeProperty or GetProperty) and fails the running test
// on any other.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace
{
int reportXError (Display* display, XErrorEvent* error)
{
    if (error->error_code == BadAtom && error->resourceid == 0
        && (error->request_code == X_ChangeProperty || error->request_code == X_GetProperty))
        return 0;

    char text[256] {};
    XGetErrorText (display, error->error_code, text, (int) sizeof (text));
    ADD_FAILURE() << "X error " << (int) error->error_code << " (" << text << ") from request "
                  << (int) error->request_code << "." << (int) error->minor_code << " on resource 0x" << std::hex
                  << error->resourceid;
    return 0;
}

const auto installed = XSetErrorHandler (reportXError);
} // namespace
