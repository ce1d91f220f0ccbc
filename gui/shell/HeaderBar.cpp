/*
 * Turns clicks on the strip's buttons into calls on the processor's preset, state and undo
 * managers, and reads their state back into the buttons. The constructor wires the buttons, then
 * registers for preset changes and starts the timer; both lead to refresh(), which works out the
 * whole display afresh instead of tracking single changes. Preset name, help, size and language
 * choices leave through callbacks that are tested when they are due, so they may stay unset.
 * resized() and the mark branch of paint() share titleAreaWidth() and markSize(), so a change to
 * the title's measures must keep both in step.
 */
#include "gui/shell/HeaderBar.h"

#include "core/state/PresetManager.h"
#include "gui/style/EmbeddedResources.h"
#include "gui/style/Shadows.h"
#include "gui/style/Typography.h"

#include <cmath>

namespace velt::gui
{

HeaderBar::IconButton::IconButton (const juce::String& name, Glyph g, const Theme* t)
    : juce::Button (name), glyph (g), theme (t)
{
}

void HeaderBar::IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (theme == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    // The glyph lives in a centred square one pixel inside the shorter side: a 22 x 28 button
    // gives s = 20, x0 = 1, y0 = 4. At 2 px or less nothing is drawn.
    const float s = juce::jmin (w, h) - 2.0f;
    if (s <= 0.0f)
        return;

    const float x0 = (w - s) / 2.0f, y0 = (h - s) / 2.0f;
    const juce::Point<float> c { x0 + s / 2.0f, y0 + s / 2.0f };

    // Only these two glyphs sit on a disc, and only the disc reacts to being pressed; undo and
    // redo show hover and disabled colours alone.
    if (glyph == Glyph::Help || glyph == Glyph::Settings)
    {
        g.setColour (down ? theme->accentSoft : theme->surface);
        g.fillEllipse (x0, y0, s, s);
        g.setColour (highlighted ? theme->textSecondary : theme->surfaceStroke);
        // The half-pixel inset keeps the 1 px outline inside the filled disc.
        g.drawEllipse (x0 + 0.5f, y0 + 0.5f, juce::jmax (0.0f, s - 1.0f), juce::jmax (0.0f, s - 1.0f), 1.0f);
    }

    // Disabled is tested first, so a greyed button does not light up under the mouse.
    g.setColour (! isEnabled() ? theme->textDisabled : highlighted ? theme->textPrimary : theme->textSecondary);

    switch (glyph)
    {
        case Glyph::Undo:
        case Glyph::Redo:
        {
            // Negating both angles mirrors the arc left to right, so one drawing serves both: undo
            // runs clockwise from about 34 to 279 degrees, redo the same way anticlockwise.
            const float k = glyph == Glyph::Undo ? 1.0f : -1.0f;
            const float r = 0.26f * s;
            juce::Path arc;
            arc.addCentredArc (c.x, c.y, r, r, 0.0f, k * 0.6f, k * 4.8694687f, true);
            g.strokePath (arc, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

            // The arrowhead goes where the arc starts. JUCE measures arc angles clockwise from
            // twelve o'clock, hence sine for x and minus cosine for y; keep this angle equal to
            // the arc's first one.
            const float a = k * 0.6f;
            const juce::Point<float> e { c.x + r * std::sin (a), c.y - r * std::cos (a) };
            juce::Path head;
            head.addTriangle (e.x - 2.6f, e.y - 1.2f, e.x + 2.6f, e.y - 1.2f, e.x, e.y + 3.0f);
            g.fillPath (head);
            break;
        }

        case Glyph::Help:
            g.setFont (displayFont (juce::jmax (11.0f, 0.55f * s)));
            g.drawText ("?", juce::Rectangle<float> (x0, y0, s, s), juce::Justification::centred, false);
            break;

        case Glyph::Settings:
        {
            const float r = 0.26f * s;
            juce::Path gear;
            gear.addEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
            // Six small circles, 60 degrees apart and 2.6 px outside the ring, stand for the
            // teeth. They join the ring's path, so one stroke outlines them all.
            for (int i = 0; i < 6; ++i)
            {
                const float theta = (float) i * juce::MathConstants<float>::pi / 3.0f;
                const float px = c.x + std::sin (theta) * (r + 2.6f), py = c.y - std::cos (theta) * (r + 2.6f);
                gear.addEllipse (px - 1.3f, py - 1.3f, 2.6f, 2.6f);
            }
            g.strokePath (gear, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            g.fillEllipse (c.x - 1.3f, c.y - 1.3f, 2.6f, 2.6f);
            break;
        }
    }
}

// The icon buttons get the address of the theme member, not of the parameter. The member is
// declared before them, so it is built earlier and destroyed later than the buttons that point to
// it.
HeaderBar::HeaderBar (core::ProcessorBase& p, const Theme& t)
    : processor (p),
      theme (t),
      undoButton ("undo", IconButton::Glyph::Undo, &theme),
      redoButton ("redo", IconButton::Glyph::Redo, &theme),
      helpButton ("help", IconButton::Glyph::Help, &theme),
      settingsButton ("settings", IconButton::Glyph::Settings, &theme)
{
    prevButton.setButtonText ("<");
    nextButton.setButtonText (">");
    slotAButton.setButtonText ("a");
    slotBButton.setButtonText ("b");

    // The click handlers keep references to these two managers, so both must outlive the buttons.
    auto& presets = processor.getPresetManager();
    auto& undo = processor.getStateManager().getUndoManager();

    prevButton.onClick = [&presets] { presets.stepPreset (-1); };
    nextButton.onClick = [&presets] { presets.stepPreset (+1); };
    presetButton.onClick = [this] {
        if (onPresetNameClicked)
            onPresetNameClicked();
    };
    slotAButton.onClick = [this] { selectAbSlot (0); };
    slotBButton.onClick = [this] { selectAbSlot (1); };
    undoButton.onClick = [&undo] { undo.undo(); };
    redoButton.onClick = [&undo] { undo.redo(); };
    helpButton.onClick = [this] {
        if (onHelpClicked)
            onHelpClicked();
    };
    settingsButton.onClick = [this] { showSettingsMenu(); };

    for (auto* button : std::initializer_list<juce::Component*> { &prevButton, &nextButton, &presetButton, &slotAButton, &slotBButton,
                                                                  &undoButton, &redoButton, &helpButton, &settingsButton })
        addAndMakeVisible (button);

    hasMark = embeddedImage (markResource).isValid();

    // The buttons are wired by now, and the direct refresh fills them before the first tick. Only
    // preset changes are listened for here; parameter edits and new undo steps show up through the
    // timer.
    presets.addChangeListener (this);
    refresh();
    startTimer (refreshMs);
}

HeaderBar::~HeaderBar()
{
    // The preset manager holds a plain pointer to this listener, so it must be dropped before the
    // header goes.
    stopTimer();
    processor.getPresetManager().removeChangeListener (this);
}

void HeaderBar::refresh()
{
    const auto& presets = processor.getPresetManager();
    auto text = presets.getCurrentPresetName();
    if (text.isEmpty())
        text = "default";

    // The modified mark compares normalised values: getValue() runs from 0 to 1, so the loaded
    // values must be on that scale too. With a tolerance of 0.0001, 0.50005 against 0.5 counts as
    // unchanged and 0.5002 as modified.
    const auto& loaded = presets.getLoadedValues();
    for (auto* parameter : static_cast<juce::AudioProcessor&> (processor).getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto entry = loaded.find (ranged->getParameterID());
        // A parameter the loaded values don't mention can't count as modified; with no loaded
        // values the mark never appears.
        if (entry == loaded.end())
            continue;

        if (std::abs (ranged->getValue() - entry->second) > modifiedTolerance)
        {
            text << " *";
            break;
        }
    }

    presetButton.setButtonText (text.toLowerCase());

    const int slot = processor.getStateManager().getActiveAbSlot();
    // A notification would run the button's onClick, which leads through selectAbSlot() back into
    // refresh().
    slotAButton.setToggleState (slot == 0, juce::dontSendNotification);
    slotBButton.setToggleState (slot == 1, juce::dontSendNotification);

    auto& undo = processor.getStateManager().getUndoManager();
    undoButton.setEnabled (undo.canUndo());
    redoButton.setEnabled (undo.canRedo());
}

// Switching stores the live settings in the slot being left, then brings in the other slot's.
// Going from 0 to 1 stores 0, loads 1 if it holds a valid tree, and marks 1 active. If slot 1 has
// no valid tree, the live settings stay and the two sides start out alike. A click on the active
// slot only refreshes.
void HeaderBar::selectAbSlot (int slot)
{
    auto& state = processor.getStateManager();
    const int current = state.getActiveAbSlot();

    if (slot != current)
    {
        const int other = 1 - current;
        // Must come before replaceState(), which would otherwise discard the edits made in the
        // slot being left.
        state.storeAbSlot (current);

        // The tree handed over becomes the live state and keeps changing with every edit, so it
        // must be a copy: the slot keeps the settings it stored.
        if (const auto& snapshot = state.getAbSlot (other); snapshot.isValid())
            state.getValueTreeState().replaceState (snapshot.createCopy());

        state.setActiveAbSlot (other);
    }

    refresh();
}

// Built anew for each opening, so the latency, the texts and the ticked language are current.
juce::PopupMenu HeaderBar::makeSettingsMenu()
{
    const auto& info = processor.getInfo();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader (info.name + "  v" + info.version);
    // Disabled and without an action: the entry only informs.
    menu.addItem (language->text ("menu.latency", juce::String (processor.getLatencySamples())), false, false, nullptr);
    menu.addSeparator();

    // The menu runs a chosen item's action later, from the message queue: the window may have been
    // closed by then.
    for (const int percent : { 100, 125, 150, 200 })
    {
        menu.addItem (language->text ("menu.size", juce::String (percent)), [header = SafePointer<HeaderBar> (this), percent] {
            if (header != nullptr && header->onScaleSelected)
                header->onScaleSelected ((float) percent / 100.0f);
        });
    }

    menu.addSeparator();
    juce::PopupMenu languages;
    languages.setLookAndFeel (&getLookAndFeel());
    for (const auto& each : editorLanguages())
    {
        const juce::String code (each.code);
        // The tick compares addresses, so it appears only if setLanguage() was given an element of
        // editorLanguages() itself, not a copy. The action carries its own copy of the code.
        languages.addItem (each.name(), true, &each == language, [header = SafePointer<HeaderBar> (this), code] {
            if (header != nullptr && header->onLanguageSelected)
                header->onLanguageSelected (code);
        });
    }
    menu.addSubMenu (language->text ("menu.language"), languages);

    return menu;
}

void HeaderBar::showSettingsMenu()
{
    auto menu = makeSettingsMenu();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton));
}

// Returns the width kept for mark and name, where the centre group may begin. At 600 px wide with
// a 70 px name this is 26 + 16 + 74 + 16 = 132. The font sizes must match those paint() uses
// beside the mark; the cap of 160 makes longer names end in an ellipsis.
int HeaderBar::titleAreaWidth() const
{
    const bool wide = getWidth() >= 540;
    const int m = markSize();
    const auto font = boldDisplayFont (wide ? 20.0f : 17.0f);
    const auto name = processor.getInfo().name.toLowerCase();
    const int textWidth = juce::jmin (160, (int) std::ceil (font.getStringWidthFloat (name)) + 4);
    return m + 16 + textWidth + 16;
}

void HeaderBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const bool wide = W >= 540;

