/*
 * Checks which blocks a routed note reaches and what the router remembers about it until the
 * note-off. The zone tests share three blocks: a note's zone key, made of block ids, looks up a
 * behaviour in the region map, and the behaviour picks among the candidates. The later tests start
 * from an empty list and cover channel acceptance and the held notes, counts and chain sources.
 * Expected values are list indices, while candidates are sorted by lane, which is why block 1
 * often comes before block 0.
 */
#include "Processor/BlockRouterTestSupport.h"

using velto::test::RouterFixture;

namespace
{
    struct ZoneRouting : RouterFixture
    {
        // A (lane 2) and B (lane 0) both hold note 60; C holds only high notes.
        ZoneRouting()
        {
            addBlock (48, 72, 2);
            addBlock (36, 84, 0);
            addBlock (90, 100, 0);
        }

        // The region map's key for these two blocks: their ids joined by a comma in list order,
        // whatever their lanes.
        juce::String zoneOf60() const
        {
            return juce::String (blocks[0]->blockId) + "," + juce::String (blocks[1]->blockId);
        }

        std::vector<int> playNotes (int count, int note = 60)
        {
            // Only this record starts afresh; triggered keeps growing across calls, so a test that
            // compares it may have to clear it first.
            received.clear();

            for (int i = 0; i < count; ++i)
            {
                router.routeNoteOn (note, 100, 1);
                router.routeNoteOff (note, 1);
            }

            return blocksThatReceived();
        }
    };
}

TEST_F (ZoneRouting, ZoneKeyListsEveryBlockInRangeInListOrderButCandidatesFollowTheLanes)
{
    blocks[0]->active = false;
    EXPECT_EQ (router.zoneKeyForNote (60), zoneOf60());
    EXPECT_EQ (router.candidatesForNote (60), (std::vector<int> { 1 }));

    // Block 1 sits in lane 0 and block 0 in lane 2, so 1 comes first.
    blocks[0]->active = true;
    EXPECT_EQ (router.candidatesForNote (60), (std::vector<int> { 1, 0 }));

    // Equal lanes keep the list order.
    blocks[0]->laneIndex = 0;
    EXPECT_EQ (router.candidatesForNote (60), (std::vector<int> { 0, 1 }));

    // 95 falls only within 90..100, and 10 lies below every range, which gives an empty key.
    EXPECT_EQ (router.zoneKeyForNote (95), juce::String (blocks[2]->blockId));
    EXPECT_TRUE (router.zoneKeyForNote (10).isEmpty());
}

TEST_F (ZoneRouting, MadrigalMembersFormNoZoneAndTakeNoNotes)
{
    router.setBlockExclusion ([] (int block) { return block == 0; });

    EXPECT_EQ (router.zoneKeyForNote (60), juce::String (blocks[1]->blockId));

    router.routeNoteOn (60, 100, 1);
    EXPECT_EQ (blocksThatReceived(), (std::vector<int> { 1 }));

    // Started by hand, since routing skips block 0: the engine now has a note that the routed
    // note-off could end, and a trigger note still at 60 shows that it did not.
    blocks[0]->primaryEngine->handleTriggerNoteOn (60, 100);
    router.routeNoteOff (60, 1);
    EXPECT_EQ (blocks[0]->primaryEngine->getTriggerNote(), 60);
}

TEST_F (ZoneRouting, EachBehaviourChoosesItsBlocks)
{
    struct Case
    {
        int behaviour;
        int notes;
        std::vector<int> expected;
    };

    const Case cases[] = {
        { 1, 1, { 1, 0 } },   // Combine: every candidate, lane order
        { 4, 1, { 1, 0 } },   // ids without a behaviour of their own combine
        { 5, 1, { 1, 0 } },
        { 0, 1, { 1, 0 } },
        { 99, 1, { 1, 0 } },
        { 2, 1, { 1 } },         // Ignore without a picker: the first candidate
        { 3, 3, { 1, 0, 1 } },   // Round Robin
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.behaviour);
        regions[zoneOf60()] = c.behaviour;
        // Puts round robin back at the first candidate, so a case does not depend on the notes
        // played before it.
        router.resetRoundRobinCounters();
        EXPECT_EQ (playNotes (c.notes), c.expected);
    }
}

TEST_F (ZoneRouting, IgnoreTakesThePickersAnswerWithinTheCandidates)
{
    regions[zoneOf60()] = 2;

    // The answer is an index into the candidates { 1, 0 }, not a block number: 7 ends up at the
    // last one, block 0, and -3 at the first, block 1.
    for (const auto& [answer, expected] : { std::pair<int, int> { 7, 0 }, { -3, 1 }, { 1, 0 }, { 0, 1 } })
    {
        // The init-capture makes a copy, as C++17 does not let a lambda capture a structured
        // binding by name.
        router.setZoneBlockChooser ([answer = answer] (int, int count) { EXPECT_EQ (count, 2); return answer; });
        EXPECT_EQ (playNotes (1), (std::vector<int> { expected })) << answer;
    }

    EXPECT_TRUE (triggered.empty());
}

