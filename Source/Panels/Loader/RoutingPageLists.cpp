/*
 * Translates between stored routing values and the items of boxes and menus. One group of
 * functions builds a list with its selected id from a state, and their counterparts turn a chosen
 * id back into a stored value. Many ids are a base plus a channel, pool, pattern or block index,
 * so both directions have to agree on the bases and their ranges. The remaining functions work out
 * source counts, page rows and rectangles. All state comes in through the arguments;
 * normaliseMadrigals and applyPoolSourcesChoice change theirs in place.
 */
#include "Panels/Loader/RoutingPageLists.h"

#include "Model/StepFxRecords.h"

#include <algorithm>

namespace RoutingPageLists
{
    namespace Code = MidiChannelCode;

    namespace
    {
        bool holds (const std::vector<juce::int64>& ids, juce::int64 id)
        {
            return std::find (ids.begin(), ids.end(), id) != ids.end();
        }

        // Returns a pointer into the given vector, valid only while that vector is unchanged. A
        // negative index finds nothing, even if a route carries the same negative index.
        const Route* findListed (const std::vector<Route>& listed, int patternIndex)
        {
            for (const auto& route : listed)
                if (route.patternIndex == patternIndex && patternIndex >= 0)
                    return &route;

            return nullptr;
        }

        /** The pool a stored input code names, or -1. */
        int poolOfInput (int input) noexcept
        {
            // Codes below firstPool give a negative offset and codes past the last pool one that
            // is too large; both are rejected by the same test.
            const auto pool = input - Code::firstPool;
            return juce::isPositiveAndBelow (pool, Code::poolCount) ? pool : -1;
        }

        int countBits (std::uint16_t mask) noexcept
        {
            int count = 0;

            // Each pass clears the lowest set bit, so binary 1011 takes three passes.
            for (; mask != 0; mask = (std::uint16_t) (mask & (mask - 1)))
                ++count;

            return count;
        }
    }

    juce::String routeName (const Route& route)
    {
        // Indexes are zero-based and names count from 1: index 0 without a name reads "Pattern 1".
        return route.name.isNotEmpty() ? route.name : "Pattern " + juce::String (route.patternIndex + 1);
    }

    juce::String poolName (const std::array<MidiPoolState, numMidiPools>& pools, int pool)
    {
        // The index is not checked here, so callers must pass 0 to numMidiPools - 1.
        const auto& name = pools[(size_t) pool].name;
        return name.isNotEmpty() ? name : "Pool " + juce::String (pool + 1);
    }

    std::vector<Route> sortedRoutes (std::vector<Route> routes)
    {
        // Works on its own copy of the list, and routes with equal indexes keep their relative
        // order.
        std::stable_sort (routes.begin(), routes.end(), [] (const Route& a, const Route& b) { return a.patternIndex < b.patternIndex; });
        return routes;
    }

    bool isMember (const std::vector<MadrigalState>& madrigals, juce::int64 blockId)
    {
        // Id 0 stands for no block and is never a member, whatever the member lists hold.
        return blockId != 0 && std::any_of (madrigals.begin(), madrigals.end(), [blockId] (const MadrigalState& m) { return holds (m.members, blockId); });
    }

    std::vector<Route> listedRoutes (const std::vector<Route>& sorted, const std::vector<MadrigalState>& madrigals)
    {
        std::vector<Route> listed;

        // Keeps the order of the input, so the result is sorted only if the routes passed in were.
        for (const auto& route : sorted)
            if (! isMember (madrigals, route.blockId))
                listed.push_back (route);

        return listed;
    }

    //==============================================================================
    void normaliseMadrigals (std::vector<MadrigalState>& madrigals)
    {
        for (size_t i = 0; i < madrigals.size(); ++i)
        {
            auto& madrigal = madrigals[i];

            // Once given, the name is no longer empty, so it stays with the madrigal even if its
            // position changes later.
            if (madrigal.name.isEmpty())
                madrigal.name = "Madrigal " + juce::String ((int) i + 1);

            // Members past the limit are dropped from the end. This comes before the index is
            // clamped, as the clamp needs the final count.
            if ((int) madrigal.members.size() > maxMadrigalMembers)
                madrigal.members.resize ((size_t) maxMadrigalMembers);

            // With five members the index is held to 0 to 4; with none it becomes 0.
            madrigal.toggleMemberIndex = juce::jlimit (0, juce::jmax ((int) madrigal.members.size() - 1, 0),
                                                       madrigal.toggleMemberIndex);
        }
    }

