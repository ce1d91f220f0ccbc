#include "gui/shell/BottomBar.h"

#include "gui/style/EmbeddedResources.h"
#include "gui/style/Shadows.h"
#include "gui/style/Typography.h"

#include <cmath>

namespace velt::gui
{

BottomBar::BottomBar (core::ProcessorBase& p, const Theme& t) : processor (p), theme (t)
{
    auto& state = processor.getStateManager();

    if (const auto logo = embeddedImage (logoResource); logo.isValid())
        logoWidth = (float) logo.getWidth() * (float) logoHeight / (float) logo.getHeight();

    bypassToggle = std::make_unique<RoundToggle> (state, "bypass", RoundToggle::Icon::Power, theme, juce::String());

    // Where the host's own switch is the bypass, a second one here would bypass behind its back.
    if (processor.isBypassTheHosts())
        addChildComponent (*bypassToggle);
    else
        addAndMakeVisible (*bypassToggle);

    if (state.getValueTreeState().getParameter ("delta") != nullptr)
    {
        deltaToggle = std::make_unique<RoundToggle> (state, "delta", RoundToggle::Icon::Delta, theme, juce::String());
        addAndMakeVisible (*deltaToggle);
    }

    setLanguage (editorLanguages().front());
}

void BottomBar::setLanguage (const EditorLanguage& language)
{
    setTooltipText (*bypassToggle, language.text ("tooltip.bypass"));
    if (deltaToggle != nullptr)
        setTooltipText (*deltaToggle, language.text ("tooltip.delta"));
}

void BottomBar::setCentreControl (juce::Component* control, int width)
{
    centreControl = control;
    centreWidth = width;
    if (control != nullptr)
        addAndMakeVisible (*control);
    resized();
}

void BottomBar::resized()
{
    const int w = getWidth(), h = getHeight();
    const int innerW = juce::jmax (w - 28, 0), innerH = juce::jmax (h - 16, 0);
    const int a = juce::jmin (innerW, 28);
    const int y = (innerH - 28) / 2 + 8;

    bypassToggle->setBounds ((a - 28) / 2 + 14, y, 28, 28);

    if (deltaToggle != nullptr)
    {
        const int rest = innerW - a;
        const int gap = juce::jmin (rest, 8);
        const int b = juce::jmin (rest - gap, 28);
        deltaToggle->setBounds (a + gap + (b - 28) / 2 + 14, y, 28, 28);
    }

    if (centreControl != nullptr)
    {
        const int cw = centreWidth > 0 ? centreWidth : juce::jmin (w / 4, 130);
        centreControl->setBounds ((w - cw) / 2, (h - 22) / 2, cw, 22);
    }
}

juce::String BottomBar::creditText (const juce::String& version, float available, bool withLogo)
{
    const auto font = displayFont (10.5f);
    const juce::String credit = "by Rune Halvik";
    const juce::String versionText = "v" + version;
    const auto fits = [&] (const juce::String& text) { return std::ceil (font.getStringWidthFloat (text)) <= available; };

    juce::String text = credit + juce::String::fromUTF8 ("  \xc2\xb7  ") + versionText;
    if (! fits (text))
        text = fits (credit) ? credit : versionText;

    return withLogo ? text : "veltsound - " + text;
}

void BottomBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.fillAll (theme.bg1);
    g.setColour (theme.panelStroke);
    g.fillRect (0, 0, w, 1);

    const int logoX = deltaToggle != nullptr ? 90 : 54;
    int textX = logoX;

    if (logoWidth > 0.0f)
    {
        const auto box = juce::Rectangle<float> ((float) logoX, (float) h * 0.5f - 7.5f, logoWidth, (float) logoHeight);
        logoLayer.draw (g, box.getSmallestIntegerContainer(), pixelScaleOf (g), false, [&] (juce::Graphics& layer) {
            layer.setOpacity (0.75f);
            layer.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            layer.drawImage (embeddedImage (logoResource), box, juce::RectanglePlacement::centred);
        });
        textX = (int) logoWidth + logoX + 8;
    }

    const int right = centreControl != nullptr ? centreControl->getX() : w - 220;
    const int avail = right - textX - 10;

    g.setColour (theme.textDisabled);
    g.setFont (displayFont (10.5f));
    g.drawText (creditText (processor.getInfo().version, (float) avail, logoWidth > 0.0f),
                textX, 0, juce::jmax (avail + 6, 10), h, juce::Justification::centredLeft, true);
}

} // namespace velt::gui
