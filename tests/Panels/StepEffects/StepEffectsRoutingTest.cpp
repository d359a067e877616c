/*
 * Checks how the MIDI In and Out boxes translate between combo item ids and the codes stored in a
 * StepFxPattern. A test either chooses an item and reads the pattern and callbacks, or writes the
 * pattern, refreshes the panel and reads the boxes. Model edits don't reach the boxes until
 * refreshMidiRouting or reloadFromModel runs. Depending on the bank's separate flags and the
 * madrigal context, a choice lands in the pattern, in a bank or in a callback to the owner.
 */
#include <gtest/gtest.h>

#include "Panels/StepEffects/StepEffects.h"
#include "Model/MatrixVocabulary.h"
#include "support/ComboItems.h"

// The pattern's MIDI routing boxes without a window: item ids both ways, the
// normalisation of stored codes and its announcement, the lists and their texts,
// pool refusals, separate bank routing and madrigal members.

namespace
{
    using Items = velto::test::ComboItems;
    using velto::test::itemsOf;

    // Built anew for each test. The panel holds a pointer to pattern, so pattern is declared first
    // and destroyed after it.
    struct RoutingFixture : ::testing::Test
    {
        StepFxPattern pattern;
        std::unique_ptr<StepEffects> panel;
        int changes = 0;
        std::vector<std::pair<int, int>> routes;
        std::vector<int> outputs;
        // Pairs of source block and label. The gap at 1 and the empty label are deliberate inputs:
        // ids follow the block number, not the position in the list.
        std::vector<std::pair<int, juce::String>> patternChoices { { 0, "Bass" }, { 2, "" } };

        void SetUp() override
        {
            // The callbacks are assigned before the refresh, because the input list is built from
            // getPatternChoices. That refresh may already count as a change, so tests that count
            // changes set the counter to zero first.
            panel = std::make_unique<StepEffects> (&pattern);
            panel->setSize (640, 330);
            panel->onChanged = [this] { ++changes; };
            panel->onMidiInputRouteChosen = [this] (int code, int source) { routes.emplace_back (code, source); };
            panel->onMidiOutputChannelChosen = [this] (int channel) { outputs.push_back (channel); };
            panel->getPatternChoices = [this] { return patternChoices; };
            panel->refreshMidiRouting();
        }

        juce::ComboBox& in() { return panel->getMidiRouting().getMidiInBox(); }
        juce::ComboBox& out() { return panel->getMidiRouting().getMidiOutBox(); }
        // Synchronous notification runs the panel's handler before this returns, so the
        // expectations can follow directly.
        void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }
    };
}

TEST_F (RoutingFixture, InputItemsAndCodesMapBothWays)
{
    struct Case
    {
        int code, source, item;
    };

    // Channels map to 100 plus the code, so 16 gives 116. Pools map 1100 to 1107 onto 300 to 307,
    // and code 1000 gives 10000 plus the source block. Off, All and the global matrix have fixed
    // ids: 1, 2 and 200.
    for (const auto& c : { Case { -1, -1, 1 }, Case { 0, -1, 2 }, Case { 1, -1, 101 }, Case { 16, -1, 116 }, Case { 17, -1, 200 },
                           Case { 1100, -1, 300 }, Case { 1102, -1, 302 }, Case { 1107, -1, 307 }, Case { 1000, 2, 10002 },
                           Case { 1000, 0, 10000 } })
    {
        EXPECT_EQ (StepMidiRouting::midiInItemId (c.code, c.source), c.item) << c.code;

        // Selecting the item that is already selected sends no notification, so another item is
        // chosen first. Its own route is then cleared away.
        choose (in(), c.item == 1 ? 2 : 1);   // from somewhere else
        routes.clear();
        choose (in(), c.item);
        EXPECT_EQ (pattern.midiInChannel, c.code) << c.item;
        EXPECT_EQ (pattern.internalMidiSourceBlock, c.source) << c.item;
        // Stops here if nothing was announced, because back() on an empty vector is undefined.
        ASSERT_FALSE (routes.empty()) << c.item;
        EXPECT_EQ (routes.back(), std::pair (c.code, c.source)) << c.item;

        // The banks mirror the pattern's input code, except that an input from another pattern
        // reaches them as -1.
        for (const auto& bank : pattern.banks)
            EXPECT_EQ (bank.midiInChannel, c.code == 1000 ? -1 : c.code) << c.item;
    }

    // Codes without an item of their own are shown as missing, never as a channel.
    for (auto [code, source] : { std::pair { 25, -1 }, { -7, -1 }, { 1000, -1 }, { 1108, -1 }, { 999, -1 } })
        EXPECT_EQ (StepMidiRouting::midiInItemId (code, source), StepMidiRouting::missingInputItemId) << code;
}

