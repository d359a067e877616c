/*
 * Checks the lists, item ids and row layouts behind the MIDI routing pages as plain values,
 * without a window. Several tests go full circle: a stored state is turned into a list, the
 * selected id is read, and that id is turned back into the state to be stored. Item ids and stored
 * codes are different numbers: channel n is stored as n and listed as 100 + n, a pool is stored as
 * 1100 + index and listed as 2000 + index, and a pattern is stored as 1000 with a separate source
 * and listed as 1000 + index.
 */
#include <gtest/gtest.h>

#include "Panels/Loader/RoutingPageLists.h"
#include "Model/StepFxRecords.h"

namespace Lists = RoutingPageLists;

namespace
{
    using Route = XYLoader::PatternIoRoute;

    /** Patterns 0..count-1 with block ids 100 + index, named after their index. */
    std::vector<Route> routes (int count)
    {
        std::vector<Route> list;

        for (int p = 0; p < count; ++p)
            list.push_back ({ p, 100 + p, "P" + juce::String (p), 0, -1, 1 });

        return list;
    }

    // Shared and const; a test that changes a pool takes its own copy from makeDefaultMidiPools.
    const auto pools = makeDefaultMidiPools();
}

TEST (RoutingPageLists, MadrigalsAreNormalisedBeforeTheyAreAnnounced)
{
    std::vector<MadrigalState> madrigals (2);
    madrigals[0].name = "Madrigal 3";   // a stored name is kept
    // Six members are cut to the first four, in their order.
    madrigals[0].members = { 1, 2, 3, 4, 5, 6 };
    madrigals[1].members = { 7, 8, 9 };
    // Past the end of three members, so it is limited to the last index, 2. This madrigal has no
    // name either and gets one from its place in the list, the second.
    madrigals[1].toggleMemberIndex = 7;

    Lists::normaliseMadrigals (madrigals);

    EXPECT_EQ (madrigals[0].name, "Madrigal 3");
    EXPECT_EQ (madrigals[0].members, (std::vector<juce::int64> { 1, 2, 3, 4 }));
    EXPECT_EQ (madrigals[1].name, "Madrigal 2");
    EXPECT_EQ (madrigals[1].toggleMemberIndex, 2);
}

TEST (RoutingPageLists, AMadrigalInputIsShownAsWhatItIsAndEachItemWritesItBack)
{
    const auto listed = routes (3);

    struct Case
    {
        int input;
        juce::int64 source;
        int shownId;
        juce::String shownText;
    };
    // The source is a block id, looked up among the listed routes: 101 is found at index 1 and
    // listed as 1001, while 555 is not found and falls to 1999. Pool code 1102 is index 2 and
    // reads "Pool 3", as the names count from 1.
    const Case cases[] = {
        { -1, 0, 1, "Off" },
        { 0, 0, 2, "All MIDI" },
        { 5, 0, 105, "MIDI Ch 5" },
        { 1102, 0, 2002, "Pool 3" },
        { 1000, 101, 1001, "P1" },
        { 1000, 555, 1999, "Missing Pattern" },   // the source joined a madrigal or is gone: not "Off"
        { 17, 0, 3, "Global Matrix" },            // given by Extrapolate: not "Off"
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        MadrigalState madrigal;
        madrigal.midiInChannel = c.input;
        madrigal.internalSourceBlockId = c.source;

        const auto list = Lists::madrigalInputs (madrigal, listed, pools, Lists::MadrigalInputStyle::page);
        ASSERT_EQ (list.selectedId, c.shownId);
        EXPECT_EQ (list.find (c.shownId)->text, c.shownText);

        // Choosing what is shown keeps the madrigal as it is.
        const auto again = Lists::madrigalInputFor (c.shownId, madrigal, listed);
        // The madrigal is passed in as well because id 1999 does not tell which source was lost;
        // 555 can come back only from the madrigal itself.
        EXPECT_EQ (again.input, c.input);
        EXPECT_EQ (again.sourceBlockId, c.source);
    }

    // It already listens to a pattern, so a choice that failed to clear the source would leave 101
    // behind.
    MadrigalState madrigal;
    madrigal.midiInChannel = 1000;
    madrigal.internalSourceBlockId = 101;

    struct Choice
    {
        int id;
        int input;
        juce::int64 source;
        int pool;
    };
    // Id 1002 gives index 2 and from there block 102; id 2003 gives pool index 3 and code 1103.
    // For the choices without a pool, pool is -1.
    const Choice choices[] = { { 105, 5, 0, -1 }, { 2, 0, 0, -1 }, { 1, -1, 0, -1 }, { 1002, 1000, 102, -1 }, { 2003, 1103, 0, 3 } };

    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.id);
        const auto written = Lists::madrigalInputFor (c.id, madrigal, listed);
        EXPECT_TRUE (written.changes);
        EXPECT_EQ (written.input, c.input);
        EXPECT_EQ (written.sourceBlockId, c.source);   // cleared for every choice but a pattern
        EXPECT_EQ (written.pool, c.pool);
    }

    EXPECT_FALSE (Lists::madrigalInputFor (1999, madrigal, listed).changes);
}

