/*
 * Exercises how a BlockRouter hands notes to a block's four bank engines, and how stopping one
 * source spreads to whatever it feeds. Most tests build blocks through the fixture, call the
 * router directly, then read the engines, the slot tables and the fixture's lists: `received`
 * holds block and note pairs, `latched` block indices. A slot is recorded twice, by bank
 * (`bankSlotNote`) and by note (`bankSlotByChannelNote` or `bankSlotByNote`), and the two records
 * have to agree after each steal or release. Chained slots also remember their source, so that a
 * release frees only what that source fed.
 */
#include "Processor/BlockRouterTestSupport.h"

using velto::test::RouterFixture;

namespace
{
    /** Gives a block two interval steps so that its pattern compiles to something playable. */
    void giveSteps (PatternBlock& block)
    {
        IntervalInputRow row;
        row.semitones = 2;
        block.intervalInput.rows = { row, row };
    }

    /** Feeds a block's pattern input from another block (input 1000). */
    void feedFrom (PatternBlock& block, int source)
    {
        block.stepFx.midiInChannel = 1000;
        block.stepFx.internalMidiSourceBlock = source;
        block.internalMidiSourceBlock = source;
    }

    /** Every engine stop releases what the stopped engine fed, as the processor wires it. */
    void wireStopsToRelease (BlockRouter& router, BlockRouter::BlockList& blocks)
    {
        for (int i = 0; i < (int) blocks.size(); ++i)
        {
            // Bank -1 stands for the block's primary engine. The index is captured by value
            // because the loop variable is gone when the callback runs, while the router is
            // captured by reference and has to outlive the engines' use of the callback.
            blocks[(size_t) i]->primaryEngine->onStopped = [&router, i] { router.releaseSource (i, -1); };

            // A block may have no bank engines, hence the null test. An engine created after this
            // call is not wired by it, so blocks must be set up first.
            for (int bank = 0; bank < 4; ++bank)
                if (auto* engine = blocks[(size_t) i]->bankEngines[(size_t) bank].get())
                    engine->onStopped = [&router, i, bank] { router.releaseSource (i, bank); };
        }
    }

    /** Sets the play mode that the block's pattern installs in its engines. */
    void usePlayMode (PatternBlock& block, int sustainState)
    {
        // The state is not simply the engine's play mode number: state 4 gives play mode 3 in the
        // zone test below. It is set before the layers are initialised so that they can take it
        // over.
        block.seqSettings.sustainState = sustainState;
        block.initialiseSequenceLayers();
    }
}

//==============================================================================
TEST_F (RouterFixture, OutsideNotesTakeFreeBanksThenStealTheHighest)
{
    auto& block = addBlock();
    useBanks (block, { 0, 1 });
    block.stepFx.midiInChannel = 1;

    EXPECT_EQ (router.takeSlotForNote (block, 60, 1, false), 0);
    EXPECT_EQ (router.takeSlotForNote (block, 62, 1, false), 1);
    // Banks 0 and 1 are both held by now, so the third note steals bank 1, the highest of the two
    // in use.
    EXPECT_EQ (router.takeSlotForNote (block, 64, 1, false), 1);

    // The steal has to clear the old note's entry as well, or a later note-off for 62 would find
    // the bank that now plays 64.
    EXPECT_EQ (block.bankSlotByChannelNote[1][62], -1);
    EXPECT_EQ (block.bankSlotByChannelNote[1][64], 1);
    EXPECT_EQ (block.bankSlotNote[1], 64);
    EXPECT_EQ (block.bankSlotChannel[1], 1);

    // The note that a bank still holds goes back to it ...
    EXPECT_EQ (router.takeSlotForNote (block, 60, 1, false), 0);

    // ... and nowhere else once that bank no longer takes the channel.
    giveBankOwnInput (block, 0, 5);
    // Bank 0 now listens to channel 5 only, yet note 60 on channel 1 is still recorded there. The
    // answer is -1 rather than a move to bank 1, and the refusal leaves the slot as it was.
    EXPECT_EQ (router.takeSlotForNote (block, 60, 1, false), -1);
    EXPECT_EQ (block.bankSlotNote[0], 60);

    // No eligible bank at all.
    EXPECT_EQ (router.takeSlotForNote (block, 70, 9, false), -1);
}