    ChoiceList madrigalInputs (const MadrigalState& madrigal, const std::vector<Route>& listed,
                               const std::array<MidiPoolState, numMidiPools>& pools, MadrigalInputStyle style)
    {
        const auto page = style == MadrigalInputStyle::page;
        ChoiceList list;
        list.add (inputOffItem, "Off");
        list.add (inputAnyItem, page ? "All MIDI" : "All");

        // An input only Extrapolate gives (a member took its notes through the global matrix).
        if (madrigal.midiInChannel == Code::globalMatrix)
            list.add (inputMatrixItem, "Global Matrix");

        for (int n = 1; n <= 16; ++n)
            list.add (firstChannelItem + n, page ? "MIDI Ch " + juce::String (n) : juce::String (n));

        list.addSeparator();

        // Stays -1 if the stored source block is not among the listed routes, which leads to the
        // "Missing Pattern" entry below.
        int source = -1;

        for (const auto& route : listed)
        {
            // A negative index would produce an id below the pattern range.
            if (route.patternIndex < 0)
                continue;

            list.add (firstPatternItem + route.patternIndex, routeName (route));

            // The madrigal stores its source as a block id, while the items are numbered by
            // pattern index, so the match is made here. Id 0 means no source is set.
            if (madrigal.internalSourceBlockId != 0 && route.blockId == madrigal.internalSourceBlockId)
                source = route.patternIndex;
        }

        list.addSeparator();

        for (int k = 0; k < numMidiPools; ++k)
            list.add (firstPoolItem + k, page ? "Pool " + juce::String (k + 1) : poolName (pools, k));

        // The code is matched to one of the items added above; a value that fits none of them
        // shows "Off".
        const auto input = madrigal.midiInChannel;

        if (input == Code::anyChannel)
            list.selectedId = inputAnyItem;
        else if (input >= 1 && input <= 16)
            list.selectedId = firstChannelItem + input;
        else if (input == Code::globalMatrix)
            list.selectedId = inputMatrixItem;
        else if (const auto pool = poolOfInput (input); pool >= 0)
            list.selectedId = firstPoolItem + pool;
        else if (input == Code::internalBlock && source >= 0)
            list.selectedId = firstPatternItem + source;
        else if (input == Code::internalBlock)
        {
            // The source joined a madrigal or is gone: say so rather than "Off".
            list.add (missingSourceItem, "Missing Pattern");
            list.selectedId = missingSourceItem;
        }
        else
            list.selectedId = inputOffItem;

        return list;
    }

    MadrigalInput madrigalInputFor (int itemId, const MadrigalState& current, const std::vector<Route>& listed)
    {
        // Reverses madrigalInputs. For a pattern the block id is returned rather than the index,
        // because that is what the madrigal stores.
        MadrigalInput result;
        result.changes = true;

        if (itemId == inputOffItem)
            result.input = Code::noInput;
        else if (itemId == inputAnyItem)
            result.input = Code::anyChannel;
        else if (itemId == inputMatrixItem)
            result.input = Code::globalMatrix;
        else if (itemId > firstChannelItem && itemId <= firstChannelItem + 16)
            result.input = itemId - firstChannelItem;
        else if (juce::isPositiveAndBelow (itemId - firstPoolItem, numMidiPools))
        {
            // The pool index is returned beside the input code, so the caller can check that pool
            // before accepting the choice.
            result.pool = itemId - firstPoolItem;
            result.input = Code::firstPool + result.pool;
        }
        else if (const auto* route = findListed (listed, itemId - firstPatternItem);
                 route != nullptr && itemId >= firstPatternItem && itemId < missingSourceItem)
        {
            result.input = Code::internalBlock;
            result.sourceBlockId = route->blockId;
        }
        else
        {
            // Reached by "Missing Pattern", by a pattern that is no longer listed and by an empty
            // selection. The current input and source are handed back, so choosing such an item
            // does not erase them.
            result.changes = false;
            result.input = current.midiInChannel;
            result.sourceBlockId = current.internalSourceBlockId;
        }

        return result;
    }