TEST (RoutingPageLists, APoolThatTakesAMemberCannotFeedItsMadrigal)
{
    MadrigalState madrigal;
    madrigal.members = { 7, 8 };
    MidiPoolState pool;
    // One shared block is enough: 8 is in both lists. With 3 alone the pool takes no member.
    pool.sources = { 3, 8 };
    EXPECT_TRUE (Lists::poolTakesMember (pool, madrigal));
    pool.sources = { 3 };
    EXPECT_FALSE (Lists::poolTakesMember (pool, madrigal));
}

TEST (RoutingPageLists, MadrigalModesOutputsAndToggleKnob)
{
    EXPECT_EQ (Lists::madrigalModes (1).texts(), (juce::StringArray { "Combine", "Toggle", "Round Robin", "Random" }));
    // Modes count from 0 and item ids from 1, so mode 1, "Toggle", is item 2.
    EXPECT_EQ (Lists::madrigalModes (1).selectedId, 2);

    const auto page = Lists::madrigalOutputs (17, Lists::MadrigalInputStyle::page);
    EXPECT_EQ (page.selectedId, 18);
    EXPECT_EQ (page.items.front().text, "MIDI Ch 1");
    EXPECT_EQ (page.items.back().text, "None");
    // The style decides where "None" stands: last on the page, first on a row.
    EXPECT_EQ (Lists::madrigalOutputs (4, Lists::MadrigalInputStyle::row).items.front().text, "None");

    // The pair is the maximum and the value. The value is the stored index plus one, kept within 1
    // and the maximum: index 7 of three members gives 3, index -1 gives 1.
    EXPECT_EQ (Lists::toggleKnob (0, 0), std::make_pair (1, 1));   // no members: still 1..1
    EXPECT_EQ (Lists::toggleKnob (3, 7), std::make_pair (3, 3));
    EXPECT_EQ (Lists::toggleKnob (3, -1), std::make_pair (3, 1));
}

TEST (RoutingPageLists, APatternRowOffersEveryInputInItsOrderWithItsIds)
{
    const auto listed = routes (3);
    auto route = listed[1];
    // Code 17 is the Global Matrix and has an id of its own, 3, because 100 + n is used for the
    // channels 1 to 16.
    route.inputCode = 17;

    const auto list = Lists::patternInputs (route, listed, pools);
    juce::StringArray expected { "Off", "All" };

    for (int n = 1; n <= 16; ++n)
        expected.add (juce::String (n));

    expected.addArray ({ "Global Matrix", "---", "Pool 1", "Pool 2", "Pool 3", "Pool 4", "Pool 5", "Pool 6", "Pool 7",
                         "Pool 8", "---", "P0", "P2" });
    EXPECT_EQ (list.texts(), expected);
    EXPECT_EQ (list.selectedId, 3);
    EXPECT_EQ (list.find (2000)->text, "Pool 1");
    EXPECT_EQ (list.find (1002)->text, "P2");
    EXPECT_FALSE (list.contains (1001));   // not itself

    struct Case
    {
        int code;
        int source;
        int shown;
    };
    // Code 1000 says that a pattern is heard and the source says which: source 2 is listed as
    // 1002, and source -1 as the missing entry 1999.
    for (const auto& c : { Case { -1, -1, 1 }, Case { 0, -1, 2 }, Case { 9, -1, 109 }, Case { 1105, -1, 2005 },
                           Case { 1000, 2, 1002 }, Case { 1000, -1, 1999 } })
    {
        // One route serves all the cases, so code and source are both set on each pass; a source
        // left from the case before would change the result.
        route.inputCode = c.code;
        route.sourcePatternIndex = c.source;
        EXPECT_EQ (Lists::patternInputs (route, listed, pools).selectedId, c.shown) << c.code;
    }

    // Each item writes its code and source; "Off" is -1 as an int, not a huge unsigned.
    EXPECT_EQ (Lists::patternInputFor (1), std::make_pair (-1, -1));
    EXPECT_EQ (Lists::patternInputFor (2), std::make_pair (0, -1));
    EXPECT_EQ (Lists::patternInputFor (3), std::make_pair (17, -1));
    EXPECT_EQ (Lists::patternInputFor (116), std::make_pair (16, -1));
    EXPECT_EQ (Lists::patternInputFor (2007), std::make_pair (1107, -1));
    // A pattern route stores the index of its source, 2, where a madrigal stores the block id,
    // 102.
    EXPECT_EQ (Lists::patternInputFor (1002), std::make_pair (1000, 2));

    EXPECT_EQ (Lists::outputFor (18), 18);
    // 40 is beyond the list and comes down to channel 16, while 18 passes unchanged. A stored
    // output of 0 is also shown as 18.
    EXPECT_EQ (Lists::outputFor (40), 16);
    EXPECT_EQ (Lists::patternOutputs (0).selectedId, 18);
}

