/*
 * Drives a processor by hand, with no host and no message loop, and checks how matrix rows act on
 * its blocks and engines. Rig owns the processor, a play head and an audio buffer; a test gives a
 * block steps and rows, starts a held note, plays some audio blocks and then calls a modulation or
 * event pass through MatrixModulationTestAccess. Audio and passes run one after the other on the
 * test's own thread, so what a pass sees depends on how many blocks were played before it. The
 * stepping tests read running state and engine overrides, while the global row tests mostly set
 * rows and cell counters directly and play no audio.
 */
#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "support/FakePlayHead.h"
#include "support/MatrixRows.h"

// The processor's side of the matrices: the stepped rows' running state, the reach of global
// rows, the modulation pass and the global rows' event choices.

struct MatrixModulationTestAccess
{
    static void pass (VeltoAudioProcessor& p) { p.runBlockModulationPass(); }
    static void events (VeltoAudioProcessor& p) { p.evaluateGlobalMatrixEvents(); }
    static void stepResets (VeltoAudioProcessor& p) { p.applyStepResetRows(); }
    // Drops the rows shared between builds, so the next prepareGlobalRowsForBlock has to make them
    // again from the current rows, choices and controllers.
    static void forgetSharedRows (VeltoAudioProcessor& p) { p.modulation.globalRowsChanged(); }

    // The index must name an existing block, because the pointer is used unchecked. The state is
    // filed under the block's id, not its index, so it stays with the block when indices shift.
    static BlockModulationState& state (VeltoAudioProcessor& p, int block)
    {
        return p.blockModulationStates()[p.getBlock (block)->blockId];
    }

    // Asks by count and not with operator[], which on a standard map would add the very entry the
    // test is looking for. It takes an id so that it still works after the block has been removed.
    static bool hasState (VeltoAudioProcessor& p, juce::int64 id) { return p.blockModulationStates().count (id) != 0; }
};

namespace
{
    using Access = MatrixModulationTestAccess;
    constexpr double rate = 48000.0;
    // One audio block lasts 512 / 48000 s, about 10.7 ms, so play (60) covers 30720 samples or
    // 0.64 s.
    constexpr int blockSize = 512;

    /** A processor whose audio blocks run by hand; the message thread's work is left to the test. */
    struct Rig
    {
        // The format given to prepareToPlay has to match the buffer that play() hands over. The
        // fixed seed makes random choices come out the same on every run.
        Rig()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, blockSize);
            processor.getModulation().seedMatrixRandom (3);
        }

        // Runs audio blocks back to back with empty MIDI, so notes come only from receiveNoteOn.
        // The position carries on from the previous call, which keeps the steps moving forward
        // across several play() calls.
        void play (int audioBlocks)
        {
            for (int i = 0; i < audioBlocks; ++i)
            {
                juce::MidiBuffer midi;
                // Samples played divided by samples per quarter note. At 120 bpm a quarter is
                // 48000 * 60 / 120 = 24000 samples, so each block moves the position by 512 /
                // 24000, about 0.021 quarters. It is set before processBlock, which must see the
                // position of the block's first sample.
                head.ppq = (double) played / (rate * 60.0 / head.bpm);
                processor.processBlock (audio, midi);
                played += blockSize;
            }
        }

        PatternBlock& block (int index) { return *processor.getBlock (index); }

        // Replaces the entries of the block's first step bank with default ones and recompiles
        // last, so that the build sees the new entries, clock value and layers. Rows are set after
        // this call; a test that also changes the input handling recompiles again.
        void giveSteps (int index, int count)
        {
            auto& b = block (index);
            b.stepFx.banks[0].PatternEntries.assign ((size_t) count, IntervalEntry());
            b.seqSettings.clkBanks[0].clockResolutionValue = 7;
            b.initialiseSequenceLayers();
            processor.recompileWithDefaultRequest (index, false);
        }

        /** Starts block 0 on a held note and serves what that queued. */
        void start()
        {
            processor.receiveNoteOn (60, 100, 1);
            // JUCE would deliver the pending async update from the message loop. None runs here,
            // so it is delivered at once, before the first audio block needs its result.
            processor.handleUpdateNowIfNeeded();
            play (2);
        }

        /** The ratchet count the primary engine would play now. */
        int ratchetOverride (int index = 0)
        {
            // Begins with default step values and lets the engine write its overrides over them,
            // so without a ratchet override the default count comes back.
            StepValues values;
            block (index).primaryEngine->applyMatrixOverrides (values);
            return values.ratchetCount;
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        // Total samples played since the rig was made; the play head position is derived from it.
        juce::int64 played = 0;
    };

    // A row that moves by played steps, with quantity giving how many steps make one move. Under
    // Round Robin with amount 1 and range 1 to 8 it walks 1, 2, 3 and so on up to 8, then returns
    // to 1.
    MatrixRow steppingRow (int source, int destination, int amount, int lo, int hi, int quantity = 1)
    {
        MatrixRow row;
        row.sourceId = source;
        row.sourceDetailId = MatrixSource::cadenceStepQty;
        row.sourceDetail2Id = quantity;
        row.amount = amount;
        row.destinationId = destination;
        row.rangeMin = lo;
        row.rangeMax = hi;
        return row;
    }
}