    bool poolTakesMember (const MidiPoolState& pool, const MadrigalState& madrigal)
    {
        // One member among the pool's sources is enough. If the madrigal took such a pool as its
        // input, that member would feed its own madrigal.
        return std::any_of (madrigal.members.begin(), madrigal.members.end(),
                            [&pool] (juce::int64 id) { return holds (pool.sources, id); });
    }

    ChoiceList madrigalModes (int behaviourId)
    {
        ChoiceList list;
        int id = 1;

        for (const auto* text : { "Combine", "Toggle", "Round Robin", "Random" })
            list.add (id++, text);

        // Stored modes count from 0 and ids from 1. Values outside the range go to the nearest
        // end: 7 selects "Random" and -1 selects "Combine".
        list.selectedId = juce::jlimit (0, 3, behaviourId) + 1;
        return list;
    }

    ChoiceList madrigalOutputs (int channel, MadrigalInputStyle style)
    {
        // The row style shares the patterns' list, which has bare channel numbers and "None" at
        // the top.
        if (style == MadrigalInputStyle::row)
            return patternOutputs (channel);

        ChoiceList list;

        for (int n = 1; n <= 16; ++n)
            list.add (n, "MIDI Ch " + juce::String (n));

        list.add (outputNone, "None");
        // Channel items use the channel number itself as their id; a value outside 1 to 16 shows
        // "None".
        list.selectedId = channel >= 1 && channel <= 16 ? channel : outputNone;
        return list;
    }

    std::pair<int, int> toggleKnob (int count, int toggleIndex) noexcept
    {
        // Returns the knob's top and its value, counted from 1. Four sources with index 2 give 4
        // and 3; two sources with index 5 give 2 and 2; no sources give 1 and 1, so the range is
        // never empty.
        const auto top = juce::jmax (count, 1);
        return { top, toggleIndex < 0 ? 1 : juce::jmin (top, toggleIndex + 1) };
    }

    //==============================================================================
    ChoiceList patternInputs (const Route& route, const std::vector<Route>& listed,
                              const std::array<MidiPoolState, numMidiPools>& pools)
    {
        ChoiceList list;
        list.add (inputOffItem, "Off");
        list.add (inputAnyItem, "All");

        for (int n = 1; n <= 16; ++n)
            list.add (firstChannelItem + n, juce::String (n));

        list.add (inputMatrixItem, "Global Matrix");
        list.addSeparator();

        for (int k = 0; k < numMidiPools; ++k)
            list.add (firstPoolItem + k, poolName (pools, k));

        list.addSeparator();

        // The pattern itself is left out, so it cannot be chosen as its own source.
        for (const auto& other : listed)
            if (other.patternIndex >= 0 && other.patternIndex != route.patternIndex)
                list.add (firstPatternItem + other.patternIndex, routeName (other));

        const auto input = route.inputCode;

        if (input == Code::noInput)
            list.selectedId = inputOffItem;
        else if (input == Code::anyChannel)
            list.selectedId = inputAnyItem;
        else if (input == Code::globalMatrix)
            list.selectedId = inputMatrixItem;
        else if (const auto pool = poolOfInput (input); pool >= 0)
            list.selectedId = firstPoolItem + pool;
        else if (input >= 1 && input <= 16)
            list.selectedId = firstChannelItem + input;
        else if (input == Code::internalBlock && route.sourcePatternIndex >= 0)
        {
            // The source may be known but not listed, for example because it joined a madrigal.
            // The added entry keeps the source's own id, so choosing it again still yields the
            // same pattern index.
            const auto id = firstPatternItem + route.sourcePatternIndex;

            if (! list.contains (id))
                list.add (id, "Missing Pattern");

            list.selectedId = id;
        }
        else if (input == Code::internalBlock)
        {
            // The source was deleted: say so rather than "All", which the pattern does not hear.
            list.add (missingSourceItem, "Missing Pattern");
            // This id has no pattern index behind it; patternInputFor turns it back into an
            // internal input with source -1.
            list.selectedId = missingSourceItem;
        }
        else
            list.selectedId = inputAnyItem;

        return list;
    }