TEST_F (RouterFixture, BanksWithTheirOwnInputComeFirstAndTheMatrixInputOnlyTakesRoutedNotes)
{
    auto& block = addBlock();
    useBanks (block, { 0, 2, 3 });
    giveBankOwnInput (block, 2, 2);
    // Input 17 is the matrix input: the bank is reached only by calls whose last argument is true.
    giveBankOwnInput (block, 3, 17);

    EXPECT_EQ (router.takeSlotForNote (block, 60, 2, false), 2);
    // Bank 2 listens to channel 2, so a note on channel 3 is left with bank 0, which follows the
    // block's input.
    EXPECT_EQ (router.takeSlotForNote (block, 61, 3, false), 0);
    EXPECT_EQ (router.takeSlotForNote (block, 62, 0, false), 2);   // stolen, own inputs first; bank 3 takes no outside notes

    EXPECT_EQ (router.takeSlotForNote (block, 65, 0, true), 3);
    // Matrix notes have no channel, so they are looked up by note alone and the slot's channel
    // stays at -1.
    EXPECT_EQ (block.bankSlotByNote[65], 3);
    EXPECT_EQ (block.bankSlotChannel[3], -1);

    block.stepFx.banks[3].patternBankActive = false;
    EXPECT_EQ (router.takeSlotForNote (block, 66, 0, true), -1);
}

TEST_F (RouterFixture, ChainedNotesTakeASlotEachAndStealFromTheTop)
{
    auto& block = addBlock();
    useBanks (block, { 0, 1, 2, 3 });
    feedFrom (block, 4);

    // The same note from the same source takes a new slot each time, unlike an outside note, which
    // returns to its bank. Four deliveries fill banks 0 to 3, and the last two steal bank 3.
    for (int expected : { 0, 1, 2, 3, 3, 3 })
        EXPECT_EQ (router.takeSlotForChainedNote (block, 60, 4, -1, 0, false), expected);

    EXPECT_EQ (block.chainedSlotSource[3], 4);
    EXPECT_EQ (block.chainedSlotSourceBank[3], -1);

    // Another source feeds nothing, unless a madrigal bypasses the input.
    EXPECT_EQ (router.takeSlotForChainedNote (block, 60, 5, -1, 0, false), -1);
    // With the bypass the unlisted source is accepted, but all four slots are taken, so it steals
    // the top one.
    EXPECT_EQ (router.takeSlotForChainedNote (block, 60, 5, -1, 0, true), 3);

    // An index below the range ends up at bank 0.
    BlockRouter::clearBankSlot (block, -4);
    EXPECT_EQ (block.bankSlotNote[0], -1);
    // An empty slot has source bank -2, since -1 already means the source's primary engine.
    EXPECT_EQ (block.chainedSlotSourceBank[0], -2);
}

TEST_F (RouterFixture, BankNotesRebuildTheBankOnlyForANewNote)
{
    auto& block = addBlock();
    giveSteps (block);
    useBanks (block, { 0 });

    router.bankNoteOn (0, 60, 100, 1);
    auto& engine = *block.bankEngines[0];
    ASSERT_TRUE (engine.isPlaying());
    EXPECT_EQ (block.bankBuildGeneration[0].load(), 1);
    EXPECT_EQ (received, (std::vector<std::pair<int, int>> { { 0, 60 } }));
    EXPECT_EQ (block.runtimeState.currentNote, -1);   // the block's own live note is not touched

    // The 5 is a marker: a rebuild sets the count back to 0, as the note 62 below shows, so
    // finding 5 afterwards proves that the repeated note rebuilt nothing.
    block.bankStepCount[0] = 5;
    router.bankNoteOn (0, 60, 100, 1);
    EXPECT_EQ (block.bankBuildGeneration[0].load(), 1);
    EXPECT_EQ (block.bankStepCount[0].load(), 5);

    router.bankNoteOn (0, 62, 100, 1);   // steals the only bank
    EXPECT_EQ (block.bankBuildGeneration[0].load(), 2);
    EXPECT_EQ (block.bankStepCount[0].load(), 0);
    EXPECT_EQ (engine.getTriggerNote(), 62);

    router.bankNoteOff (0, 60, 1);   // no longer held anywhere
    EXPECT_TRUE (engine.isPlaying());

    router.bankNoteOff (0, 62, 1);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (block.bankSlotNote[0], -1);
    // Three note-ons and two note-offs make five entries, so the repeated note and the note-off
    // that no bank held are counted too.
    EXPECT_EQ (latched.size(), 5u);
}