TEST (RoutingPageLists, AStoredSourceThatIsNotListedShowsAsMissing)
{
    auto all = routes (5);
    std::vector<MadrigalState> madrigals (1);
    madrigals[0].members = { 104 };   // pattern 4 joined a madrigal
    madrigals[0].midiInChannel = 1000;
    madrigals[0].internalSourceBlockId = 104;
    // Block 104 is a member, so its route is filtered out and four of the five remain. Index 4 is
    // still a valid pattern, just not one this page offers.
    const auto listed = Lists::listedRoutes (Lists::sortedRoutes (all), madrigals);
    ASSERT_EQ (listed.size(), 4u);

    auto route = listed[0];
    route.inputCode = 1000;
    route.sourcePatternIndex = 4;
    const auto pattern = Lists::patternInputs (route, listed, pools);
    // The missing entry is given the id 1000 + 4 rather than a fixed one, so the index survives
    // being written back.
    EXPECT_EQ (pattern.selectedId, 1004);
    EXPECT_EQ (pattern.find (1004)->text, "Missing Pattern");
    EXPECT_EQ (Lists::patternInputFor (1004), std::make_pair (1000, 4));   // choosing it again keeps the route

    // A source that was deleted leaves the route hearing no pattern, not "All".
    route.sourcePatternIndex = -1;
    const auto deleted = Lists::patternInputs (route, listed, pools);
    EXPECT_EQ (deleted.selectedId, 1999);
    EXPECT_EQ (deleted.find (1999)->text, "Missing Pattern");
    // 1999 is a marker and must not be read as pattern index 999; it gives back source -1.
    EXPECT_EQ (Lists::patternInputFor (1999), std::make_pair (1000, -1));

    const auto row = Lists::madrigalInputs (madrigals[0], listed, pools, Lists::MadrigalInputStyle::row);
    // A madrigal stores block id 104, which no listed route has. That leaves no index to form an
    // id from, so the fixed 1999 is used, unlike in the pattern row above.
    EXPECT_EQ (row.selectedId, 1999);
    EXPECT_EQ (row.find (1999)->text, "Missing Pattern");
    EXPECT_FALSE (row.contains (3));   // no "Global Matrix" on a madrigal row
}