    // Returns the input code and the source pattern index, which is -1 wherever no particular
    // pattern is named.
    std::pair<int, int> patternInputFor (int itemId) noexcept
    {
        if (itemId == inputOffItem) return { Code::noInput, -1 };
        if (itemId == inputAnyItem) return { Code::anyChannel, -1 };
        if (itemId == inputMatrixItem) return { Code::globalMatrix, -1 };

        // The base itself is not a channel: firstChannelItem + 1 is channel 1 and firstChannelItem
        // + 16 is channel 16.
        if (itemId > firstChannelItem && itemId <= firstChannelItem + 16)
            return { itemId - firstChannelItem, -1 };

        if (juce::isPositiveAndBelow (itemId - firstPoolItem, numMidiPools))
            return { Code::firstPool + itemId - firstPoolItem, -1 };

        // What it shows: a pattern's input whose source is gone.
        if (itemId == missingSourceItem)
            return { Code::internalBlock, -1 };

        // Pattern ids end where the pool ids begin, which limits how high a pattern index can be
        // and still be recognised.
        if (itemId >= firstPatternItem && itemId < firstPoolItem)
            return { Code::internalBlock, itemId - firstPatternItem };

        // An unknown id gives the same fallback as an unknown code does in patternInputs.
        return { Code::anyChannel, -1 };
    }

    // Also serves the pools and the madrigal rows, so a change to these items shows up in all
    // three places.
    ChoiceList patternOutputs (int channel)
    {
        ChoiceList list;
        list.add (outputNone, "None");

        for (int n = 1; n <= 16; ++n)
            list.add (n, juce::String (n));

        list.selectedId = channel >= 1 && channel <= 16 ? channel : outputNone;
        return list;
    }

    int outputFor (int itemId) noexcept
    {
        // "None" is tested first, as the clamp could turn it into a channel.
        return itemId == outputNone ? outputNone : juce::jlimit (1, 16, itemId);
    }

    ChoiceList memberInputs (const std::vector<Member>& others, const Route& ownRoute, bool takesMadrigalInput)
    {
        ChoiceList list;
        list.add (memberMadrigalItem, "Madrigal");

        // The text follows the slot and the id follows the block index: a member in slot 2 with
        // block index 7 reads "Pattern 3" and has id firstMemberPatternItem + 7.
        for (const auto& other : others)
            list.add (firstMemberPatternItem + other.blockIndex, "Pattern " + juce::String (other.slot + 1));

        list.addSeparator();

        for (const auto& other : others)
            list.add (firstMemberBothItem + other.blockIndex, "Madrigal + Pattern " + juce::String (other.slot + 1));

        list.selectedId = memberMadrigalItem;

        // The stored source index is compared with the block index. A source that is not among the
        // other members leaves "Madrigal" selected.
        if (ownRoute.inputCode == Code::internalBlock)
            for (const auto& other : others)
                if (other.blockIndex == ownRoute.sourcePatternIndex)
                    list.selectedId = (takesMadrigalInput ? firstMemberBothItem : firstMemberPatternItem) + other.blockIndex;

        return list;
    }

    MemberInput memberInputFor (int itemId) noexcept
    {
        // The ranges are tested from the top down: the combined items lie above the single
        // patterns, so testing the patterns first would catch them too.
        if (itemId >= firstMemberBothItem)
            return { true, itemId - firstMemberBothItem };

        // Below the pattern range only the "Madrigal" item takes the madrigal's input; any other
        // id gives neither input.
        if (itemId < firstMemberPatternItem)
            return { itemId == memberMadrigalItem, -1 };

        return { false, itemId - firstMemberPatternItem };
    }

    ChoiceList memberOutputs (bool usesMadrigalOutput)
    {
        ChoiceList list;
        list.add (outputNone, "None");
        list.add (memberUsesMadrigalOutput, "Madrigal");
        list.selectedId = usesMadrigalOutput ? memberUsesMadrigalOutput : outputNone;
        return list;
    }

    //==============================================================================
    int midiIoPageCount (int listedCount, int madrigalCount) noexcept
    {
        // Rounds up to whole pages and keeps at least one: with eight rows a page, 17 patterns
        // need 3 pages and none still need 1.
        if (madrigalCount <= 0)
            return juce::jmax (1, (listedCount + rowsPerPage - 1) / rowsPerPage);

        // The first page gives four rows to madrigals and holds only four patterns. With 13
        // patterns, nine are left over and fill two more pages, 3 in all.
        return 1 + (juce::jmax (listedCount - 4, 0) + rowsPerPage - 1) / rowsPerPage;
    }