// Follows one row through its whole life: the first pass notes where the engine's counter stands,
// a later one binds the row at its first value, and those after that advance it by the difference
// in the counter. Ratchet count is used because its mapped value can be read straight from the
// engine.
TEST (ModulationPass, AStepQtyRowPrimesThenBindsThenAdvancesOncePerPlayedStep)
{
    Rig rig;
    rig.giveSteps (0, 8);
    rig.block (0).stepFx.patternMatrix[0] = steppingRow (MatrixSource::roundRobin, MatrixDestination::ratchetCount, 1, 1, 8);
    rig.start();

    auto& engine = *rig.block (0).primaryEngine;
    ASSERT_TRUE (engine.isPlaying());

    // The first pass after the start only takes the engine's counter.
    Access::state (rig.processor, 0).slots[0].reset();
    // The slot was cleared just before, so whatever start() left in it cannot make this look like
    // a later pass.
    Access::pass (rig.processor);
    // Held by reference through the passes below, so the checks read the running state itself and
    // not a copy.
    auto& slot = Access::state (rig.processor, 0).slots[0];
    EXPECT_TRUE (slot.engineCounterPrimed);
    EXPECT_FALSE (slot.runtimes[0].hasValue);

    // Steps later the row is bound and takes its first value without advancing.
    rig.play (4);
    Access::pass (rig.processor);
    EXPECT_TRUE (slot.runtimes[0].hasValue);
    EXPECT_FLOAT_EQ (slot.runtimes[0].value, 0.0f);
    // Position 0.0 maps to the bottom of the range 1 to 8.
    EXPECT_EQ (rig.ratchetOverride(), 1);

    // Every later pass advances by the steps played since the last one.
    const auto before = engine.getStepCounter();
    // The expected advance is taken from the engine's own counter, so the test does not rely on
    // how many steps fit into three audio blocks. The assertion that some step was played keeps
    // the next check from passing on a row that had no reason to move.
    rig.play (3);
    const auto steps = engine.getStepCounter() - before;
    ASSERT_GT (steps, 0);
    Access::pass (rig.processor);
    // The range 1 to 8 holds eight values, hence the modulo: 3 steps give 1 + 3 = 4, and 10 steps
    // give 1 + 2 = 3.
    EXPECT_EQ (rig.ratchetOverride(), 1 + steps % 8);

    // Value reads between passes bind but never advance.
    const auto peeked = rig.processor.peekPatternRowValues (0, -1, -1);
    EXPECT_TRUE (peeked.hasValue[0]);
    EXPECT_FLOAT_EQ (peeked.value[0], slot.runtimes[0].value);
    // A second read gives the same value, which shows that the first one did not move the row.
    EXPECT_FLOAT_EQ (rig.processor.peekPatternRowValues (0, -1, -1).value[0], peeked.value[0]);

    // Editing the row's range rebinds it: it starts from its first value, the pass's steps dropped.
    rig.block (0).stepFx.patternMatrix[0].rangeMax = 7;
    // The row was edited in place with no call to announce it, so the pass has to notice the new
    // range by itself. Had it only advanced, the steps just played would have moved the value away
    // from 1.
    rig.play (3);
    Access::pass (rig.processor);
    EXPECT_EQ (rig.ratchetOverride(), 1);
}