TEST (RoutingPageLists, AMembersSelectorOffersTheOtherMembersInSlotOrder)
{
    // The member in slot 2 of three; the others are blocks 5 (slot 1) and 9 (slot 3).
    const std::vector<Lists::Member> others { { 0, 5 }, { 2, 9 } };
    Route own { 7, 107, {}, -1, -1, 1 };

    // The text comes from the slot and the id from the pattern: slot 2 with pattern 9 reads
    // "Pattern 3" and has the id 4009 alone or 8009 together with the madrigal. 3000 is the
    // madrigal alone.
    auto list = Lists::memberInputs (others, own, true);
    EXPECT_EQ (list.texts(), (juce::StringArray { "Madrigal", "Pattern 1", "Pattern 3", "---", "Madrigal + Pattern 1", "Madrigal + Pattern 3" }));
    EXPECT_EQ (list.items[1].id, 4005);
    EXPECT_EQ (list.items[5].id, 8009);
    EXPECT_EQ (list.selectedId, 3000);

    own.inputCode = 1000;
    own.sourcePatternIndex = 5;
    // The route is the same in both calls; whether the member also takes the madrigal's input
    // decides between 8005 and 4005.
    EXPECT_EQ (Lists::memberInputs (others, own, true).selectedId, 8005);
    EXPECT_EQ (Lists::memberInputs (others, own, false).selectedId, 4005);

    EXPECT_EQ (Lists::memberInputFor (8005).takesMadrigalInput, true);
    EXPECT_EQ (Lists::memberInputFor (8005).sourcePattern, 5);
    EXPECT_EQ (Lists::memberInputFor (4009).takesMadrigalInput, false);
    EXPECT_EQ (Lists::memberInputFor (4009).sourcePattern, 9);
    EXPECT_EQ (Lists::memberInputFor (3000).takesMadrigalInput, true);
    EXPECT_EQ (Lists::memberInputFor (3000).sourcePattern, -1);

    EXPECT_EQ (Lists::memberOutputs (true).selectedId, 1);
    EXPECT_EQ (Lists::memberOutputs (false).selectedId, 18);
}

TEST (RoutingPageLists, TheMidiIoPageCountsAndFillsItsRows)
{
    struct Case
    {
        int listed;
        int madrigals;
        int pages;
    };
    // A page has eight rows. When there are madrigals, the left column of the first page is kept
    // from the patterns, which leaves four rows there and eight on later pages: 12 patterns fill 4
    // + 8 on two pages, and 13 need a third. Without any patterns there is still one page.
    for (const auto& c : { Case { 0, 0, 1 }, Case { 8, 0, 1 }, Case { 9, 0, 2 }, Case { 4, 2, 1 }, Case { 5, 2, 2 },
                           Case { 12, 1, 2 }, Case { 13, 1, 3 } })
        EXPECT_EQ (Lists::midiIoPageCount (c.listed, c.madrigals), c.pages) << c.listed << " " << c.madrigals;

    // Five patterns and two madrigals: the madrigals at the top of the left column, four patterns on the right.
    const int expectedMadrigal[] = { 0, 1, -1, -1, -1, -1, -1, -1 };
    const int expectedListed[] = { -1, -1, -1, -1, 0, 1, 2, 3 };

    // Rows 0 to 3 are the left column and 4 to 7 the right. Left rows not used by a madrigal stay
    // empty, with -1 for both, and are not filled with patterns.
    for (int r = 0; r < 8; ++r)
    {
        EXPECT_EQ (Lists::midiIoRow (r, 0, 5, 2).madrigal, expectedMadrigal[r]);
        EXPECT_EQ (Lists::midiIoRow (r, 0, 5, 2).listed, expectedListed[r]);
    }

    // The second page goes on after the four patterns already shown, so it starts at 4; without
    // madrigals it starts at 8.
    EXPECT_EQ (Lists::midiIoRow (0, 1, 5, 2).listed, 4);
    EXPECT_EQ (Lists::midiIoRow (1, 1, 5, 2).listed, -1);
    EXPECT_EQ (Lists::midiIoRow (0, 1, 9, 0).listed, 8);
}

