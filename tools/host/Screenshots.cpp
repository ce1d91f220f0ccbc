// velt-screenshots: opens the built plug-in's editor in a real host (JUCE's VST3 hosting) on an X
// display, plays loud audio through it, drives the mouse as a user would (XTest) and reads the
// screen: the window limiting, with a tooltip, with the preset panel and the settings menu open,
// with the language submenu open and a tooltip in English, and bypassed, at scales 1 and 2. The
// language is chosen through the menu and set back to German at the end.
//
//   velt-screenshots <VeltLimiter.vst3> <folder>      (run under Xvfb with a large enough screen)
//
// With --playing, any plug-in of the family: only the window while the drums play at a moderate,
// slowly swelling level for a while (long enough for a minute-long history to fill a good part), at scales 1 and 2,
// written as <name>-1x.png and <name>-2x.png.
//
//   velt-screenshots <bundle.vst3> <folder> --playing <name> [seconds]
#include "LoudAudio.h"
#include "PluginHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using velt::host::PluginHost;

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

/** The screen's pixels in a rectangle, read through Xlib. */
juce::Image grab (Display* display, juce::Rectangle<int> area)
{
    const auto root = DefaultRootWindow (display);
    XImage* x = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                           AllPlanes, ZPixmap);
    if (x == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int px = 0; px < area.getWidth(); ++px)
        {
            const auto pixel = XGetPixel (x, px, y);
            image.setPixelAt (px, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                   (juce::uint8) (pixel & 0xff)));
        }

    XDestroyImage (x);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool written = image.isValid() && out.openedOk() && png.writeImageToStream (image, out);
    std::printf ("%s %s\n", written ? "wrote" : "could not write", file.getFullPathName().toRawUTF8());
    return written;
}

class Pointer
{
public:
    explicit Pointer (Display* d) : display (d) {}

    void moveTo (juce::Point<int> p)
    {
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        XFlush (display);
    }

    void click (juce::Point<int> p)
    {
        moveTo (p);
        PluginHost::pumpMessages (60);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        PluginHost::pumpMessages (60);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    void press (KeySym key, int times = 1)
    {
        const auto code = XKeysymToKeycode (display, key);
        for (int i = 0; i < times; ++i)
        {
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XFlush (display);
            PluginHost::pumpMessages (60);
        }
    }

private:
    Display* display;
};

/** The window alone while audio plays: one picture per scale, of the same editor resized. */
bool shootPlaying (juce::AudioPluginInstance& instance, Display* display, const juce::File& folder, const juce::String& name,
                   int seconds)
{
    const velt::host::RealTimePlayer audio (instance, 0.5f, 9.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return false;

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    Pointer (display).moveTo ({ 1590, 1090 }); // off the window
    bool ok = true;

    for (const int scale : { 1, 2 })
    {
        editor->setSize (560 * scale, 480 * scale);
        PluginHost::pumpMessages (scale == 1 ? seconds * 1000 : 1500);
        const auto file = folder.getChildFile (name + "-" + juce::String (scale) + "x.png");
        ok = writePng (grab (display, { 0, 0, 560 * scale, 480 * scale }), file) && ok;
    }

    editor->setSize (560, 480);
    PluginHost::pumpMessages (800); // the scale file keeps the base size
    editor.reset();
    PluginHost::pumpMessages (200);
    return ok;
}

} // namespace

int main (int argc, char** argv)
{
    const bool playing = argc >= 5 && juce::String (argv[3]) == "--playing";
    if (argc != 3 && ! playing)
    {
        std::fprintf (stderr, "usage: velt-screenshots <VeltLimiter.vst3> <folder>\n"
                              "       velt-screenshots <bundle.vst3> <folder> --playing <name> [seconds]\n");
        return 2;
    }

    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (argv[1]);
    const auto folder = cwd.getChildFile (argv[2]);
    folder.createDirectory();

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }

