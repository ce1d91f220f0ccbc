#include "gui/controls/TextField.h"

#include "gui/shell/EditorShell.h"

namespace velt::gui
{

void TextField::mouseDown (const juce::MouseEvent& e)
{
    if (! (isPopupMenuEnabled() && e.mods.isPopupMenu()))
    {
        juce::TextEditor::mouseDown (e);
        return;
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    addPopupMenuItems (menu, &e);
    menu.showMenuAsync (editMenuOptions (e.getScreenPosition()), [field = SafePointer<TextField> (this)] (int chosen) {
        if (field != nullptr && chosen != 0)
            field->performPopupMenuAction (chosen);
    });
}

void TextField::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent*)
{
    const auto* shell = findParentComponentOfClass<EditorShell>();
    const auto& language = shell != nullptr ? shell->getLanguage() : editorLanguages().front();
    const bool writable = ! isReadOnly();
    const bool selected = ! getHighlightedRegion().isEmpty();

    // The stock actions run on the stock command numbers (see performPopupMenuAction).
    menu.addItem (juce::StandardApplicationCommandIDs::cut, language.text ("edit.cut"), writable && selected);
    menu.addItem (juce::StandardApplicationCommandIDs::copy, language.text ("edit.copy"), selected);
    menu.addItem (juce::StandardApplicationCommandIDs::paste, language.text ("edit.paste"), writable);
    menu.addItem (juce::StandardApplicationCommandIDs::del, language.text ("edit.delete"), writable && selected);
    menu.addSeparator();
    menu.addItem (juce::StandardApplicationCommandIDs::selectAll, language.text ("edit.selectAll"), ! isEmpty());
}

juce::PopupMenu::Options TextField::editMenuOptions (juce::Point<int> screenPosition)
{
    // The target component gives the menu this field's scale; the area puts it at the pointer.
    return juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });
}

} // namespace velt::gui
