// The test programs' X error handler: the one error a bare Xvfb causes passes, any other fails the
// test that caused it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace
{
TEST (XErrors, OnlyTheMissingAtomOfABareXvfbPassesAndAnyOtherErrorFailsTheTest)
{
    Display* const display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display (the GUI tests run under xvfb-run)";

    // Reading a property named by atom 0: what JUCE does for atoms a bare Xvfb lacks.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty (display, DefaultRootWindow (display), 0, 0, 1, False, AnyPropertyType, &type, &format, &items,
                        &after, &data);
    XSync (display, False);
    if (data != nullptr)
        XFree (data);

    // A window that does not exist is a real fault.
    EXPECT_NONFATAL_FAILURE (
        {
            XWindowAttributes attributes {};
            XGetWindowAttributes (display, (Window) 0x7ffffff0, &attributes);
            XSync (display, False);
        },
        "BadWindow");

    XCloseDisplay (display);
}
} // namespace
