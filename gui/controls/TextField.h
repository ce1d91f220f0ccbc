#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velt::gui
{

/** A text field whose right-click menu speaks the editor's language and opens at the pointer at the
    window's scale (the stock field's menu is English and always drawn at scale 1, however large the
    window is). */
class TextField : public juce::TextEditor
{
public:
    void mouseDown (const juce::MouseEvent&) override;
    void addPopupMenuItems (juce::PopupMenu&, const juce::MouseEvent*) override;

    /** Where the right-click menu of a click at `screenPosition` opens: at the pointer, scaled like
        this field. */
    juce::PopupMenu::Options editMenuOptions (juce::Point<int> screenPosition);
};

} // namespace velt::gui