TEST_F (ZoneRouting, RoundRobinKeepsItsPositionPerZoneUntilReset)
{
    regions[zoneOf60()] = 3;
    EXPECT_EQ (playNotes (1), (std::vector<int> { 1 }));
    EXPECT_EQ (triggered, (std::vector<int> { 1 }));

    // A panic keeps the position; the counter reset starts the zone again.
    router.reset();
    EXPECT_EQ (playNotes (1), (std::vector<int> { 0 }));
    router.resetRoundRobinCounters();
    EXPECT_EQ (playNotes (1), (std::vector<int> { 1 }));

    // A deactivated block leaves the candidates but not the zone key, so the
    // zone's behaviour still applies (and reports its choice).
    blocks[0]->active = false;
    triggered.clear();
    EXPECT_EQ (playNotes (2), (std::vector<int> { 1, 1 }));
    EXPECT_EQ (triggered, (std::vector<int> { 1, 1 }));
}

TEST_F (ZoneRouting, RandomPlaysOneCandidateAndReportsIt)
{
    regions[zoneOf60()] = 6;

    // Which block comes up is left open; each round checks that exactly one candidate plays and
    // that the report names the same one.
    for (int i = 0; i < 20; ++i)
    {
        triggered.clear();
        const auto chosen = playNotes (1);
        ASSERT_EQ (chosen.size(), 1u);
        EXPECT_TRUE (chosen[0] == 0 || chosen[0] == 1);
        EXPECT_EQ (triggered, chosen);
    }
}

TEST_F (ZoneRouting, NoteOnTriggersThePrimaryEngineAndSetsTheLiveNote)
{
    router.routeNoteOn (200, 0, 3);   // clamped to note 127, velocity 1: outside every range

    // The highest range ends at 100, so no block receives 127, yet the input is still reported, as
    // a note-on with the clamped note.
    EXPECT_TRUE (received.empty());
    EXPECT_EQ (inputNotes, (std::vector<std::tuple<bool, int, int>> { { true, 127, 3 } }));

    router.routeNoteOn (60, 90, 0);
    auto& engine = *blocks[1]->primaryEngine;
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (engine.getTriggerNote(), 60);
    EXPECT_EQ (blocks[1]->runtimeState.currentNote, 60);
    EXPECT_EQ (blocks[1]->runtimeState.referenceNote, 60);
    EXPECT_FALSE (blocks[2]->primaryEngine->isPlaying());

    router.routeNoteOff (60, 0);
    EXPECT_EQ (engine.getTriggerNote(), -1);
    EXPECT_EQ (std::get<0> (inputNotes.back()), false);
    EXPECT_EQ (std::get<2> (inputNotes.back()), 0);
}

//==============================================================================
TEST_F (RouterFixture, ChannelAcceptanceFollowsTheInputCode)
{
    auto& block = addBlock();
    auto& voidBlock = addVoidBlock();

    struct Case
    {
        int input;
        int channel;
        bool accepted;
    };

    const Case cases[] = {
        { 0, 5, true },
        { 0, 0, true },
        { 3, 3, true },
        { 3, 4, false },
        { 3, 0, true },
        { 16, 16, true },
        { 17, 1, false },
        { 17, 0, false },   // through the global matrix only
        { 1000, 1, false },
        { 1000, 0, false },   // another block's notes only
        { -1, 1, false },
        { -1, 0, false },
        { 1103, 3, false },
        { 1103, 0, true },   // a pool input takes the editor's keyboards
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " / " + juce::String (c.channel));
        block.stepFx.midiInChannel = c.input;
        voidBlock.stepFx.midiInChannel = c.input;
        EXPECT_EQ (router.blockAcceptsChannel (block, c.channel), c.accepted);
        EXPECT_EQ (router.blockAcceptsChannel (voidBlock, c.channel), c.accepted);
    }

    // The live bank decides for an ordinary block: inactive refuses, its own input counts.
    block.stepFx.midiInChannel = 0;
    // With liveBank at 9 it is banks[3] that decides, so its flag alone makes the block refuse.
    block.stepFx.liveBank = 9;
    block.stepFx.banks[3].patternBankActive = false;
    EXPECT_FALSE (router.blockAcceptsChannel (block, 1));
    block.stepFx.banks[3].patternBankActive = true;
    // The bank's own input takes the place of the block's: midiInChannel 0 would accept channel 1,
    // but the bank's 7 refuses it.
    giveBankOwnInput (block, 3, 7);
    EXPECT_FALSE (router.blockAcceptsChannel (block, 1));
    EXPECT_TRUE (router.blockAcceptsChannel (block, 7));

    // A Void block compares the channel clamped to 16.
    voidBlock.stepFx.midiInChannel = 16;
    EXPECT_TRUE (router.blockAcceptsChannel (voidBlock, 40));

    // Bank mode: any active bank whose input accepts.
    useBanks (block, { 1 });
    giveBankOwnInput (block, 1, 9);
    EXPECT_TRUE (router.blockAcceptsChannel (block, 9));
    // Bank 3 still has channel 7 as its input, but useBanks switched it off, so it no longer
    // counts.
    EXPECT_FALSE (router.blockAcceptsChannel (block, 7));
}

