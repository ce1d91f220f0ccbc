#include "gui/controls/SectionLabel.h"

#include "gui/style/Typography.h"

#include <cmath>

namespace velt::gui
{

SectionLabel::SectionLabel (const juce::String& caption, const Theme& t) : text (caption), theme (t)
{
    setInterceptsMouseClicks (false, false);
}

void SectionLabel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto font = displayFont (juce::jmin (0.85f * h, 12.5f));
    // The rules run from the edges up to 4 px short of the text and its 8 px padding, and are left
    // out when that leaves them 2 px or less.
    const float box = std::ceil (font.getStringWidthFloat (text)) + 16.0f;

    g.setColour (theme.textSecondary);
    g.setFont (font);
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);

    const float len = (w - box) * 0.5f - 4.0f;
    if (len > 2.0f)
    {
        g.setColour (theme.panelStroke);
        g.fillRect (0.0f, h * 0.5f, len, 1.0f);
        g.fillRect (w - len, h * 0.5f, len, 1.0f);
    }
}

} // namespace velt::gui