TEST_F (RouterFixture, DeactivatingABankFreesItsSlot)
{
    auto& block = addBlock();
    useBanks (block, { 3 });
    EXPECT_EQ (router.takeSlotForNote (block, 60, 1, false), 3);

    // Bank 7 is out of range and lands on bank 3, the one that holds the note.
    router.setBankActive (0, 7, false);
    EXPECT_FALSE (block.stepFx.banks[3].patternBankActive);
    EXPECT_EQ (block.bankSlotNote[3], -1);
    EXPECT_EQ (block.bankSlotByChannelNote[1][60], -1);

    router.setBankActive (0, 2, true);
    // Block 5 is not in the list, so this call adds nothing to `latched`; the two entries come
    // from the two calls before it.
    router.setBankActive (5, 2, true);
    EXPECT_EQ (latched, (std::vector<int> { 0, 0 }));
}

TEST_F (RouterFixture, HeldNoteVelocityReachesTheEnginesThatHoldTheNote)
{
    addBlock();
    auto& banked = addBlock();
    useBanks (banked, { 0, 1 });
    blocks[0]->primaryEngine->handleTriggerNoteOn (60, 100);
    router.bankNoteOn (1, 60, 100, 1);
    router.bankNoteOn (1, 61, 100, 1);

    router.updateHeldNoteVelocity (60, 0);

    // Velocity 0 is raised to 1, so a held note is never given the value that would read as a
    // note-off.
    EXPECT_EQ (blocks[0]->primaryEngine->getTriggerVelocity(), 1);
    EXPECT_EQ (banked.bankEngines[0]->getTriggerVelocity(), 1);
    EXPECT_EQ (banked.bankEngines[1]->getTriggerVelocity(), 100);
}

//==============================================================================
TEST_F (RouterFixture, ReleasingASourceStopsWhatItFed)
{
    auto& poolFed = addBlock();
    poolFed.stepFx.midiInChannel = 1103;
    auto& banked = addBlock();
    giveSteps (banked);
    useBanks (banked, { 0, 1 });
    poolFed.primaryEngine->handleTriggerNoteOn (60, 100);

    banked.stepFx.midiInChannel = 1103;
    router.deliverChainedNote (1, -2003, -1, 0, true, 64, 100, false);
    // This comes from the same source but from its bank 2, so it takes slot 1 and must survive the
    // release of source bank -1 below.
    router.deliverChainedNote (1, -2003, 2, 0, true, 65, 100, false);
    ASSERT_TRUE (banked.bankEngines[0]->isPlaying());
    ASSERT_EQ (banked.chainedSlotSource[1], -2003);

    latched.clear();
    router.releaseSource (-2003, -1);

    EXPECT_FALSE (poolFed.primaryEngine->isPlaying());
    EXPECT_FALSE (banked.bankEngines[0]->isPlaying());
    EXPECT_EQ (banked.bankSlotNote[0], -1);
    EXPECT_EQ (banked.chainedSlotSource[1], -2003);   // another source bank
    EXPECT_EQ (latched, (std::vector<int> { 0, 1 }));
    EXPECT_FALSE (router.isReleaseInProgress());

    // Sources that are neither a pool nor a listed block are ignored.
    router.releaseSource (-1999, -1);
    router.releaseSource (7, -1);
}

TEST_F (RouterFixture, BlocksThatFeedEachOtherReleaseOnce)
{
    auto& a = addBlock();
    auto& b = addBlock();
    feedFrom (a, 1);
    feedFrom (b, 0);
    // Each block feeds the other, so releasing 0 stops b, whose callback releases 1, which stops
    // a, whose callback asks for 0 again. The release has to end in spite of that and leave its
    // in-progress flag cleared.
    wireStopsToRelease (router, blocks);

    a.primaryEngine->handleTriggerNoteOn (60, 100);
    b.primaryEngine->handleTriggerNoteOn (62, 100);

    router.releaseSource (0, -1);

    EXPECT_FALSE (a.primaryEngine->isPlaying());
    EXPECT_FALSE (b.primaryEngine->isPlaying());
    EXPECT_FALSE (router.isReleaseInProgress());
}

