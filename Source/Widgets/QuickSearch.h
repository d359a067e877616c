#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/*  Type-to-search for a pop-up menu: typing while the menu is open swaps it for a
    small search box that lists the menu's items ranked against the typed words
    and hashtags. Choosing a result ends the search as choosing the item would. */

struct QuickSearchOptions
{
    juce::PopupMenu::Options menuOptions;
    bool startInSearchBox = false;
    bool searchFieldAtBottom = false;
    bool removeDuplicates = false;
    int maxVisibleRows = 60;
    std::map<int, juce::String> displayTexts;
    std::map<int, juce::String> searchTexts;
};

/** A sub-menu on the way to an item: its name and the sub-menu that holds it. */
struct SubmenuPathNode
{
    juce::String name;
    std::shared_ptr<const SubmenuPathNode> parent;
};

struct QuickSearchItem
{
    int id = 0;
    juce::String text;         // shown in the result list
    juce::String baseText;     // shown text without the hashtag marker
    juce::String searchText;   // what queries are matched against
    juce::PopupMenu::Item menuItem;
    std::shared_ptr<const SubmenuPathNode> path;
};

namespace QuickSearchRanking
{
    constexpr int missingWordScore = -1000000;

    /** Every item with an id above 0 and a shown text, sub-menus walked in order. */
    std::vector<QuickSearchItem> flattenMenu (const juce::PopupMenu& menu, const QuickSearchOptions& options);

    /** Drops repeated texts, or makes them unique with their sub-menus' names. */
    void removeDuplicateItems (std::vector<QuickSearchItem>& items, bool removeDuplicates);

    /** The query's words, split at white space. */
    juce::StringArray tokeniseQuery (const juce::String& text);

    /** Ranks the items for a query: indices best first, with the tail cut. Marks
        the shown text of items whose hashtags match with " *". */
    std::vector<int> rankItems (std::vector<QuickSearchItem>& items, const juce::String& query);
}

/** Opens the menu with type-to-search. `callback` receives the chosen id, or 0
    when everything was dismissed; it is not called once the options' target
    component is gone. The search owns itself and goes when it finishes. */
void showMenuWithQuickSearch (const juce::PopupMenu& menu, const QuickSearchOptions& options,
                              std::function<void (int)> callback);
