#include "Widgets/ChoiceList.h"

void ChoiceList::add (int id, const juce::String& text, bool enabled)
{
    jassert (id != 0);

    if (separatorPending)
        items.push_back ({});

    separatorPending = false;
    items.push_back ({ id, text, enabled });
}

const ChoiceList::Item* ChoiceList::find (int id) const noexcept
{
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

void ChoiceList::fill (juce::ComboBox& box) const
{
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