TEST_F (RoutingFixture, ListsHoldTheirItemsInOrderWithPatternLabels)
{
    // The labels cover both prefixes that are stripped, an empty label that falls back to the
    // block number plus one, and a negative block that gets no item.
    patternChoices = { { 0, "MIDI In: Bass" }, { 1, "In: Lead" }, { 2, "" }, { 3, "Drums" }, { -1, "gone" } };
    panel->refreshMidiRouting();
    const auto items = itemsOf (in());
    // Off and All, sixteen channels, the global matrix, eight pools and four of the five patterns:
    // 31 items.
    ASSERT_EQ (items.size(), 2u + 16u + 1u + 8u + 4u);
    EXPECT_EQ (items[0], (std::pair<int, juce::String> { 1, "In: Off" }));
    EXPECT_EQ (items[1], (std::pair<int, juce::String> { 2, "In: All" }));
    EXPECT_EQ (items[2], (std::pair<int, juce::String> { 101, "In: 1" }));
    EXPECT_EQ (items[18], (std::pair<int, juce::String> { 200, "In: Global Matrix" }));
    EXPECT_EQ (items[19], (std::pair<int, juce::String> { 300, "In: Pool 1" }));
    EXPECT_EQ (Items (items.end() - 4, items.end()), (Items { { 10000, "In: Bass" }, { 10001, "In: Lead" }, { 10002, "In: Pattern 3" }, { 10003, "In: Drums" } }));
    EXPECT_EQ (in().getSelectedId(), 2);

    const auto outs = itemsOf (out());
    EXPECT_EQ (outs.front(), (std::pair<int, juce::String> { 18, "Out: None" }));
    EXPECT_EQ (outs[1], (std::pair<int, juce::String> { 1, "Out: 1" }));
    EXPECT_EQ (outs.size(), 17u);

    // A source pattern that is gone stays stored and shows as missing.
    pattern.midiInChannel = 1000;
    // Block 7 isn't among the choices. The box appends an item for it, 10000 + 7, so that the
    // stored source can be shown without being altered.
    pattern.internalMidiSourceBlock = 7;
    panel->reloadFromModel (false);
    EXPECT_EQ (itemsOf (in()).back(), (std::pair<int, juce::String> { 10007, "In: Missing Pattern" }));
    EXPECT_EQ (in().getSelectedId(), 10007);
    EXPECT_EQ (pattern.internalMidiSourceBlock, 7);
    // The clock multiplier is shown while the input is another pattern, even a missing one.
    EXPECT_TRUE (panel->getMidiRouting().getClockMultiplierBox().isVisible());
}