// Counts the patterns compiled once a row is already running. A row whose mapped value moves needs
// a build; one stuck on a single value, or one whose value the engine takes directly, needs none.
TEST (ModulationPass, PatternRowsRebuildOnlyWhenTheirMappedValueChanges)
{
    struct Case
    {
        const char* name;
        int destination;
        int amount;
        int lo;
        int hi;
        bool rebuilds;
    };

    const Case cases[] {
        { "Round Robin over the direction banks moves every step", MatrixDestination::directionBank, 1, 0, 3, true },
        { "a range of one value never changes what it maps to", MatrixDestination::directionBank, 1, 2, 2, false },
        { "a row on an engine value is sent to the engine, not rebuilt", MatrixDestination::ratchetCount, 1, 1, 8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.giveSteps (0, 8);
        rig.block (0).stepFx.patternMatrix[0] = steppingRow (MatrixSource::roundRobin, c.destination, c.amount, c.lo, c.hi);
        rig.start();
        Access::pass (rig.processor);
        rig.play (3);
        Access::pass (rig.processor);

        int compiled = 0;
        // Installed only after two passes, so builds made while the row was being primed and bound
        // stay out of the count.
        rig.processor.getPatternBuilds()->onPatternCompiled = [&] (int, const CompiledPattern&) { ++compiled; };
        rig.play (3);
        Access::pass (rig.processor);
        // Only whether anything was built is compared, as the number of builds is not part of the
        // rule.
        EXPECT_EQ (compiled > 0, c.rebuilds);
    }
}

TEST (ModulationPass, OnlyABlockThatPlaysThroughItsBanksHoldsTheBankEnginesRowStates)
{
    // Each engine's row states take about 5 KB. A block that plays through its primary engine
    // alone, stepping rows and all, holds that engine's only; in bank mode the bank engines'
    // are there for the pass to step.
    for (const auto banked : { false, true })
    {
        SCOPED_TRACE (banked ? "bank mode" : "primary engine");
        Rig rig;
        rig.giveSteps (0, 8);
        auto& block = rig.block (0);
        block.stepFx.midiInputHandling = banked ? 1 : 0;
        block.stepFx.patternMatrix[0] = steppingRow (MatrixSource::roundRobin, MatrixDestination::range, 30, 0, 96);
        // giveSteps() compiled the block before its input handling and row were set, so it is
        // compiled again before the note starts it.
        rig.processor.recompileWithDefaultRequest (0, false);
        rig.start();
        rig.play (4);
        Access::pass (rig.processor);

        EXPECT_EQ (Access::state (rig.processor, 0).slots.hasBankSlots(), banked);
    }
}

// Plays the same row twice, first with the bank left alone and then with its generation raised in
// the middle of the build. The first run shows that a build does come through in this setup, which
// gives the empty count of the second run its meaning.
TEST (ModulationPass, ABankRebuildForABankThatRestartedMeanwhileIsDropped)
{
    Rig rig;
    rig.giveSteps (0, 8);
    auto& block = rig.block (0);
    block.stepFx.midiInputHandling = 1;
    block.stepFx.patternMatrix[0] = steppingRow (MatrixSource::roundRobin, MatrixDestination::range, 30, 0, 96);
    rig.processor.recompileWithDefaultRequest (0, false);
    rig.start();

    // Looks up the bank that the note from start() landed on, using the same 1 and 60 that were
    // sent there. A negative slot means no bank took the note, so it is checked before it serves
    // as an index.
    const auto bank = block.bankSlotByChannelNote[1][60];
    ASSERT_GE (bank, 0);
    ASSERT_TRUE (block.bankEngines[(size_t) bank]->isPlaying());

    // Lets the row take its starting point now, so the passes in the loop below have steps to
    // advance by.
    Access::pass (rig.processor);

    // The builds of the pass may find that the bank restarted (a new note) while they ran.
    bool restartDuringBuild = false;
    PatternBuildCallbacks callbacks;
    // This callback runs while a pattern is being built, which makes it a place to act as a new
    // note arriving midway. Raising the generation is the whole of that restart; the lane is
    // handed back unchanged.
    callbacks.choosePatternBank = [&] (int lane, int) {
        if (restartDuringBuild)
            block.bankBuildGeneration[(size_t) bank].fetch_add (1);

        return lane;
    };
    rig.processor.getPatternBuilds()->setBuildCallbacks (std::move (callbacks));

    int compiled = 0;
    rig.processor.getPatternBuilds()->onPatternCompiled = [&] (int, const CompiledPattern&) { ++compiled; };

    for (const auto restart : { false, true })
    {
        SCOPED_TRACE (restart ? "restarted during the build" : "kept its note");
        restartDuringBuild = restart;
        compiled = 0;
        rig.play (60);
        // With no step played the row would not move and nothing would be built, so the restarted
        // case would pass without testing the drop.
        ASSERT_GT (block.bankStepCount[(size_t) bank].load(), 0);
        Access::pass (rig.processor);
        EXPECT_EQ (compiled > 0, ! restart);
    }
}

TEST (ModulationPass, RemovingABlockErasesItsStateAtTheNextPass)
{
    Rig rig;
    rig.processor.addBlock (21, 108);
    // Kept before the removal, since the block can no longer be asked for its id afterwards.
    const auto id = rig.block (1).blockId;
    // A value read is enough to create the block's state; nothing has to be played.
    rig.processor.peekPatternRowValues (1, -1, -1);
    ASSERT_TRUE (Access::hasState (rig.processor, id));

    rig.processor.removeBlock (1);
    Access::pass (rig.processor);
    EXPECT_FALSE (Access::hasState (rig.processor, id));
}

// Target types, as the cases use them: 0 is all patterns, 1 a pattern, 2 a madrigal and 3 a zone.
// Rows name blocks by id while rowReachesBlock takes an index, so each check also goes through
// that translation. A note of -1 stands for no note.
TEST (GlobalRowReach, TargetsOfEveryKind)
{
    Rig rig;
    auto& p = rig.processor;
    p.addBlock (40, 80);
    p.addBlock (60, 100);
    const auto id0 = rig.block (0).blockId, id1 = rig.block (1).blockId, id2 = rig.block (2).blockId;

    MadrigalState madrigal;
    madrigal.madrigalId = 77;
    madrigal.members = { id2 };
    p.madrigals.push_back (madrigal);

    const auto row = [] (int type, int destination = MatrixDestination::velocity) {
        MatrixRow r;
        r.targetTypeId = type;
        r.destinationId = destination;
        return r;
    };

    auto pattern = row (1);
    pattern.targetBlockId = id1;
    auto inMadrigal = row (2);
    inMadrigal.targetMadrigalId = 77;

    // The zone of blocks 0 and 1 (keys 40..59 once block 2 sits in a madrigal and takes no part).
    auto zone = row (3);
    zone.targetZoneBlockCount = 2;
    // The two ids go in ascending order with the unused places at 0: ids 12 and 5 would give 5,
    // 12, 0, 0.
    zone.targetZoneBlocks = { std::min (id0, id1), std::max (id0, id1), 0, 0 };
    auto noZone = MatrixRow (zone);
    // Differs from the zone row only in its count. Five is more than the four ids a row has room
    // for, and such a row must reach no block, not even those it still lists.
    noZone.targetZoneBlockCount = 5;
    auto alternateEverywhere = row (0, MatrixDestination::alternateKnob);
    auto alternateOnBlock1 = row (1, MatrixDestination::alternateKnob);
    alternateOnBlock1.targetBlockId = id1;

    struct Case
    {
        const char* name;
        const MatrixRow* row;
        int block;
        int note;
        bool reaches;
    };

    const Case cases[] {
        { "the alternate knob aimed at a pattern reaches it", &alternateOnBlock1, 1, -1, true },
        { "all patterns reach every block", nullptr, 2, 60, true },
        { "a pattern: its own block", &pattern, 1, -1, true },
        { "a pattern: another block", &pattern, 0, -1, false },
        { "a madrigal: a member", &inMadrigal, 2, -1, true },
        { "a madrigal: not a member", &inMadrigal, 0, -1, false },
        { "a zone without a note reaches its blocks", &zone, 0, -1, true },
        { "a zone without a note: not one of its blocks", &zone, 2, -1, false },
        { "a zone at a note inside it", &zone, 1, 50, true },
        { "a zone at a note of another zone", &zone, 1, 30, false },
        { "a zone of more than four blocks reaches none", &noZone, 0, -1, false },
        { "the alternate knob aimed at all patterns reaches nothing", &alternateEverywhere, 0, -1, false },
        { "an index outside the list", &pattern, 9, -1, false },
    };

    // Stands in for the cases whose row pointer is null.
    const auto everywhere = row (0);

    for (const auto& c : cases)
        EXPECT_EQ (p.rowReachesBlock (c.row != nullptr ? *c.row : everywhere, c.block, c.note), c.reaches) << c.name;

    EXPECT_TRUE (p.rowReachesNoteZone (zone, 50));
    EXPECT_FALSE (p.rowReachesNoteZone (zone, 90));
    EXPECT_FALSE (p.rowReachesNoteZone (pattern, 50));
    // Unused zone places hold 0, so 0 must never be found as a block's id.
    EXPECT_EQ (p.findBlockIndex (0), -1);
    EXPECT_EQ (p.findBlockIndex (id2), 2);
}

// Feeds notes to the global event rows by writing the source block's cell level and hit count,
// then reads which choice each row holds. Persistence 0 is a soft row, a positive number a row
// that holds for that many further notes, and -1 a sticky row.
TEST (GlobalEventChoices, PersistenceRoundRobinToggleAndBlocking)
{
    Rig rig;
    auto& p = rig.processor;
    constexpr int source = 2;

    while (p.getNumBlocks() <= source)
        p.addBlock (21, 108);

    // Each row made here listens to any note of the source block and aims at velocity, so rows
    // compete for one target unless a scenario changes the destination.
    const auto eventRow = [] (std::initializer_list<int> choices, int behaviour, int persistence) {
        MatrixRow row;
        row.sourceId = MatrixSource::firstPatternNote + source;
        row.sourceDetailId = MatrixSource::noteDetailAny;
        row.destinationId = MatrixDestination::velocity;
        row.eventBehaviorId = behaviour;
        row.eventPersistence = persistence;

        for (const auto c : choices)
            row.eventChoices[(size_t) row.eventChoiceCount++] = c;

        return row;
    };

    int hits = 0;
    // The number travels as a level: 64 is stored as 64 / 127, about 0.504. The hit count rises on
    // each call, so the same number sent twice still counts as two notes.
    const auto note = [&] (int number = 60) {
        p.cellLevels[source].store ((float) number / 127.0f);
        p.cellHitCounts[source].store (++hits);
        Access::events (p);
    };

    // Copies the rows into a full table of 64, so a later edit to a local row has no effect until
    // it is installed again. The hit count starts over too: the first note stores 1 even when 1 is
    // already there, and the scenarios rely on it being taken as new.
    const auto install = [&] (std::vector<MatrixRow*> rows) {
        std::array<MatrixRow, 64> all;

        for (size_t i = 0; i < rows.size(); ++i)
            all[i] = *rows[i];

        p.setGlobalMatrixRows (all);
        hits = 0;
    };

    {
        SCOPED_TRACE ("Soft: every note chooses; a failed roll clears");
        auto soft = eventRow ({ 5, 9 }, 0, 0);
        install ({ &soft });
        note();
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), 5);
        // With its first choice at probability 0 the row ends up with no value; it does not fall
        // through to 9.
        soft.eventChoiceProbabilities[0] = 0;
        install ({ &soft });
        note();
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), VeltoAudioProcessor::NoEventValue);
    }

    {
        SCOPED_TRACE ("Round Robin over three choices, Toggle by the amount");
        auto rr = eventRow ({ 4, 5, 6 }, 2, 0);
        auto toggle0 = eventRow ({ 4, 5, 6 }, 3, 0);
        auto toggle7 = eventRow ({ 4, 5, 6 }, 3, 0);
        toggle7.amount = 7;
        // Moves both toggles off the round robin row's destination, and the bank target on the
        // next line then sets them apart from each other. The same four notes leave the one with
        // amount 0 on 4 and the one with amount 7 on 6.
        toggle0.destinationId = toggle7.destinationId = MatrixDestination::gateLength;
        toggle7.destinationBankTargetId = 1;
        install ({ &rr, &toggle0, &toggle7 });

        for (const auto expected : { 4, 5, 6, 4 })
        {
            note();
            EXPECT_EQ (p.getModulation().getGlobalEventValue (0), expected);
        }

        EXPECT_EQ (p.getModulation().getGlobalEventValue (1), 4);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (2), 6);
    }

    {
        SCOPED_TRACE ("A count row holds through its count, blocks its target's other rows, then expires");
        auto counted = eventRow ({ 7 }, 0, 2);
        auto other = eventRow ({ 8 }, 0, 0);
        install ({ &counted, &other });
        note();   // count 1: the count row chooses, the soft row is blocked
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), 7);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (1), VeltoAudioProcessor::NoEventValue);
        note();
        note();   // counts 2 and 3: still held, still blocking
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), 7);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (1), VeltoAudioProcessor::NoEventValue);
        note();   // count 4 exceeds 1 + 2: the choice ends and the same note chooses anew
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), 7);
    }

    {
        SCOPED_TRACE ("Sticky rows replace each other; a soft row of the target is left alone");
        auto first = eventRow ({ 1 }, 0, -1);
        auto soft = eventRow ({ 3 }, 0, 0);
        auto second = eventRow ({ 2 }, 0, -1);
        second.sourceDetailId = MatrixSource::firstNoteDetail + 64;   // only note 64
        // Row 0 takes any note and row 2 only note 64, so the first note can set row 0 alone of
        // the two. Unlike the count row above, a sticky row does not block: soft row 1 still holds
        // its 3 after the second note.
        install ({ &first, &soft, &second });
        note (60);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), 1);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (2), VeltoAudioProcessor::NoEventValue) << "note 60 is not note 64";
        note (64);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (2), 2);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (1), 3);
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), VeltoAudioProcessor::NoEventValue) << "the later sticky choice clears it";
    }

    {
        SCOPED_TRACE ("A source block past 63 never chooses; held choices are put into the rows");
        auto far = eventRow ({ 5 }, 0, 0);
        // Source blocks 0 to 63 can trigger choices, so 64 is the first index past the end.
        far.sourceId = MatrixSource::firstPatternNote + 64;
        auto near = eventRow ({ 99 }, 0, 0);
        install ({ &far, &near });
        note();
        EXPECT_EQ (p.getModulation().getGlobalEventValue (0), VeltoAudioProcessor::NoEventValue);

        // A row that holds no choice comes out disabled. One that holds a choice has its range
        // closed to that single value, here 99 to 99, so it can map to nothing else.
        const auto prepared = p.prepareGlobalRowsForBlock (-1, -1);
        EXPECT_FALSE ((*prepared)[0].enabled);
        EXPECT_EQ ((*prepared)[1].rangeMin, 99);
        EXPECT_EQ ((*prepared)[1].rangeMax, 99);
    }
}