    RowContent midiIoRow (int row, int page, int listedCount, int madrigalCount) noexcept
    {
        RowContent content;

        // These four rows are reserved as soon as there is one madrigal. With two madrigals, rows
        // 2 and 3 stay blank rather than showing patterns.
        if (madrigalCount > 0 && page == 0 && row < 4)
        {
            if (row < madrigalCount)
                content.madrigal = row;

            return content;
        }

        // Shifts the patterns past the reserved rows: with madrigals, row 4 of page 0 shows
        // pattern entry 0 and row 0 of page 1 shows entry 4.
        const auto listed = row + rowsPerPage * page - (madrigalCount > 0 ? 4 : 0);

        // Rows past the end of the list keep the default content and show nothing.
        if (juce::isPositiveAndBelow (listed, listedCount))
            content.listed = listed;

        return content;
    }

    //==============================================================================
    int poolSourceCount (const MidiPoolState& pool, const std::vector<Route>& listed)
    {
        // Adds the external channels to the block sources that are still listed. Two channels and
        // three block ids, one of them unlisted, count as 4; the unlisted id itself stays in the
        // pool.
        int count = countBits (pool.sourceExternalChannelMask);

        for (auto id : pool.sources)
            if (std::any_of (listed.begin(), listed.end(), [id] (const Route& r) { return r.blockId == id; }))
                ++count;

        return count;
    }

    juce::String poolButtonText (const std::array<MidiPoolState, numMidiPools>& pools, int pool, const std::vector<Route>& listed)
    {
        return poolName (pools, pool) + "  [" + juce::String (poolSourceCount (pools[(size_t) pool], listed)) + "]";
    }

    namespace
    {
        ChoiceList numbered (std::initializer_list<const char*> texts, int selectedIndex)
        {
            ChoiceList list;
            int id = 1;

            for (const auto* text : texts)
                list.add (id++, text);

            // After the loop id is one past the last item, so the selection is held to existing
            // items: index 9 in a list of two selects id 2.
            list.selectedId = juce::jlimit (1, id - 1, selectedIndex + 1);
            return list;
        }
    }

    // The position of each text is its stored value, so reordering these lists would change what
    // existing pools mean. MidiPoolsPage also relies on "Toggle" being index 3.
    ChoiceList poolRules (int rule) { return numbered ({ "OR", "AND", "XOR", "Toggle" }, rule); }
    ChoiceList poolOutputBehaviours (int behaviour) { return numbered ({ "Combine", "Ignore", "Round Robin", "Random" }, behaviour); }
    ChoiceList poolEvaluations (int evaluation) { return numbered ({ "Held", "Event" }, evaluation); }
    ChoiceList poolOutputs (int channel) { return patternOutputs (channel); }

    std::vector<MenuEntry> poolSourcesMenu (const MidiPoolState& pool, const std::vector<Route>& listed)
    {
        std::vector<MenuEntry> menu;
        // Offered only when there is a block source or an external channel to remove.
        menu.push_back ({ clearSourcesItem, "Clear Sources", ! pool.sources.empty() || pool.sourceExternalChannelMask != 0, false });
        menu.push_back ({});

        // Patterns past the limit get no item, which keeps the ids within the range
        // applyPoolSourcesChoice accepts as patterns.
        for (const auto& route : listed)
            if (juce::isPositiveAndBelow (route.patternIndex, maxListedInPoolMenu))
                menu.push_back ({ firstPatternSourceItem + route.patternIndex, routeName (route), true,
                                  route.blockId != 0 && holds (pool.sources, route.blockId) });

        menu.push_back ({});
        menu.push_back ({ allExternalItem, "Select All External Channels", true, pool.sourceExternalChannelMask == 0xffff });

        for (int n = 1; n <= 16; ++n)
            menu.push_back ({ firstExternalItem + n, "External: " + juce::String (n), true,
                              (pool.sourceExternalChannelMask & (1u << (n - 1))) != 0 });

        return menu;
    }