TEST_F (RouterFixture, AVoidBlockPassesTheReleaseOnWhenItsLastSourceEnds)
{
    addBlock();                         // 0: the source
    auto& voidBlock = addVoidBlock();   // 1: fed by 0
    feedFrom (voidBlock, 0);
    auto& follower = addBlock();   // 2: fed by the Void block
    feedFrom (follower, 1);

    router.deliverChainedNote (1, 0, -1, -1, true, 60, 100, false);
    router.deliverChainedNote (1, 0, 2, -1, true, 61, 100, false);
    router.deliverChainedNote (1, 3, -1, -1, true, 62, 100, false);   // not its source: ignored
    // The Void block keeps a set of the source banks that currently feed it, here the primary
    // engine and bank 2 of block 0.
    EXPECT_EQ (router.getVoidChainSources().at (1), (std::set<int> { -1, 2 }));

    router.deliverChainedNote (2, 1, -1, -1, true, 64, 100, false);
    ASSERT_TRUE (follower.primaryEngine->isPlaying());

    // Source bank 2 is still in the set, so nothing is passed on yet. Emptying the set with the
    // next release is what stops the follower; no stop callbacks are wired by this test.
    router.releaseSource (0, -1);
    EXPECT_TRUE (follower.primaryEngine->isPlaying());

    router.releaseSource (0, 2);
    EXPECT_FALSE (follower.primaryEngine->isPlaying());
    EXPECT_TRUE (router.getVoidChainSources().empty());
}

TEST_F (RouterFixture, MadrigalDeliveriesAreReleasedByTheirOwnSource)
{
    addBlock();
    auto& target = addBlock();
    target.stepFx.midiInChannel = 1;

    router.deliverChainedNote (1, 0, -1, -1, true, 60, 100, false);
    // The target listens to channel 1 and not to block 0, so the delivery counts only with the
    // last argument true, which bypasses the input.
    EXPECT_FALSE (target.primaryEngine->isPlaying());

    router.deliverChainedNote (1, 0, -1, -1, true, 60, 100, true);
    EXPECT_TRUE (target.primaryEngine->isPlaying());
    EXPECT_EQ (router.getDirectChainSources().at (1), (std::set<std::pair<int, int>> { { 0, -1 } }));

    // A note-off leaves both the engine and its recorded source alone; only the release of that
    // source ends the note.
    router.deliverChainedNote (1, 0, -1, -1, false, 60, 0, true);
    EXPECT_TRUE (target.primaryEngine->isPlaying());

    router.releaseSource (0, -1);
    EXPECT_FALSE (target.primaryEngine->isPlaying());
    EXPECT_TRUE (router.getDirectChainSources().empty());
}

TEST_F (RouterFixture, ZoneNotesStopTriggeredFollowersDownTheChain)
{
    addBlock (21, 108);           // A
    auto& b = addBlock (0, 10);   // B, fed by A
    feedFrom (b, 0);
    auto& c = addBlock (0, 10);   // C, fed by B, plays "Trig Cycle"
    feedFrom (c, 1);
    giveSteps (c);
    usePlayMode (c, 4);
    // The callbacks must be in place before C is triggered, because the rebuild on a trigger is
    // what installs the play mode checked below.
    router.rewireEngineCallbacks();

    router.deliverChainedNote (2, 1, -1, -1, true, 5, 100, false);
    ASSERT_EQ (c.primaryEngine->getPlayMode(), 3);
    ASSERT_TRUE (c.primaryEngine->isPlaying());

    // Note 60 lies in A's zone (21 to 108) and outside B's and C's (0 to 10), so C can only be
    // stopped through the chain from A by way of B.
    router.routeNoteOn (60, 100, 1);
    EXPECT_FALSE (c.primaryEngine->isPlaying());
}

//==============================================================================
TEST_F (RouterFixture, StepResetsApplyOnlyToTheBuildTheyWereMadeFor)
{
    auto& block = addBlock();
    giveSteps (block);
    useBanks (block, { 0 });
    router.bankNoteOn (0, 60, 100, 1);
    auto& engine = *block.bankEngines[0];
    const auto generation = block.bankBuildGeneration[0].load();

    // A reset carries the generation of the build it was made for. One from an earlier build must
    // not stop the note that has since replaced it.
    EXPECT_FALSE (router.stepResetBank (0, 0, generation - 1));
    EXPECT_TRUE (engine.isPlaying());

    // Bank -3 lands on bank 0.
    EXPECT_FALSE (router.stepResetBank (0, -3, generation));   // play mode 0 restarts and keeps the slot
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (block.bankSlotNote[0], 60);

    engine.setPlayMode (1);
    EXPECT_TRUE (router.stepResetBank (0, 0, generation));
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (block.bankSlotNote[0], -1);

    EXPECT_FALSE (router.stepResetBank (4, 0, 0));
}