TEST_F (RouterFixture, VoidBlocksHoldTheirNotesPerChannel)
{
    addVoidBlock();

    router.routeNoteOn (60, 80, 1);
    router.routeNoteOn (60, 90, 1);
    // The key is 60 + 128 = 188 for channel 1, and each note-on adds its own entry, even for a
    // block already held.
    EXPECT_EQ (router.getHeldVoidNotes().at (60 + 128), (std::vector<int> { 0, 0 }));

    // Another channel does not find the held entry.
    router.routeNoteOff (60, 2);
    EXPECT_EQ (voidNotes.size(), 2u);

    router.routeNoteOff (60, 1);
    // A single note-off releases both entries, so the block gets two note-offs.
    EXPECT_EQ (voidNotes, (std::vector<std::tuple<int, bool, int, int>> { { 0, true, 60, 80 }, { 0, true, 60, 90 }, { 0, false, 60, 0 }, { 0, false, 60, 0 } }));
    EXPECT_TRUE (router.getHeldVoidNotes().empty());

    // A reset forgets what was held.
    router.routeNoteOn (61, 80, 0);
    router.reset();
    router.routeNoteOff (61, 0);
    // Four reports from before plus the note-on of 61; the note-off after the reset finds nothing
    // to release.
    EXPECT_EQ (voidNotes.size(), 5u);
}

TEST_F (RouterFixture, ClearNoteStateForgetsEveryOccurrenceOfABlock)
{
    addVoidBlock();
    addVoidBlock();

    router.routeNoteOn (60, 80, 1);
    router.routeNoteOn (60, 80, 1);
    router.routeNoteOn (62, 80, 1);

    router.clearBlockNotes (0);
    // The two note-ons of 60 held { 0, 1, 0, 1 }; both entries of block 0 go and those of block 1
    // stay.
    EXPECT_EQ (router.getHeldVoidNotes().at (60 + 128), (std::vector<int> { 1, 1 }));

    router.clearNoteState();
    EXPECT_TRUE (router.getHeldVoidNotes().empty());
    // The record runs over both clearing calls, so block 0 appears twice.
    EXPECT_EQ (latched, (std::vector<int> { 0, 0, 1 }));
}

TEST_F (RouterFixture, DirectDeliveriesCountTheNotesAVoidBlockHolds)
{
    addVoidBlock();
    addBlock().active = false;

    router.sendNoteToBlock (0, true, 60, 0, 5);
    router.sendNoteToBlock (0, true, 61, 200, 5);
    EXPECT_EQ (router.getVoidHeldCounts().at (0), 2);

    router.sendNoteToBlock (0, false, 60, 0, 5);
    router.sendNoteToBlock (0, false, 61, 0, 5);
    // A count that falls to zero is removed from the map, not kept as 0.
    EXPECT_TRUE (router.getVoidHeldCounts().empty());
    // Velocity is clamped to 1..127: the note-on sent with 0 arrives as 1 and still counts as
    // held, and 200 arrives as 127.
    EXPECT_EQ (std::get<3> (voidNotes[0]), 1);
    EXPECT_EQ (std::get<3> (voidNotes[1]), 127);

    // An inactive block takes nothing, even from a madrigal.
    router.sendNoteToBlock (1, true, 60, 100, 1);
    EXPECT_FALSE (blocks[1]->primaryEngine->isPlaying());
}

TEST_F (RouterFixture, HeldNotesFollowTheirBlocksWhenAnEarlierBlockIsRemoved)
{
    addVoidBlock();
    addVoidBlock();
    addVoidBlock();

    // All three blocks take the note, so the held entry starts as { 0, 1, 2 }.
    router.routeNoteOn (60, 100, 1);
    router.sendNoteToBlock (2, true, 61, 100, 1);
    router.deliverChainedNote (2, 0, -1, -1, true, 62, 100, true);

    // The order matters: the notes are cleared while index 0 still means this block, leaving { 1,
    // 2 }, and blockRemoved then shifts the higher indices down to { 0, 1 }.
    router.clearBlockNotes (0);
    blocks.erase (blocks.begin());
    router.blockRemoved (0);

    EXPECT_EQ (router.getHeldVoidNotes().at (60 + 128), (std::vector<int> { 0, 1 }));
    // The count of the former block 2 has moved to index 1 with its value unchanged.
    EXPECT_EQ (router.getVoidHeldCounts().at (1), 1);
    EXPECT_TRUE (router.getDirectChainSources().empty());   // its source went with the removed block

    voidNotes.clear();
    router.routeNoteOff (60, 1);
    EXPECT_EQ (voidNotes, (std::vector<std::tuple<int, bool, int, int>> { { 0, false, 60, 0 }, { 1, false, 60, 0 } }));
}
