#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace velto::test
{
    /** A combo box's items as (id, text) pairs, in the order it lists them. */
    using ComboItems = std::vector<std::pair<int, juce::String>>;

    inline ComboItems itemsOf (const juce::ComboBox& box)
    {
        ComboItems items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.emplace_back (box.getItemId (i), box.getItemText (i));

        return items;
    }
}