// Changes one input after another, by controller, by note and by editing rows in place, and
// compares the rows the processor would reuse with rows it is forced to make again. A change that
// goes unnoticed shows up as a difference between the two.
TEST (GlobalSharedRows, FollowChoicesControllersAndEditsAsRowsMadeAfreshWould)
{
    // The rows every build shares are made again only when what they come from changed: after
    // each change they must equal rows made from nothing.
    Rig rig;
    auto& p = rig.processor;
    constexpr int source = 2;

    while (p.getNumBlocks() <= source)
        p.addBlock (21, 108);

    using namespace MatrixDestination;

    using velto::test::controllerRow;

    const auto eventRow = [] (int destination, int behaviour, std::initializer_list<int> choices) {
        MatrixRow row;
        row.sourceId = MatrixSource::firstPatternNote + source;
        row.sourceDetailId = MatrixSource::noteDetailAny;
        row.destinationId = destination;
        row.eventBehaviorId = behaviour;
        row.amount = 1;

        for (const auto c : choices)
            row.eventChoices[(size_t) row.eventChoiceCount++] = c;

        return row;
    };

    std::array<MatrixRow, 64> rows;
    rows[0] = controllerRow (1, velocity, 20, 0, 127);
    rows[1] = eventRow (gateLength, 2, { 20, 50, 90 });
    rows[2] = eventRow (offset, 3, { 30, 60, 90 });
    // firstGlobalRowAmount + k aims at the amount of row k. Controller 1 therefore drives row 0
    // both as its source and through its amount, and controller 2 drives the amount of event row
    // 2.
    rows[3] = controllerRow (1, firstGlobalRowAmount + 0, 100, -100, 100);
    rows[4] = controllerRow (2, firstGlobalRowAmount + 2, 100, -100, 100);
    rows[5] = controllerRow (1, range, 50, 12, 48);
    p.setGlobalMatrixRows (rows);

    int hits = 0;
    const auto note = [&] (int number) {
        p.cellLevels[source].store ((float) number / 127.0f);
        p.cellHitCounts[source].store (++hits);
        Access::events (p);
    };

    // The shared rows must be fetched before they are forgotten, or both sides would be made
    // afresh and always agree. Each call also leaves freshly made rows behind, so the next step
    // starts from rows that match the state before its own change.
    const auto expectAsMadeAfresh = [&] (const char* step) {
        SCOPED_TRACE (step);
        const auto shared = p.prepareGlobalRowsForBlock (0, -1);
        Access::forgetSharedRows (p);
        const auto fresh = p.prepareGlobalRowsForBlock (0, -1);

        for (size_t k = 0; k < 64; ++k)
        {
            const auto& a = (*shared)[k];
            const auto& b = (*fresh)[k];
            EXPECT_TRUE (a.enabled == b.enabled && a.amount == b.amount && a.rangeMin == b.rangeMin
                         && a.rangeMax == b.rangeMax && a.sourceDetailId == b.sourceDetailId
                         && a.destinationId == b.destinationId && a.targetTypeId == b.targetTypeId
                         && a.targetBlockId == b.targetBlockId)
                << "row " << k;
        }

        // Checks the two event rows against the choices they hold, because the comparison above
        // would not notice an error that both sets of rows have in common.
        for (const size_t k : { (size_t) 1, (size_t) 2 })
        {
            const auto held = p.getModulation().getGlobalEventValue ((int) k);

            if (held == VeltoAudioProcessor::NoEventValue)
                EXPECT_FALSE ((*shared)[k].enabled) << "row " << k << " holds no choice";
            else
                EXPECT_TRUE ((*shared)[k].rangeMin == held && (*shared)[k].rangeMax == held) << "row " << k << " holds " << held;
        }
    };

    expectAsMadeAfresh ("as set");

    p.controllerValues[1].store (0.3f);
    expectAsMadeAfresh ("controller 1 moved");

    note (60);
    ASSERT_NE (p.getModulation().getGlobalEventValue (1), VeltoAudioProcessor::NoEventValue);
    expectAsMadeAfresh ("a note chose");

    note (62);
    expectAsMadeAfresh ("the next note chose, the controllers as they were");

    p.controllerValues[2].store (0.9f);
    note (64);
    expectAsMadeAfresh ("a note and a controller");

    // Row 3 drives this amount, so the edit changes the base its modulation starts from.
    // setGlobalMatrixRows is not called, and the difference has to be found when the rows are next
    // prepared.
    p.globalMatrixRows[0].amount = -40;
    expectAsMadeAfresh ("the amount of a row aimed at, edited in place");

    p.globalMatrixRows[5].targetTypeId = 1;
    p.globalMatrixRows[5].targetBlockId = rig.block (1).blockId;
    expectAsMadeAfresh ("the target of a row, edited in place");

    // One edit affects two other rows: row 2 is no longer driven and must return to its own
    // amount, while the amount of row 5 starts to follow controller 2.
    p.globalMatrixRows[4].destinationId = firstGlobalRowAmount + 5;
    expectAsMadeAfresh ("an amount row aimed elsewhere");
}