    PluginHost host;
    juce::String error;
    auto instance = host.load (bundle, 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    PluginHost::prepare (*instance, 48000.0, 512);

    if (playing)
    {
        const bool ok = shootPlaying (*instance, display, folder, argv[4], argc >= 6 ? juce::jmax (1, std::atoi (argv[5])) : 30);
        XCloseDisplay (display);
        return ok ? 0 : 1;
    }

    juce::AudioProcessorParameter* bypass = nullptr;
    juce::AudioProcessorParameter* gain = nullptr;
    for (auto* parameter : instance->getParameters())
    {
        if (parameter->getName (64).equalsIgnoreCase ("bypass"))
            bypass = parameter;
        if (parameter->getName (64).containsIgnoreCase ("gain"))
            gain = parameter;
    }
    if (gain != nullptr)
        gain->setValueNotifyingHost (gain->getValueForText ("8"));

    const velt::host::RealTimePlayer audio (*instance);
    Pointer pointer (display);
    bool ok = true;

    for (const int scale : { 1, 2 })
    {
        if (bypass != nullptr)
            bypass->setValueNotifyingHost (0.0f);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return 1;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        PluginHost::pumpMessages (200);
        editor->setSize (560 * scale, 480 * scale);
        PluginHost::pumpMessages (4500); // the gain-reduction history fills

        const auto at = [scale] (int x, int y) { return juce::Point<int> (x * scale, y * scale); };
        const auto window = juce::Rectangle<int> (0, 0, 560 * scale, 480 * scale);
        const auto name = [&folder, scale] (const char* state) {
            return folder.getChildFile ("host-" + juce::String (state) + "-" + juce::String (scale) + "x.png");
        };

        pointer.moveTo (at (548, 200)); // over a quiet part of the window
        PluginHost::pumpMessages (300);
        ok = writePng (grab (display, window), name ("limiting")) && ok;

        pointer.moveTo (at (280, 340)); // the ceiling knob
        PluginHost::pumpMessages (700);
        ok = writePng (grab (display, window), name ("tooltip")) && ok;

        pointer.click (at (280, 28)); // the preset name
        PluginHost::pumpMessages (400);
        ok = writePng (grab (display, window), name ("presets")) && ok;
        pointer.click (at (40, 280)); // anywhere else closes the list
        PluginHost::pumpMessages (300);

        pointer.click (at (534, 28)); // settings
        PluginHost::pumpMessages (500);
        ok = writePng (grab (display, window.withWidth (560 * scale + 200 * scale)), name ("settings")) && ok;

        // The language submenu, reached with the keys: the fifth item that can be chosen, then
        // right into the submenu (its first language highlighted).
        pointer.press (XK_Down, 5);
        pointer.press (XK_Right);
        PluginHost::pumpMessages (400);
        const int screenWidth = DisplayWidth (display, DefaultScreen (display));
        ok = writePng (grab (display, window.withWidth (juce::jmin (screenWidth, 560 * scale + 360 * scale))), name ("settings-language")) && ok;
        pointer.press (XK_Down); // English
        pointer.press (XK_Return);
        PluginHost::pumpMessages (300);

        pointer.moveTo (at (548, 200));
        PluginHost::pumpMessages (300);
        pointer.moveTo (at (280, 340)); // the ceiling knob
        PluginHost::pumpMessages (700);
        ok = writePng (grab (display, window), name ("tooltip-english")) && ok;

        // Back to German, the default.
        pointer.click (at (534, 28));
        PluginHost::pumpMessages (500);
        pointer.press (XK_Down, 5);
        pointer.press (XK_Right);
        pointer.press (XK_Return);
        PluginHost::pumpMessages (300);

        if (bypass != nullptr)
            bypass->setValueNotifyingHost (1.0f);
        pointer.moveTo (at (548, 200));
        PluginHost::pumpMessages (800);
        ok = writePng (grab (display, window), name ("bypassed")) && ok;

        editor.reset();
        PluginHost::pumpMessages (200);
    }

    XCloseDisplay (display);
    return ok ? 0 : 1;
}
