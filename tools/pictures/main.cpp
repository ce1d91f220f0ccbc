// velt-pictures: paints the editor's controls in their typical states into PNG contact sheets (for
// the README), and draws the plug-in's two images (the word mark and the round mark).
//
//   velt-pictures controls <folder>   writes controls-1x.png and controls-2x.png
//   velt-pictures artwork <folder>    writes veltlogo.png and velt-moon-1024.png
//   velt-pictures meters <folder>     writes meters-1x.png and meters-2x.png
//   velt-pictures editor <folder> [scale...]
//                                     paints the whole editor in seven states at scales 1 and 2, or
//                                     at the scales given (0.75 to 2)
#include "EditorShots.h"
#include "MeterSheet.h"
#include "Processor.h"
#include "gui/controls/Knob.h"
#include "gui/controls/RoundToggle.h"
#include "gui/controls/SectionLabel.h"
#include "gui/controls/Toggle.h"
#include "gui/controls/ValueChip.h"
#include "gui/style/LookAndFeel.h"
#include "gui/style/Theme.h"
#include "gui/style/Typography.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace velt;

const juce::Colour limiterAccent { 0xFF2E6FD0 };

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool written = out.openedOk() && png.writeImageToStream (image, out);
    std::printf ("%s %s\n", written ? "wrote" : "could not write", file.getFullPathName().toRawUTF8());
    return written;
}

//==============================================================================
/** The word mark: "veltsound" in the bold display face, dark on transparent, filling 1609 x 288. */
juce::Image drawLogo()
{
    juce::Image image (juce::Image::ARGB, 1609, 288, true);
    juce::Graphics g (image);
    const auto theme = gui::makeTheme (limiterAccent);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (gui::boldDisplayFont (100.0f), "veltsound", 0.0f, 0.0f);
    juce::Path text;
    glyphs.createPath (text);

    const auto area = juce::Rectangle<float> (1609.0f, 288.0f).reduced (8.0f, 12.0f);
    text.applyTransform (text.getTransformToScaleToFit (area, true, juce::Justification::centred));
    g.setColour (theme.textPrimary);
    g.fillPath (text);
    return image;
}

/** The round mark: a crescent moon in the accent colour on a light disc. */
juce::Image drawMoon()
{
    juce::Image image (juce::Image::ARGB, 1024, 1024, true);
    juce::Graphics g (image);
    const auto theme = gui::makeTheme (limiterAccent);

    const juce::Rectangle<float> disc (8.0f, 8.0f, 1008.0f, 1008.0f);
    g.setColour (theme.surface);
    g.fillEllipse (disc);

    // The full moon, then the disc's colour over all but a crescent of it.
    g.setColour (theme.accent);
    g.fillEllipse (232.0f, 212.0f, 600.0f, 600.0f);
    juce::Path bite;
    bite.addEllipse (404.0f, 132.0f, 560.0f, 560.0f);
    g.reduceClipRegion (bite);
    g.setColour (theme.surface);
    g.fillEllipse (disc);
    return image;
}

//==============================================================================
/** One cell of a contact sheet: a component in one state, with a caption under it. */
struct Cell
{
    juce::String caption;
    std::unique_ptr<juce::Component> component;
    juce::Rectangle<int> bounds;
};

class ControlSheet
{
public:
    explicit ControlSheet (plugins::veltlimiter::Processor& p) : state (p.getStateManager()) {}