    g.fillAll (theme.bg1);
    g.setColour (theme.panelStroke);
    g.fillRect (0, H - 1, W, 1);

    const auto name = processor.getInfo().name.toLowerCase();

    if (hasMark)
    {
        // Resampling the large source in high quality is costly; it happens only when the size or
        // the display's pixel scale changes.
        const int m = markSize();
        const auto square = juce::Rectangle<int> (16, H / 2 - m / 2, m, m);
        markLayer.draw (g, square, pixelScaleOf (g), false, [&] (juce::Graphics& layer) {
            layer.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            layer.drawImage (embeddedImage (markResource), juce::Rectangle<float> (16.0f, (float) H / 2.0f - (float) m / 2.0f, (float) m, (float) m),
                             juce::RectanglePlacement::centred);
        });

        const int x = m + 16 + 8;
        // Comes to the measured text width plus 4: with the 132 above, x is 50 and w is 78.
        const int w = titleAreaWidth() - 4 - x;
        if (w > 30)
        {
            g.setColour (theme.textPrimary);
            g.setFont (boldDisplayFont (wide ? 20.0f : 17.0f));
            g.drawText (name, x, 0, w, H, juce::Justification::centredLeft, true);
        }
        return;
    }

    // Drawn when the mark image is not valid. Even-odd filling leaves out the overlap of the two
    // circles, so the smaller one bites a crescent out of the larger.
    juce::Path crescent;
    crescent.setUsingNonZeroWinding (false);
    crescent.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    crescent.addEllipse (4.6f, 2.2f, 15.6f, 15.6f);
    crescent.applyTransform (juce::AffineTransform::translation (16.0f, (float) H / 2.0f - 10.0f));
    g.setColour (theme.accent);
    g.fillPath (crescent);

