#include "gui/shell/EditorShell.h"

#include "core/diagnostics/Diagnostics.h"
#include "core/state/LanguageFile.h"
#include "core/state/ScaleFile.h"
#include "core/state/StateManager.h"

#include <cmath>
#include <limits>

namespace velt::gui
{

namespace
{
/** The scale to open at when a state or a file asks for `scale`. */
float clampScale (float scale) noexcept
{
    return std::isfinite (scale) ? juce::jlimit (EditorShell::minScale, EditorShell::maxScale, scale) : 1.0f;
}

/** The window's fixed aspect ratio as handed to JUCE: width over height, or the float just above it
    when the float nearest to it lies below. JUCE's VST3 wrapper works a host's size out in single
    precision and takes the smallest whole-pixel rectangle around the result: from the float below
    7/6, a width of 560 would ask for a height of 480.00003, which makes the host's window 481 px
    high. From the float above, the height comes out a hair under the whole number and stays it. */
double aspectRatioOf (int width, int height) noexcept
{
    const double exact = (double) width / (double) height;
    const float single = (float) exact;
    return (double) single < exact ? (double) std::nextafter (single, std::numeric_limits<float>::infinity()) : (double) single;
}

/** The text shown over `c`: its own tooltip, or else its parent's. */
juce::String tooltipAt (const juce::Component& c)
{
    auto text = tooltipOf (c);
    if (text.isEmpty() && c.getParentComponent() != nullptr)
        text = tooltipOf (*c.getParentComponent());

    return text;
}
} // namespace

EditorShell::Scrim::Scrim()
{
    setInterceptsMouseClicks (false, false);
}

void EditorShell::Scrim::paint (juce::Graphics& g)
{
    if (theme != nullptr)
        g.fillAll (theme->scrim);
}

EditorShell::Corner::Corner (juce::Component* editor, juce::ComponentBoundsConstrainer* editorConstrainer)
    : juce::ResizableCornerComponent (editor, editorConstrainer)
{
}

void EditorShell::Corner::paint (juce::Graphics& g)
{
    if (theme == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (theme->textDisabled.withAlpha ((juce::uint8) 0x8c));
    for (int i = 0; i < 2; ++i)
        g.drawLine (w - 9.0f + 4.0f * (float) i, h - 3.0f, w - 3.0f, h - 9.0f + 4.0f * (float) i, 1.1f);
}

void EditorShell::UiBeatTimer::timerCallback()
{
    core::Diagnostics::get().beatUi();
}

EditorShell::HostBypassWatch::HostBypassWatch (const core::ProcessorBase& p, juce::Component& veil)
    : processor (p), scrim (veil)
{
}

void EditorShell::HostBypassWatch::timerCallback()
{
    scrim.setVisible (processor.isBypassed());
}

void EditorShell::DebounceTimer::timerCallback()
{
    stopTimer();
    if (onFire)
        onFire();
}

EditorShell::EditorShell (core::ProcessorBase& p, juce::Colour accent, int width, int height,
                          std::span<const EditorLanguage> ownTexts)
    : juce::AudioProcessorEditor (p),
      processor (p),
      theme (makeTheme (accent)),
      lookAndFeel (theme),
      baseWidth (width),
      baseHeight (height),
      header (p, theme),
      bottomBar (p, theme),
      presetPanel (p.getPresetManager(), theme),
      tooltipLayer (theme),
      pluginTexts (ownTexts)
{
    if (processor.typefaceKeepAlive == nullptr)
        processor.typefaceKeepAlive = std::make_shared<juce::SharedResourcePointer<TypefaceCache>>();

    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (root);
    root.getProperties().set ("veltRoot", true);

    const int W = baseWidth, H = baseHeight;
    root.setBounds (0, 0, W, H);
    root.addAndMakeVisible (header);
    root.addAndMakeVisible (content);
    root.addChildComponent (scrim);
    root.addAndMakeVisible (bottomBar);
    root.addChildComponent (presetPanel);
    root.addChildComponent (tooltipLayer);
    tooltipLayer.setAlwaysOnTop (true);

    header.setBounds (0, 0, W, 56);
    content.setBounds (0, 56, W, H - 100);
    scrim.setBounds (content.getBounds());
    bottomBar.setBounds (0, H - 44, W, 44);
    presetPanel.setBounds (W / 2 - 145, 62, 290, 260);
    scrim.theme = &theme;

    header.onPresetNameClicked = [this] {
        presetPanel.setVisible (! presetPanel.isVisible());
        presetPanel.toFront (false);
    };
    presetPanel.onPresetLoaded = [this] { presetPanel.setVisible (false); };
    header.onLanguageSelected = [this] (const juce::String& code) { setLanguage (code); };
    header.onHelpClicked = [this] { tooltipLayer.toggleHelpMode(); };
    header.onScaleSelected = [this] (float scale) {
        setSize ((int) ((float) baseWidth * scale), (int) ((float) baseHeight * scale));
    };
    scaleDebounce.onFire = [this] { saveScale(); };

    if (auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (processor.getBypassParameter()))
    {
        bypassAttachment = std::make_unique<juce::ParameterAttachment> (
            *bypass, [this] (float value) { scrim.setVisible (value > 0.5f); }, nullptr);
        bypassAttachment->sendInitialUpdate();
    }
    else if (processor.isBypassTheHosts())
    {
        hostBypassWatch = std::make_unique<HostBypassWatch> (processor, scrim);
        hostBypassWatch->timerCallback();
        hostBypassWatch->startTimer (hostBypassPollMs);
    }

    addMouseListener (this, true);

    chooseLanguage ({});
    if (const auto file = getLanguageFile(); file != juce::File())
        if (const auto code = core::LanguageFile::read (file))
            chooseLanguage (*code);
    EditorShell::applyLanguage();

    const float scale = initialScale();

    layoutLocked = true;
    setResizable (true, false);
    // The ratio ties the height to the width, whose limits are the ones that count. JUCE's VST3
    // wrapper clamps the height it works out in single precision (a hair under 360 for a width of
    // 420) to the minimum height and then derives the width from it again, which would come out
    // 421: the lowest height is one pixel below what the lowest width gives, so it never clamps.
    setResizeLimits ((int) ((float) W * minScale), (int) ((float) H * minScale) - 1, W * 2, H * 2);
    getConstrainer()->setFixedAspectRatio (aspectRatioOf (W, H));
    corner = std::make_unique<Corner> (this, getConstrainer());
    corner->theme = &theme;
    addAndMakeVisible (*corner);
    layoutLocked = false;

    setSize (juce::roundToInt ((float) W * scale), juce::roundToInt ((float) H * scale));

    auto& diagnostics = core::Diagnostics::get();
    diagnostics.log ("editor OPEN  (now %d)", diagnostics.editorOpened());
    diagnostics.beatUi();
    uiBeat.startTimer (uiBeatMs);
}

EditorShell::~EditorShell()
{
    uiBeat.stopTimer();
    scaleDebounce.stopTimer();
    if (hostBypassWatch != nullptr)
        hostBypassWatch->stopTimer();

    auto& diagnostics = core::Diagnostics::get();
    diagnostics.log ("editor CLOSE (now %d)", diagnostics.editorClosed());
    saveScale();

    // An open menu draws with this look-and-feel; it goes before the look-and-feel does.
    juce::PopupMenu::dismissAllActiveMenus();
    setLookAndFeel (nullptr);

    bypassAttachment.reset();
    hostBypassWatch.reset();
    corner.reset();
}

float EditorShell::initialScale() const
{
    float scale = clampScale (processor.getStateManager().getEditorScale());

    if (const auto file = getScaleFile(); file != juce::File())
        if (const auto fromFile = core::ScaleFile::read (file))
            scale = clampScale (*fromFile);

    return scale;
}

juce::File EditorShell::getSettingsFolder() const
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (appData == juce::File())
        return {};

    return appData.getChildFile ("Velt Audio").getChildFile (processor.getInfo().name);
}

juce::File EditorShell::getScaleFile() const
{
    const auto folder = getSettingsFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("ui-scale.txt");
}

juce::File EditorShell::getLanguageFile() const
{
    const auto folder = getSettingsFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("ui-language.txt");
}

void EditorShell::chooseLanguage (const juce::String& code)
{
    language = &editorLanguage (code);
    currentTexts = languageTable (pluginTexts, language->code);
    currentTexts.shared = language;
}

void EditorShell::setLanguage (const juce::String& code)
{
    chooseLanguage (code);
    applyLanguage();

    if (const auto file = getLanguageFile(); file != juce::File())
        core::LanguageFile::write (file, language->code);
}

void EditorShell::applyLanguage()
{
    header.setLanguage (*language);
    presetPanel.setLanguage (*language);
    bottomBar.setLanguage (*language);

    if (auto* target = tooltipLayer.getTarget(); target != nullptr && tooltipLayer.isVisible())
        tooltipLayer.showFor (target, tooltipAt (*target));
}

void EditorShell::saveScale()
{
    if (getWidth() <= 0)
        return;

    const auto file = getScaleFile();
    if (file == juce::File())
        return;

    core::ScaleFile::write (file, (float) getWidth() / (float) baseWidth);
}

void EditorShell::paint (juce::Graphics& g)
{
    g.fillAll (theme.bg0);
}

void EditorShell::resized()
{
    const int w = getWidth(), h = getHeight();
    if (layoutLocked || w <= 0 || h <= 0)
        return;

    const float sx = (float) w / (float) baseWidth, sy = (float) h / (float) baseHeight;
    root.setTransform (juce::AffineTransform::scale (sx, sy));
    processor.getStateManager().setEditorScale (sx);
    scaleDebounce.startTimer (scaleSaveDelayMs);

    if (corner != nullptr)
        corner->setBounds (w - 18, h - 18, 16, 16);
}

void EditorShell::mouseEnter (const juce::MouseEvent& event)
{
    auto* c = event.eventComponent;
    if (c == nullptr)
        return;

    if (const auto text = tooltipAt (*c); text.isNotEmpty())
        tooltipLayer.showFor (c, text);
    else
        tooltipLayer.hideSoon();
}

void EditorShell::mouseExit (const juce::MouseEvent&)
{
    tooltipLayer.hideSoon();
}

void EditorShell::mouseDown (const juce::MouseEvent& event)
{
    tooltipLayer.hideSoon();

    if (! presetPanel.isVisible())
        return;

    auto* c = event.eventComponent;
    const auto isWithin = [c] (juce::Component& area) { return c == &area || area.isParentOf (c); };

    if (! isWithin (presetPanel) && ! isWithin (header))
        presetPanel.setVisible (false);
}

} // namespace velt::gui