TEST_F (RoutingFixture, RefreshNormalisesStoredValuesAndAnnouncesOnlyChanges)
{
    // SetUp has already refreshed this pattern, so a second pass finds nothing to correct and
    // stays silent.
    changes = 0;
    panel->refreshMidiRouting();
    EXPECT_EQ (changes, 0);

    struct Case
    {
        int inCode, source, outCode, bankMultiplier;
        int inAfter, sourceAfter, outAfter, multiplierAfter, shownIn, shownOut;
        juce::String shownText;
    };

    // An output into the global matrix shows as none and stays, so the block still feeds the matrix.
    for (const auto& c : { Case { 5, -1, 17, 3, 5, -1, 17, 2, 105, 18, "In: 5" },
                           Case { 3, 4, 2, 3, 1000, 4, 2, 2, 10004, 2, "In: Missing Pattern" },
                           Case { 40, -1, 0, 9, 40, -1, 1, 8, StepMidiRouting::missingInputItemId, 1, "In: Missing Input" },
                           Case { -9, -3, 33, 5, -9, -1, 1, 4, StepMidiRouting::missingInputItemId, 1, "In: Missing Input" },
                           Case { 1104, -1, 16, 1, 1104, -1, 16, 1, 304, 16, "In: Pool 5" } })
    {
        pattern.midiInChannel = c.inCode;
        pattern.internalMidiSourceBlock = c.source;
        pattern.midiOutChannel = c.outCode;
        pattern.banks[1].internalMidiClockMultiplier = c.bankMultiplier;
        changes = 0;
        panel->refreshMidiRouting();
        EXPECT_EQ (pattern.midiInChannel, c.inAfter) << c.inCode;
        EXPECT_EQ (pattern.internalMidiSourceBlock, c.sourceAfter) << c.inCode;
        EXPECT_EQ (pattern.midiOutChannel, c.outAfter) << c.inCode;
        EXPECT_EQ (pattern.banks[1].internalMidiClockMultiplier, c.multiplierAfter) << c.inCode;
        EXPECT_EQ (pattern.banks[2].midiInChannel, c.inAfter == 1000 ? -1 : c.inAfter) << c.inCode;
        EXPECT_EQ (in().getSelectedId(), c.shownIn) << c.inCode;
        EXPECT_EQ (in().getText(), c.shownText) << c.inCode;
        EXPECT_EQ (out().getSelectedId(), c.shownOut) << c.inCode;
        // One announcement per refresh, however many values were corrected. The last case needs no
        // correction of its own row, but the banks still hold -9 from the case before and are
        // brought to 1104.
        EXPECT_EQ (changes, 1) << c.inCode;
    }

    // Choosing the missing item keeps what is stored; choosing a channel replaces it.
    choose (in(), 2);
    choose (in(), 101);
    EXPECT_EQ (pattern.midiInChannel, 1);
}

TEST_F (RoutingFixture, PoolThatWouldLoopIsRefusedSilently)
{
    std::vector<int> asked;
    // Pools are asked about by their zero-based number: item 302 asks for pool 2, which is the one
    // refused here.
    panel->canUsePoolInput = [&asked] (int pool) { asked.push_back (pool); return pool != 2; };
    // Starts from a known channel, so the refusal can be seen to put the box back on 105 and leave
    // code 5 stored.
    choose (in(), 105);
    changes = 0;
    routes.clear();

    choose (in(), 302);
    EXPECT_EQ (asked, (std::vector<int> { 2 }));
    EXPECT_EQ (in().getSelectedId(), 105);
    EXPECT_EQ (pattern.midiInChannel, 5);
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (routes.empty());

    choose (in(), 303);
    EXPECT_EQ (pattern.midiInChannel, 1103);
    EXPECT_EQ (changes, 1);
}

TEST_F (RoutingFixture, SeparateBankRoutingAndOutputChoices)
{
    // With the separate flags set, choices are written to this bank's own fields and the pattern's
    // shared ones keep their values.
    auto& cue = pattern.banks[0];
    cue.separateMidiInput = true;
    cue.separateMidiOutput = true;
    panel->refreshMidiRouting();

    choose (in(), 10002);
    EXPECT_EQ (cue.midiInOverrideChannel, 1000);
    EXPECT_EQ (cue.internalMidiSourceBlock, 2);
    EXPECT_EQ (pattern.midiInChannel, 0);
    // The other bank still mirrors the pattern's input, not the override.
    EXPECT_EQ (pattern.banks[1].midiInChannel, 0);

    panel->getMidiRouting().getClockMultiplierBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (cue.internalMidiClockMultiplier, 4);
    EXPECT_EQ (pattern.internalMidiClockMultiplier, 1);

    choose (out(), 9);
    EXPECT_EQ (cue.midiOutChannel, 9);
    EXPECT_EQ (pattern.midiOutChannel, 1);
    // The output callback fires for a bank's own channel too, with the channel that was chosen.
    EXPECT_EQ (outputs, (std::vector<int> { 9 }));

    // Once the flag is off and the panel refreshed, the same box writes to the pattern again. None
    // is stored as 18, equal to its item id.
    cue.separateMidiOutput = false;
    panel->refreshMidiRouting();
    choose (out(), 18);
    EXPECT_EQ (pattern.midiOutChannel, 18);
    EXPECT_EQ (out().getText(), "Out: None");
}