    g.setColour (theme.textPrimary);
    g.setFont (boldDisplayFont (wide ? 18.0f : 16.0f));
    g.drawText (name, 44, 0, wide ? 190 : 100, H, juce::Justification::centredLeft, true);
}

void HeaderBar::resized()
{
    const int W = getWidth(), H = getHeight();
    const int innerW = juce::jmax (0, W - 24), innerH = juce::jmax (0, H - 28);

    // The right group, laid out leftwards; each step takes what it wants or what is left.
    const int groupWidth = juce::jmin (172, innerW);
    int right = 12 + innerW;
    int remaining = groupWidth;
    // Moves the right edge leftwards and returns the width granted. When space runs out, later
    // controls shrink to nothing: at W = 124 there are 100 px, so settings, help and redo fit,
    // undo gets 11 and both slots get 0.
    const auto take = [&] (int wanted) {
        const int got = juce::jmin (wanted, remaining);
        remaining -= got;
        right -= got;
        return got;
    };
    const auto place = [&] (juce::Component& c, int wanted, int y, int height) {
        const int got = take (wanted);
        c.setBounds (right, y, got, height);
    };

    const int slotHeight = juce::jmax (0, innerH - 2);
    // At W = 600 settings spans 560 to 588 and slot A, placed last, starts at 423.
    place (settingsButton, 28, 14, innerH);
    take (3);
    place (helpButton, 28, 14, innerH);
    take (8);
    place (redoButton, 22, 14, innerH);
    place (undoButton, 22, 14, innerH);
    take (8);
    place (slotBButton, 22, 15, slotHeight);
    take (2);
    place (slotAButton, 22, 15, slotHeight);

    // The centre group between the title area and the right group.
    const int pw = titleAreaWidth();
    // The centre group keeps 186 px clear on the right. With W = 600 and pw = 132 it gets 282 px
    // and ends at 414, 9 px before slot A; beyond 330 px the spare room is split evenly on both
    // sides.
    const int A = juce::jmax (0, juce::jmax (0, W - pw) - 186);
    const int CW = juce::jmin (330, A);
    const int x0 = pw + (A - CW) / 2, y0 = (H - 28) / 2;
    const int w1 = juce::jmin (22, CW), w2 = juce::jmin (22, CW - w1);
    prevButton.setBounds (x0, y0, w1, 28);
    nextButton.setBounds (x0 + CW - w2, y0, w2, 28);
    presetButton.setBounds (x0 + w1 + 3, y0, juce::jmax (0, CW - w1 - w2 - 6), 28);
}

} // namespace velt::gui
