#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The items of a combo box as data: built and tested without a window, then
    handed to the box in one go. */
struct ChoiceList
{
    struct Item
    {
        int id = 0;   // 0 marks a separator
        juce::String text;
        bool enabled = true;

        bool isSeparator() const noexcept { return id == 0; }
    };

    std::vector<Item> items;
    int selectedId = 0;   // 0 = nothing selected

    void add (int id, const juce::String& text, bool enabled = true);

    /** A separator before the next item that is added; none at the start or the end of
        the list, and never two in a row. */
    void addSeparator() noexcept { separatorPending = ! items.empty(); }

    const Item* find (int id) const noexcept;
    bool contains (int id) const noexcept { return find (id) != nullptr; }

    /** Selects `id` when the list holds it; true when it did. */
    bool selectIfPresent (int id) noexcept;

    /** The texts of the items (separators as "---"), for reading a list at a glance. */
    juce::StringArray texts() const;

    /** Replaces the box's items and selection without notifying its listeners. */
    void fill (juce::ComboBox& box) const;

    /** Whether the box holds exactly these items, separators and enabled states. */
    bool isShownBy (juce::ComboBox& box) const;

private:
    bool separatorPending = false;
};