TEST_F (RoutingFixture, LeavingInputFromAPatternEndsTrigCycle)
{
    std::vector<int> modes;
    // The getter keeps reporting mode 3, so every step below is judged against the same sustain
    // mode.
    panel->setPermanentSequenceControlStateGetter ([] {
        StepEffects::PermanentSequenceControlState state;
        state.sustainMode = 3;
        state.controlsEnabled = true;
        return state;
    });
    panel->onSustainModeChanged = [&modes] (int m) { modes.push_back (m); };
    // Moving to a pattern source announces no mode. Moving away from one while mode 3 is set asks
    // for mode 4.
    choose (in(), 10000);
    EXPECT_TRUE (modes.empty());
    choose (in(), 2);
    EXPECT_EQ (modes, (std::vector<int> { 4 }));
}

TEST_F (RoutingFixture, MadrigalMembersChooseThroughTheOwner)
{
    // The context replaces the usual lists. Item 5000 stands for the madrigal alone, 10000 plus a
    // block for that member, and 20000 plus a block for both together, so 20004 means madrigal and
    // block 4.
    StepEffects::MadrigalRoutingContext context;
    context.inMadrigal = true;
    context.takesMadrigalInput = true;
    context.feedsMadrigalOutput = false;
    context.otherMembers = { { 4, "Pattern 1" }, { 6, "Pattern 3" } };
    panel->getMadrigalRoutingContext = [&context] (const StepFxPattern&) { return context; };
    std::vector<std::pair<bool, int>> inputs;
    std::vector<bool> feeds;
    panel->onMadrigalInputChosen = [&inputs] (bool takes, int member) { inputs.emplace_back (takes, member); };
    panel->onMadrigalOutputChosen = [&feeds] (bool f) { feeds.push_back (f); };
    panel->refreshMidiRouting();

    EXPECT_EQ (itemsOf (in()), (Items { { 5000, "In: Madrigal" }, { 10004, "In: Pattern 1" }, { 10006, "In: Pattern 3" }, { 20004, "In: Madrigal + Pattern 1" }, { 20006, "In: Madrigal + Pattern 3" } }));
    EXPECT_EQ (in().getSelectedId(), 5000);
    EXPECT_EQ (itemsOf (out()), (Items { { 18, "Out: None" }, { 1000, "Out: Madrigal" } }));
    EXPECT_EQ (out().getSelectedId(), 18);

    // The pattern's code is noted here because member choices must go to the owner through the
    // callbacks and leave the pattern itself alone.
    const auto before = pattern.midiInChannel;
    choose (in(), 10006);
    choose (in(), 20004);
    choose (out(), 1000);
    // Item 10006 arrives as not taking the madrigal input with member 6, and 20004 as taking it
    // with member 4.
    EXPECT_EQ (inputs, (std::vector<std::pair<bool, int>> { { false, 6 }, { true, 4 } }));
    EXPECT_EQ (feeds, (std::vector<bool> { true }));
    EXPECT_EQ (pattern.midiInChannel, before);
}

TEST_F (RoutingFixture, PolyphonicInputDropsPatternBankRows)
{
    // Two rows share a source and differ in destination, which shows that the destination decides
    // which row is reset.
    pattern.patternMatrix[1].sourceId = MatrixSource::modWheel;
    pattern.patternMatrix[1].destinationId = MatrixDestination::patternBank;
    pattern.patternMatrix[2].sourceId = MatrixSource::modWheel;
    pattern.patternMatrix[2].destinationId = MatrixDestination::velocity;
    // The rows were written straight into the model, so the matrix is told to rebuild before the
    // mode changes.
    panel->getPatternMatrix().rebuildMatrixRows();
    changes = 0;

    panel->getMonoPolyBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (pattern.midiInputHandling, 1);
    // The row is reset to id 1 for both source and destination, not removed, so later rows keep
    // their index.
    EXPECT_EQ (pattern.patternMatrix[1].destinationId, 1);
    EXPECT_EQ (pattern.patternMatrix[1].sourceId, 1);
    EXPECT_EQ (pattern.patternMatrix[2].destinationId, MatrixDestination::velocity);
    // At least one announcement is required; the exact number isn't part of the rule.
    EXPECT_GE (changes, 1);
}