TEST (RoutingPageLists, PoolSourcesAreCountedOfferedAndToggled)
{
    const auto listed = routes (3);
    auto pool = makeDefaultMidiPools()[0];

    EXPECT_EQ (Lists::poolButtonText (makeDefaultMidiPools(), 0, listed), "Pool 1  [0]");
    EXPECT_FALSE (Lists::poolSourcesMenu (pool, listed).front().enabled);   // nothing to clear

    // Two patterns, channel 10 and a source that has since become a madrigal member (not listed).
    pool.sources = { 100, 102, 999 };
    // Bit n - 1 stands for channel n, so bit 9 is channel 10. The count is two listed patterns
    // plus one channel; 999 adds nothing.
    pool.sourceExternalChannelMask = 1u << 9;
    EXPECT_EQ (Lists::poolSourceCount (pool, listed), 3);

    const auto menu = Lists::poolSourcesMenu (pool, listed);
    EXPECT_TRUE (menu.front().enabled);
    juce::StringArray texts;
    // An entry with id 0 is a separator, and a tick is written as " *", so order and ticks are
    // compared in one string.
    for (const auto& entry : menu)
        texts.add (entry.id == 0 ? juce::String ("---") : entry.text + (entry.ticked ? " *" : ""));

    EXPECT_EQ (texts.joinIntoString ("|"), "Clear Sources|---|P0 *|P1|P2 *|---|Select All External Channels|External: 1|"
                                           "External: 2|External: 3|External: 4|External: 5|External: 6|External: 7|"
                                           "External: 8|External: 9|External: 10 *|External: 11|External: 12|External: 13|"
                                           "External: 14|External: 15|External: 16");

    // Select All: 3 channels to 16, then to none.
    pool.sources.clear();
    pool.sourceExternalChannelMask = 0b111;
    // Item 900 completes the mask while a channel is missing and empties it once all 16 are set.
    ASSERT_TRUE (Lists::applyPoolSourcesChoice (pool, 900, listed));
    EXPECT_EQ (Lists::poolSourceCount (pool, listed), 16);
    ASSERT_TRUE (Lists::applyPoolSourcesChoice (pool, 900, listed));
    EXPECT_EQ (Lists::poolSourceCount (pool, listed), 0);

    // A pattern is added at the end and removed again; a channel toggles; Clear empties all; the toggle follows.
    pool.toggleSourceIndex = 5;
    ASSERT_TRUE (Lists::applyPoolSourcesChoice (pool, 102, listed));
    ASSERT_TRUE (Lists::applyPoolSourcesChoice (pool, 100, listed));
    // The sources stand in the order they were chosen, not sorted by id.
    EXPECT_EQ (pool.sources, (std::vector<juce::int64> { 102, 100 }));
    EXPECT_EQ (pool.toggleSourceIndex, 0);   // clamped to the one source there was after the first
    ASSERT_TRUE (Lists::applyPoolSourcesChoice (pool, 102, listed));
    EXPECT_EQ (pool.sources, (std::vector<juce::int64> { 100 }));
    // In this menu 1000 + n is an external channel, not a pattern as in the input lists: 1016 is
    // channel 16, bit 15.
    ASSERT_TRUE (Lists::applyPoolSourcesChoice (pool, 1016, listed));
    EXPECT_EQ (pool.sourceExternalChannelMask, 1u << 15);
    ASSERT_TRUE (Lists::applyPoolSourcesChoice (pool, 1, listed));
    EXPECT_TRUE (pool.sources.empty());
    EXPECT_EQ (pool.sourceExternalChannelMask, 0);
    EXPECT_EQ (pool.toggleSourceIndex, 0);
    EXPECT_FALSE (Lists::applyPoolSourcesChoice (pool, 163, listed));   // no such pattern
}

TEST (RoutingPageLists, APoolRowLeavesRoomForTheKnobOnlyInToggleRule)
{
    const juce::Rectangle<int> row { 10, 5, 440, 20 };
    const auto plain = Lists::poolRowLayout (row, false);
    const auto toggle = Lists::poolRowLayout (row, true);

    // The output box sits at the right end: the row ends at 10 + 440 = 450, 440 / 7 is 62 and is
    // limited to 54, so the box starts at 396.
    EXPECT_EQ (plain.output, juce::Rectangle<int> (396, 5, 54, 20));   // clamp (440 / 7, 42, 54)
    EXPECT_EQ (plain.evaluation.getWidth(), 62);
    EXPECT_EQ (plain.behaviour.getWidth(), 88);
    EXPECT_TRUE (plain.knob.isEmpty());
    EXPECT_EQ (toggle.knob.getWidth(), 28);
    // The knob takes its room from the sources button and the rule box; the boxes to their right
    // keep their places.
    EXPECT_EQ (toggle.behaviour, plain.behaviour);

    // The sources button and the rule box share 31 px less (28 for the knob, 3 for its gap).
    const auto share = [] (const Lists::PoolRowLayout& l) { return l.sources.getWidth() + l.rule.getWidth(); };
    EXPECT_EQ (share (plain) - share (toggle), 31);
    EXPECT_EQ (plain.sources.getX(), row.getX());
    EXPECT_EQ (plain.sources.getRight() + 3, plain.rule.getX());

    EXPECT_EQ (Lists::poolOutputs (0).selectedId, 18);
    EXPECT_EQ (Lists::poolOutputs (0).items.front().text, "None");
    // Rules count from 0 and items from 1, so rule 3 is item 4.
    EXPECT_EQ (Lists::poolRules (3).selectedId, 4);
    EXPECT_EQ (Lists::poolEvaluations (1).texts(), (juce::StringArray { "Held", "Event" }));
}
