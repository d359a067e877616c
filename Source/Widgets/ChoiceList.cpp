/*
 * Builds a combo box's menu as a plain vector, so that it can be searched and compared before a
 * box is touched. Separators are entries with id 0. When it is handed over, fill first asks
 * isShownBy whether the box already matches, and rebuilds the menu only when it does not.
 */
#include "Widgets/ChoiceList.h"

void ChoiceList::add (int id, const juce::String& text, bool enabled)
{
    jassert (id != 0);

    // The separator is stored only once a real item follows it, which is what keeps one from
    // ending the list.
    if (separatorPending)
        items.push_back ({});

    separatorPending = false;
    items.push_back ({ id, text, enabled });
}

const ChoiceList::Item* ChoiceList::find (int id) const noexcept
{
    // The separator test makes a search for id 0 give nullptr instead of the first separator.
    for (const auto& item : items)
        if (item.id == id && ! item.isSeparator())
            return &item;

    return nullptr;
}

bool ChoiceList::selectIfPresent (int id) noexcept
{
    if (id == 0 || ! contains (id))
        return false;

    selectedId = id;
    return true;
}

juce::StringArray ChoiceList::texts() const
{
    juce::StringArray result;

    for (const auto& item : items)
        result.add (item.isSeparator() ? juce::String ("---") : item.text);

    return result;
}

bool ChoiceList::isShownBy (juce::ComboBox& box) const
{
    // One walk over the box's menu: the box's own lookups by index walk it each time.
    auto item = items.begin();

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next(); ++item)
    {
        const auto& shown = it.getItem();

        // The end check comes first: the menu may be longer than the list, and reading the item
        // would then run past the vector.
        if (item == items.end() || shown.isSeparator != item->isSeparator())
            return false;

        if (! item->isSeparator()
            && (shown.itemID != item->id || shown.text != item->text || shown.isEnabled != item->enabled))
            return false;
    }

    // Items left over here mean that the menu was the shorter of the two.
    return item == items.end();
}

void ChoiceList::fill (juce::ComboBox& box) const
{
    // Refilling a long list costs far more than comparing it: a box that already
    // shows these items only takes the selection.
    if (isShownBy (box))
    {
        box.setSelectedId (selectedId, juce::dontSendNotification);
        return;
    }

    box.clear (juce::dontSendNotification);

    for (const auto& item : items)
    {
        if (item.isSeparator())
        {
            box.addSeparator();
            continue;
        }

        box.addItem (item.text, item.id);
        box.setItemEnabled (item.id, item.enabled);
    }

    if (selectedId != 0)
        box.setSelectedId (selectedId, juce::dontSendNotification);
}