TEST_F (RouterFixture, BlockStepResetFreesTheSlotsOnlyWhenAnEngineWasTriggered)
{
    auto& block = addBlock();
    useBanks (block, { 0 });
    EXPECT_EQ (router.takeSlotForNote (block, 60, 1, false), 0);

    EXPECT_FALSE (router.stepResetBlock (0));
    EXPECT_EQ (block.bankSlotNote[0], 60);

    // Bank 2 is not one of the banks in use, yet a triggered play mode on its engine is enough for
    // the reset to return true and free the slot held by bank 0.
    block.bankEngines[2]->setPlayMode (2);
    EXPECT_TRUE (router.stepResetBlock (0));
    EXPECT_EQ (block.bankSlotNote[0], -1);
    EXPECT_FALSE (router.stepResetBlock (-1));
}

//==============================================================================
TEST_F (RouterFixture, ChainedBankNotesRebuildOnlyForAnotherNote)
{
    addBlock();   // 0: the source
    auto& target = addBlock();
    giveSteps (target);
    useBanks (target, { 0, 2 });
    giveBankOwnInput (target, 2, 1000, 0);

    // A bank that follows the pattern input takes no bank delivery.
    router.deliverChainedBankNote (1, 0, -1, -1, 0, true, 60, 100);
    EXPECT_FALSE (target.bankEngines[0]->isPlaying());

    router.deliverChainedBankNote (1, 0, -1, 3, 2, true, 60, 100);
    auto& engine = *target.bankEngines[2];
    ASSERT_TRUE (engine.isPlaying());
    EXPECT_EQ (target.bankBuildGeneration[2].load(), 1);
    EXPECT_EQ (target.chainedSlotSourceVoice[2], 3);
    // Unlike `bankNoteOn`, a chained bank note does become the block's own current note.
    EXPECT_EQ (target.runtimeState.currentNote, 60);

    router.deliverChainedBankNote (1, 0, -1, 3, 2, true, 60, 100);
    EXPECT_EQ (target.bankBuildGeneration[2].load(), 1);

    router.deliverChainedBankNote (1, 0, -1, 3, 2, true, 62, 100);
    EXPECT_EQ (target.bankBuildGeneration[2].load(), 2);
    EXPECT_EQ (engine.getTriggerNote(), 62);

    // Only the matching note-off frees the slot; the engine plays on until its source stops.
    latched.clear();
    // The slot was taken by voice 3, so a note-off from voice 4 does not match, even with the
    // right note and source.
    router.deliverChainedBankNote (1, 0, -1, 4, 2, false, 62, 0);
    EXPECT_TRUE (latched.empty());
    router.deliverChainedBankNote (1, 0, -1, 3, 2, false, 62, 0);
    EXPECT_EQ (latched, (std::vector<int> { 1 }));
    EXPECT_EQ (target.bankSlotNote[2], -1);
    EXPECT_TRUE (engine.isPlaying());
}

TEST_F (RouterFixture, MatrixNotesTakeOnlyBanksOnTheMatrixInput)
{
    auto& block = addBlock();
    giveSteps (block);
    useBanks (block, { 0, 1 });

    router.routeMatrixNote (0, true, 60, 100);
    EXPECT_TRUE (latched.empty());
    EXPECT_TRUE (received.empty());

    router.routeMatrixNote (0, false, 60, 0);
    // The note-off is reported although no bank took the note, whereas the note-on before it
    // reported nothing.
    EXPECT_EQ (latched, (std::vector<int> { 0 }));

    giveBankOwnInput (block, 1, 17);
    router.routeMatrixNote (0, true, 60, 300);
    auto& engine = *block.bankEngines[1];
    ASSERT_TRUE (engine.isPlaying());
    // The velocity of 300 is limited to 127.
    EXPECT_EQ (engine.getTriggerVelocity(), 127);
    EXPECT_EQ (block.bankSlotByNote[60], 1);
    EXPECT_EQ (received, (std::vector<std::pair<int, int>> { { 0, 60 } }));

    router.routeMatrixNote (0, false, 60, 0);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (block.bankSlotNote[1], -1);
}