    juce::Image paint (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (width * scale), juce::roundToInt (height * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (theme.bg0);
        graphics = &g;

        build();
        paintPendingCells();

        graphics = nullptr;
        for (auto& cell : cells)
            cell.component->setLookAndFeel (nullptr);
        cells.clear();
        painted = 0;
        return image;
    }

private:
    template <typename Control>
    Control& add (const juce::String& caption, std::unique_ptr<Control> control, juce::Rectangle<int> bounds)
    {
        control->setLookAndFeel (&lookAndFeel);
        control->setBounds (bounds);
        auto& ref = *control;
        cells.push_back ({ caption, std::move (control), bounds });
        return ref;
    }

    juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f,
                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, at != down };
    }

    /** Paints the cells added since the last call, in the state they are in now. */
    void paintPendingCells()
    {
        auto& g = *graphics;

        for (; painted < cells.size(); ++painted)
        {
            const auto& cell = cells[painted];
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (cell.bounds.getPosition());
                cell.component->paintEntireComponent (g, true);
            }
            g.setColour (theme.textSecondary);
            g.setFont (gui::bodyFont (10.0f));
            g.drawText (cell.caption, cell.bounds.getX() - 10, cell.bounds.getBottom() + 4, cell.bounds.getWidth() + 20, 14,
                        juce::Justification::centredTop, true);
        }
    }

    /** Bound controls follow their parameter: the cells before a change are painted first. */
    void setPlain (const char* id, float value)
    {
        paintPendingCells();
        auto& p = state.getParameterOrPlaceholder (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    void build()
    {
        using gui::Knob;
        setPlain ("inGain", 6.0f);
        setPlain ("ceiling", -1.0f);
        setPlain ("release", 100.0f);

        // Row 1: knobs.
        int x = 24;
        const int knobY = 44;
        add ("section label", std::make_unique<gui::SectionLabel> ("limiter", theme), { 24, 14, 472, 16 });
        add ("idle", std::make_unique<Knob> (state, "inGain", "gain", theme, false, "", Knob::Size::Large), { x, knobY, 96, 140 });
        auto& hovered = add ("hovered", std::make_unique<Knob> (state, "ceiling", "ceiling", theme, false, "", Knob::Size::Large),
                             { x += 120, knobY, 96, 140 });
        hovered.mouseEnter (event (hovered, { 40, 60 }, { 40, 60 }));
        add ("medium, bipolar", std::make_unique<Knob> (state, "ceiling", "balance", theme, true, "", Knob::Size::Medium),
             { x += 120, knobY, 96, 140 });
        add ("disabled (no parameter)", std::make_unique<Knob> (state, "missing", "width", theme, false, "", Knob::Size::Small),
             { x += 120, knobY, 96, 140 });

        // Row 2: value chips.
        x = 24;
        const int chipY = 220;
        add ("chip", std::make_unique<gui::ValueChip> (state, "release", theme, ""), { x, chipY, 64, 20 });
        setPlain ("release", 1000.0f); // dragged upwards at the top of its range, so the value stays
        auto& dragged = add ("dragging", std::make_unique<gui::ValueChip> (state, "release", theme, ""), { x += 100, chipY, 64, 20 });
        dragged.mouseDown (event (dragged, { 32, 10 }, { 32, 10 }));
        dragged.mouseDrag (event (dragged, { 32, 6 }, { 32, 10 }));
        auto& editing = add ("editing", std::make_unique<gui::ValueChip> (state, "ceiling", theme, ""), { x += 100, chipY, 64, 20 });
        editing.mouseDown (event (editing, { 32, 10 }, { 32, 10 }));
        editing.mouseUp (event (editing, { 32, 10 }, { 32, 10 }));
        add ("disabled", std::make_unique<gui::ValueChip> (state, "missing", theme, ""), { x += 100, chipY, 64, 20 });

        // Row 3: toggles and round toggles.
        x = 24;
        const int toggleY = 276;
        setPlain ("truePeak", 0.0f);
        add ("toggle off", std::make_unique<gui::Toggle> (state, "truePeak", "true peak", ""), { x, toggleY, 84, 24 });
        auto& over = add ("off, hovered", std::make_unique<gui::Toggle> (state, "missing", "true peak", ""), { x += 104, toggleY, 84, 24 });
        over.setState (juce::Button::buttonOver);
        auto& on = add ("on", std::make_unique<gui::Toggle> (state, "missing", "true peak", ""), { x += 104, toggleY, 84, 24 });
        on.setToggleState (true, juce::dontSendNotification);
        auto& disabledOn = add ("on, disabled", std::make_unique<gui::Toggle> (state, "missing", "true peak", ""), { x += 104, toggleY, 84, 24 });
        disabledOn.setToggleState (true, juce::dontSendNotification);
        disabledOn.setEnabled (false);

        x = 24;
        const int roundY = 334;
        setPlain ("bypass", 0.0f);
        add ("power off", std::make_unique<gui::RoundToggle> (state, "bypass", gui::RoundToggle::Icon::Power, theme, ""), { x + 27, roundY, 30, 30 });
        add ("delta off", std::make_unique<gui::RoundToggle> (state, "truePeak", gui::RoundToggle::Icon::Delta, theme, ""), { x += 104, roundY, 30, 30 });
        setPlain ("bypass", 1.0f);
        setPlain ("truePeak", 1.0f);
        add ("power on", std::make_unique<gui::RoundToggle> (state, "bypass", gui::RoundToggle::Icon::Power, theme, ""), { x += 104, roundY, 30, 30 });
        add ("delta on", std::make_unique<gui::RoundToggle> (state, "truePeak", gui::RoundToggle::Icon::Delta, theme, ""), { x += 104, roundY, 30, 30 });
        setPlain ("bypass", 0.0f);

        // Row 4: text buttons drawn by the look-and-feel.
        x = 24;
        const int buttonY = 392;
        auto button = [this] (const juce::String& caption, const juce::String& text, juce::Rectangle<int> bounds) -> juce::TextButton& {
            return add (caption, std::make_unique<juce::TextButton> (text), bounds);
        };
        button ("button", "A", { x + 22, buttonY, 40, 24 });
        button ("hovered", "B", { x += 104, buttonY, 40, 24 }).setState (juce::Button::buttonOver);
        button ("toggled on", "A", { x += 104, buttonY, 40, 24 }).setToggleState (true, juce::dontSendNotification);
        button ("disabled", "B", { x += 104, buttonY, 40, 24 }).setEnabled (false);
    }

    core::StateManager& state;
    const gui::Theme theme = gui::makeTheme (limiterAccent);
    gui::LookAndFeel lookAndFeel { theme };
    std::vector<Cell> cells;
    size_t painted = 0;
    juce::Graphics* graphics = nullptr;
    static constexpr float width = 520.0f, height = 440.0f;
};

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const bool editorWithScales = argc > 3 && juce::String (argv[1]) == "editor";
    if ((argc != 3 && ! editorWithScales) || ! juce::StringArray { "controls", "artwork", "meters", "editor" }.contains (argv[1]))
    {
        std::fprintf (stderr, "usage: velt-pictures controls|artwork|meters <folder>\n"
                              "       velt-pictures editor <folder> [scale...]\n");
        return 2;
    }

    std::vector<float> editorScales;
    for (int i = 3; i < argc; ++i)
    {
        const auto scale = juce::String (argv[i]).getFloatValue();
        if (! (scale >= 0.75f && scale <= 2.0f))
        {
            std::fprintf (stderr, "velt-pictures: a scale lies between 0.75 and 2, not %s\n", argv[i]);
            return 2;
        }
        editorScales.push_back (scale);
    }
    if (editorScales.empty())
        editorScales = { 1.0f, 2.0f };

    // The processor writes a diagnostic log; keep it out of the user's home.
    char home[] = "/tmp/velt-pictures-XXXXXX";
    if (::mkdtemp (home) == nullptr)
        return 1;
    ::setenv ("HOME", home, 1);
    XSetErrorHandler (ignoreXError);

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    folder.createDirectory();
    bool ok = true;

    if (juce::String (argv[1]) == "artwork")
    {
        ok = writePng (drawLogo(), folder.getChildFile ("veltlogo.png")) && ok;
        ok = writePng (drawMoon(), folder.getChildFile ("velt-moon-1024.png")) && ok;
    }
    else if (juce::String (argv[1]) == "editor")
    {
        for (const float scale : editorScales)
            ok = paintEditorShots (folder, scale, writePng) && ok;
    }
    else if (juce::String (argv[1]) == "meters")
    {
        ok = writePng (paintMeterSheet (1.0f), folder.getChildFile ("meters-1x.png")) && ok;
        ok = writePng (paintMeterSheet (2.0f), folder.getChildFile ("meters-2x.png")) && ok;
    }
    else
    {
        plugins::veltlimiter::Processor processor;
        ControlSheet sheet (processor);
        ok = writePng (sheet.paint (1.0f), folder.getChildFile ("controls-1x.png")) && ok;
        ok = writePng (sheet.paint (2.0f), folder.getChildFile ("controls-2x.png")) && ok;
    }

    juce::File (home).deleteRecursively();
    return ok ? 0 : 1;
}