    bool applyPoolSourcesChoice (MidiPoolState& pool, int result, const std::vector<Route>& listed)
    {
        // A copy to compare with at the end, so the caller learns whether the choice changed
        // anything.
        const auto before = pool;

        if (result == clearSourcesItem)
        {
            pool.sources.clear();
            pool.sourceExternalChannelMask = 0;
        }
        else if (result >= firstPatternSourceItem && result < firstPatternSourceItem + maxListedInPoolMenu)
        {
            const auto* route = findListed (listed, result - firstPatternSourceItem);

            // The pattern may have gone since the menu opened, or may have no block id to store;
            // the pool is then left untouched.
            if (route == nullptr || route->blockId == 0)
                return false;

            // Choosing a pattern again removes it. New sources go to the end, so the list keeps
            // the order in which they were added.
            if (const auto it = std::find (pool.sources.begin(), pool.sources.end(), route->blockId); it != pool.sources.end())
                pool.sources.erase (it);
            else
                pool.sources.push_back (route->blockId);
        }
        else if (result == allExternalItem)
        {
            // A partly filled mask becomes full first; only a full one is emptied.
            pool.sourceExternalChannelMask = pool.sourceExternalChannelMask == 0xffff ? 0 : 0xffff;
        }
        else if (result > firstExternalItem && result <= firstExternalItem + 16)
        {
            // Channel n is bit n - 1, so choosing channel 10 flips bit 9 and leaves the other
            // channels alone.
            pool.sourceExternalChannelMask = (std::uint16_t) (pool.sourceExternalChannelMask ^ (1u << (result - firstExternalItem - 1)));
        }
        else
        {
            return false;
        }

        // Removing a source can leave the index past the end: with three sources and index 2,
        // removing one moves it to 1.
        pool.toggleSourceIndex = juce::jlimit (0, juce::jmax (poolSourceCount (pool, listed) - 1, 0), pool.toggleSourceIndex);
        return pool.sources != before.sources || pool.sourceExternalChannelMask != before.sourceExternalChannelMask
            || pool.toggleSourceIndex != before.toggleSourceIndex;
    }

    // Takes the controls from the right and leaves the rest to the sources button. Each width
    // depends on what is still free: a row of 350 with the knob gives output 50, evaluation 59,
    // behaviour 78, knob 28, rule 48 and sources 72, with gaps of 3 between them.
    PoolRowLayout poolRowLayout (juce::Rectangle<int> row, bool withKnob)
    {
        PoolRowLayout layout;
        auto rest = row;
        const auto t = row.getWidth();

        // Both the width and the gap are limited to what is left, so a very narrow row ends in
        // empty rectangles instead of negative ones.
        const auto takeRight = [&rest] (int width) {
            const auto taken = rest.removeFromRight (juce::jlimit (0, rest.getWidth(), width));
            rest.removeFromRight (juce::jmin (3, rest.getWidth()));
            return taken;
        };

        layout.output = takeRight (juce::jlimit (42, 54, t / 7));
        layout.evaluation = takeRight (juce::jlimit (48, 62, rest.getWidth() / 5));
        layout.behaviour = takeRight (juce::jlimit (68, 88, rest.getWidth() / 3));

        // Without the knob its rectangle stays empty and the space goes to the rule box and the
        // sources button.
        if (withKnob)
            layout.knob = takeRight (28);

        layout.rule = takeRight (juce::jlimit (48, 62, rest.getWidth() / 3));
        layout.sources = rest;
        return layout;
    }

    juce::Rectangle<int> routingCell (juce::Rectangle<int> laneArea, int cell, int xInset, int yInset, int widthCut, int heightCut)
    {
        // An area of 628 by 208 at the origin gives columns of 300 and rows of 50. With the Pools
        // page's insets 13 and 7 and cuts 10 and 9, cell 5 lies at 325, 57 and measures 290 by 41.
        const auto c = juce::jmax ((laneArea.getWidth() - 28) / 2, 1);
        const auto h = juce::jmax (juce::jmax (laneArea.getHeight() - 8, 0) / 4, 1);
        // Cells run down the left column first, 0 to 3, and then down the right one, 4 to 7.
        const auto column = cell / 4;
        const auto row = cell % 4;
        return { laneArea.getX() + xInset + column * (c + 12), laneArea.getY() + yInset + row * h,
                 juce::jmax (c - widthCut, 0), juce::jmax (h - heightCut, 0) };
    }
}
