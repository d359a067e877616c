/*
 * Checks that syncBlocksFromLoader makes the processor's blocks follow the loader's list of
 * entries. A test usually reads the current list, edits or reorders a copy, hands it over and
 * compares blocks, ids, links, values and focus. The list goes in as a changeable vector because
 * ids the processor assigns are written back into it. Tests on the fixture share a processor, a
 * play head and per-channel note counts, with run() advancing time and collecting output; table
 * tests build a fresh processor per case. The final test mixes random list edits with random keys
 * and requires the notes to balance at the end.
 */
#include <gtest/gtest.h>

#include "Model/XYLoaderBlock.h"
#include "Processor/VeltoAudioProcessor.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/RandomKeys.h"
#include "support/LoaderList.h"

#include <array>
#include <memory>
#include <set>
#include <vector>

using velto::test::loaderListOf;

namespace
{
    constexpr double rate = 48000.0;
    // One block of 512 samples at 48000 Hz lasts about 10.7 ms, so tests that wait for notes run
    // several blocks.
    constexpr int blockSize = 512;

    // Callers must pass the index of an existing block. The check is an EXPECT because ASSERT
    // macros return void from the enclosing function, and this one has to return a reference.
    PatternBlock& blockOf (VeltoAudioProcessor& processor, int index)
    {
        auto* block = processor.getBlock (index);
        EXPECT_NE (block, nullptr) << "no block " << index;
        return *block;
    }

    /** The entries of `list` at the given positions, in that order. */
    std::vector<XYLoaderBlock> pick (const std::vector<XYLoaderBlock>& list, const std::vector<int>& positions)
    {
        // The entries are copied with their ids, so the result still names the same blocks in a
        // new order: positions { 1, 0, 2 } on [A, B, C] give [B, A, C]. Positions are not
        // range-checked.
        std::vector<XYLoaderBlock> picked;

        for (auto position : positions)
            picked.push_back (list[(size_t) position]);

        return picked;
    }

    // Gives the ids in block order. Comparing this with the overload for lists tests membership
    // and order in one step.
    std::vector<juce::int64> idsOf (VeltoAudioProcessor& processor)
    {
        std::vector<juce::int64> ids;

        for (int i = 0; i < processor.getNumBlocks(); ++i)
            ids.push_back (blockOf (processor, i).blockId);

        return ids;
    }

    std::vector<juce::int64> idsOf (const std::vector<XYLoaderBlock>& list)
    {
        std::vector<juce::int64> ids;

        for (const auto& entry : list)
            ids.push_back (entry.id);

        return ids;
    }

    // Finds where a block sits now, or -1 if it is not among the current blocks. Tests need this
    // after a sync because an index names a place, while the id stays with the block.
    int indexOfId (VeltoAudioProcessor& processor, juce::int64 id)
    {
        // Held in a local because idsOf builds a new vector on every call, and both iterators must
        // come from the same one.
        const auto ids = idsOf (processor);
        const auto found = std::find (ids.begin(), ids.end(), id);
        return found != ids.end() ? (int) (found - ids.begin()) : -1;
    }

    /** The pattern input of block `index` takes the notes of block `source`. */
    void feed (VeltoAudioProcessor& processor, int index, int source)
    {
        // The source is stored as an index in two places, the block and its stepFx. Both are set
        // here so that tests can check that both are renumbered when blocks move.
        auto& block = blockOf (processor, index);
        block.stepFx.midiInChannel = 1000;
        block.stepFx.internalMidiSourceBlock = source;
        block.internalMidiSourceBlock = source;
    }

    /** Bank `bank` of block `index` takes the notes of block `source` through its own input. */
    void feedBank (VeltoAudioProcessor& processor, int index, int bank, int source)
    {
        // Taken by reference, so the assignments reach the block's own bank and not a copy.
        auto& b = blockOf (processor, index).stepFx.banks[(size_t) bank];
        b.separateMidiInput = true;
        b.midiInOverrideChannel = 1000;
        b.internalMidiSourceBlock = source;
    }

    /** A processor prepared as a host prepares the plug-in, holding `count` blocks. */
    std::unique_ptr<VeltoAudioProcessor> makeProcessor (int count)
    {
        auto processor = std::make_unique<VeltoAudioProcessor>();
        processor->prepareToPlay (rate, blockSize);

        // Counts up to the target instead of adding a fixed number, because a new processor
        // already holds a block. With makeProcessor (3) the loop adds two.
        while (processor->getNumBlocks() < count)
            processor->addBlock (21, 108);

        return processor;
    }

    // Fixture around one processor that starts with a single block, so tests that speak of A, B
    // and C add two more. GoogleTest builds a new fixture for each test, so the note counts begin
    // at zero.
    struct LoaderSync : ::testing::Test
    {
        LoaderSync()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, blockSize);
        }

        PatternBlock& block (int index) { return blockOf (processor, index); }
        // Gives the test its own vector: edits to it reach the blocks only through
        // syncBlocksFromLoader.
        std::vector<XYLoaderBlock> list() { return loaderListOf (processor); }

        /** One audio block; what it sends is counted per channel. */
        void run()
        {
            // Starts empty, so what it holds after processBlock is the processor's output. Fixture
            // tests play their keys through receiveNoteOn and receiveNoteOff instead.
            juce::MidiBuffer midi;
            // Moves the play head by the block's length in quarter notes. At 120 bpm a quarter is
            // 48000 * 60 / 120 = 24000 samples, so one block adds 512 / 24000, about 0.021.
            head.ppq += blockSize / (rate * 60.0 / head.bpm);
            processor.processBlock (audio, midi);

            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();

                if (! message.isNoteOnOrOff())
                    continue;

                // MIDI channels count from 1 and the array from 0, so channel 1 lands in element
                // 0.
                auto& channel = channels[(size_t) message.getChannel() - 1];

                // JUCE's isNoteOn() is false for a note-on with velocity 0, so such a message is
                // counted below as a note-off.
                if (message.isNoteOn())
                {
                    ++channel.sounding;
                    ++channel.noteOns;
                }
                else if (channel.sounding > 0)
                {
                    // A note-off that arrives while the count is 0 is ignored. A negative count
                    // would otherwise hide the next note that is left hanging.
                    --channel.sounding;
                }
            }

            // Runs a pending asynchronous update right away, since these tests do not wait for a
            // message loop to deliver it.
            processor.handleUpdateNowIfNeeded();
        }

        struct Channel
        {
            int sounding = 0;   // note-ons still waiting for their note-off
            // Goes up only, so comparing two readings shows whether new notes have started in
            // between.
            int noteOns = 0;
        };

        // Takes the MIDI channel number, 1 to 16, not the array index.
        const Channel& channel (int number) const { return channels[(size_t) number - 1]; }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        std::array<Channel, 16> channels {};
    };
}

//==============================================================================
TEST_F (LoaderSync, AnUnchangedListChangesNothingButStillCopiesTheLoadersFields)
{
    processor.addBlock (21, 108);
    block (1).patchName = "Pattern";

    // Addresses and ids are noted before the syncs. Finding them unchanged afterwards proves that
    // the blocks and the engine were kept, not rebuilt with equal contents.
    const auto* first = &block (0);
    const auto* second = &block (1);
    const auto* engine = block (1).primaryEngine.get();
    const auto ids = idsOf (processor);

    struct Case
    {
        const char* name;
        int low, high, lane;
        bool active;
        const char* file;
        PatternType kind;
        const char* patchName;   // an empty name leaves the pattern's own name
    };

    // The cases run on the same processor and build on each other: the second has an empty name,
    // so the pattern name is still "Lead" from the first. The third has its low note 90 above its
    // high note 30, and both are expected to arrive as given, not swapped.
    const Case cases[] = {
        { "Lead", 30, 50, 3, false, "/home/user/Patterns/Lead.vlt", patternTypeVoid, "Lead" },
        { "", 40, 45, 1, true, "", patternTypeOrdinary, "Lead" },
        { "Bass", 90, 30, 0, true, "/home/user/Patterns/b.vlt", patternTypeOrdinary, "Bass" },
    };

    for (const auto& c : cases)
    {
        // Read afresh for each case, so ids and order match the processor and the edited fields
        // are the only difference.
        auto entries = list();
        auto& entry = entries[1];
        entry.name = c.name;
        entry.lowNote = c.low;
        entry.highNote = c.high;
        entry.lane = c.lane;
        entry.active = c.active;
        entry.patchFile = juce::File (c.file);
        entry.kind = c.kind;

        // False means that ids and order are as before. New names, ranges, files or kinds are
        // copied but do not count as a changed list.
        EXPECT_FALSE (processor.syncBlocksFromLoader (entries)) << c.name;

        EXPECT_EQ (&block (0), first);
        EXPECT_EQ (&block (1), second);
        EXPECT_EQ (block (1).primaryEngine.get(), engine);
        EXPECT_EQ (idsOf (processor), ids);
        EXPECT_EQ (idsOf (entries), ids);

        const auto& b = block (1);
        EXPECT_EQ (b.blockName, juce::String (c.name));
        EXPECT_EQ (b.patchName, juce::String (c.patchName));
        EXPECT_EQ (b.noteMin, c.low);
        EXPECT_EQ (b.noteMax, c.high);
        EXPECT_EQ (b.laneIndex, c.lane);
        EXPECT_EQ (b.active, c.active);
        EXPECT_EQ (b.patchFile, juce::String (c.file));
        EXPECT_EQ (b.patternType, c.kind);
        // The edits were made to the second entry, so the first block must keep its default name.
        EXPECT_EQ (block (0).blockName, "Init");
    }
}

TEST_F (LoaderSync, SwappedBlocksTakeTheirEnginesValuesAndListenersAlong)
{
    // With the fixture's own block this makes A, B and C at indices 0, 1 and 2.
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    feed (processor, 2, 0);          // C plays what A plays
    feedBank (processor, 2, 1, 1);   // and its bank B what B plays

    // Each block gets different numbers, so a value that lands in the wrong row shows up. Exact
    // comparison of floats works below because the values are moved, not recalculated.
    processor.cellLevels[0] = 0.25f;
    processor.cellLevels[1] = 0.5f;
    processor.cellLevels[2] = 0.75f;
    processor.cellHitCounts[0] = 3;
    processor.cellHitCounts[1] = 7;
    // The two rows are set in different columns. After the swap the old cells must read 0, which
    // shows that whole rows moved and that nothing was left behind.
    processor.matrixValues[0][11] = 0.1f;
    processor.matrixValues[1][0] = 0.9f;
    processor.setFocusedBlock (0);

    auto* a = &block (0);
    auto* b = &block (1);
    auto* aEngine = a->primaryEngine.get();
    auto* bBankEngine = b->bankEngines[3].get();

    // The new order is [B, A, C]: A and B trade places and C keeps index 2.
    auto entries = pick (list(), { 1, 0, 2 });
    EXPECT_TRUE (processor.syncBlocksFromLoader (entries));

    ASSERT_EQ (processor.getNumBlocks(), 3);
    EXPECT_EQ (&block (0), b);
    EXPECT_EQ (&block (1), a);
    EXPECT_EQ (block (1).primaryEngine.get(), aEngine);
    EXPECT_EQ (block (0).bankEngines[3].get(), bBankEngine);

    EXPECT_EQ (processor.cellLevels[0].load(), 0.5f);
    EXPECT_EQ (processor.cellLevels[1].load(), 0.25f);
    EXPECT_EQ (processor.cellLevels[2].load(), 0.75f);
    EXPECT_EQ (processor.cellHitCounts[0].load(), 7);
    EXPECT_EQ (processor.cellHitCounts[1].load(), 3);
    EXPECT_EQ (processor.matrixValues[1][11].load(), 0.1f);
    EXPECT_EQ (processor.matrixValues[0][0].load(), 0.9f);
    EXPECT_EQ (processor.matrixValues[0][11].load(), 0.0f);
    EXPECT_EQ (processor.matrixValues[1][0].load(), 0.0f);

    // C still listens to A and its bank to B, under their new indices.
    EXPECT_EQ (block (2).stepFx.internalMidiSourceBlock, 1);
    EXPECT_EQ (block (2).internalMidiSourceBlock, 1);
    EXPECT_EQ (block (2).stepFx.banks[1].internalMidiSourceBlock, 0);
    EXPECT_EQ (block (2).stepFx.midiInChannel, 1000);

    EXPECT_EQ (processor.getFocusedBlock(), 1);

    // The engines report under the index their block has now.
    aEngine->onMatrixController (5, 127);
    EXPECT_EQ (processor.matrixValues[1][5].load(), 1.0f);
    EXPECT_EQ (processor.matrixValues[0][5].load(), 0.0f);
}

TEST (LoaderSyncCases, TheResultSaysWhetherTheListChanged)
{
    struct Case
    {
        const char* what;
        std::vector<int> positions;   // into [A, B, C, D], where D is new to the processor
        bool changed;
    };

    // "another id" keeps the length at three and "another order" keeps the same ids, so comparing
    // sizes or sets of ids would not be enough to pass.
    const Case cases[] = {
        { "the same list", { 0, 1, 2 }, false },
        { "one block fewer", { 0, 1 }, true },
        { "one block more", { 0, 1, 2, 3 }, true },
        { "another id", { 0, 1, 3 }, true },
        { "another order", { 0, 2, 1 }, true },
        { "only a new block", { 3 }, true },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor (3);
        auto all = loaderListOf (*processor);
        all.emplace_back();
        // D gets its id before the sync, so the processor has to take that id over; the comparison
        // of ids below would also pass if it assigned one itself.
        all.back().id = takeNextBlockId();

        auto entries = pick (all, c.positions);
        // The ids are compared after the call, when entries holds whatever the sync wrote back.
        EXPECT_EQ (processor->syncBlocksFromLoader (entries), c.changed) << c.what;
        EXPECT_EQ (idsOf (*processor), idsOf (entries)) << c.what;

        // Blocks the loader no longer lists are gone, not parked.
        EXPECT_TRUE (processor->removedBlocks().empty()) << c.what;

        // Once the lists agree, handing the list over again changes nothing.
        EXPECT_FALSE (processor->syncBlocksFromLoader (entries)) << c.what;
    }
}

TEST_F (LoaderSync, ANewIdGetsABlockThatPlaysLikeTheOthers)
{
    // Set before the new block exists, so the checks below show that its engines take over the
    // current tempo and not a default.
    processor.setTempo (90);
    // Lies far ahead of the counter on purpose. If the call returns 10, the new id is 1010, and
    // the counter alone would hand out 11 next; the checks at the end require it to have moved
    // past 1010.
    const auto newId = takeNextBlockId() + 1000;

    auto entries = list();
    entries.emplace_back();
    entries.back().id = newId;
    entries.back().lowNote = 36;
    entries.back().highNote = 48;

    ASSERT_TRUE (processor.syncBlocksFromLoader (entries));
    ASSERT_EQ (processor.getNumBlocks(), 2);

    auto& added = block (1);
    EXPECT_EQ (added.blockId, newId);
    EXPECT_EQ (added.noteMin, 36);
    EXPECT_EQ (added.noteMax, 48);

    // Goes through the block's engines by forEachEngine rather than looking at the primary one
    // alone, so that bank engines, where present, are held to the same settings.
    added.forEachEngine ([] (PlaybackEngine& engine) {
        EXPECT_TRUE (engine.isHostDriven());
        EXPECT_EQ (engine.getSampleRate(), rate);
        EXPECT_EQ (engine.getTempo(), 90);
    });

    // Later blocks never meet the id the loader brought.
    EXPECT_GT (takeNextBlockId(), newId);
    // The call above used up an id itself, so this block is given a further one.
    processor.addBlock (21, 108);
    EXPECT_GT (block (2).blockId, newId);
}

TEST (LoaderSyncCases, AParkedBlockComesBackWithItsLinksInAnyOrder)
{
    // Positions in [A, B, C]; B is parked by removeBlock before the list comes.
    const std::vector<int> orders[] = { { 0, 1, 2 }, { 2, 1, 0 }, { 1, 2, 0 } };

    for (const auto& order : orders)
    {
        auto processor = makeProcessor (3);
        feed (*processor, 1, 0);          // B plays what A plays
        feed (*processor, 2, 1);          // C plays what B plays
        feedBank (*processor, 2, 3, 1);   // and so does C's bank D

        const auto entries = loaderListOf (*processor);
        // Noted before removeBlock, because removing B shifts C from index 2 to 1 and indices can
        // no longer identify the blocks.
        const auto idA = entries[0].id, idB = entries[1].id, idC = entries[2].id;

        // B, in bank mode, still notes a held bank note when it is parked.
        blockOf (*processor, 1).stepFx.midiInputHandling = 1;
        // Comes after B is switched to bank mode and before it is parked, so that it goes away
        // with its bank engines in place.
        processor->provideBankEngines();
        // The two tables mirror each other: slot 2 holds note 64, and note 64 points back to slot
        // 2. An entry of -1 means none, so both sides have to be cleared together.
        blockOf (*processor, 1).bankSlotNote[2] = 64;
        blockOf (*processor, 1).bankSlotByNote[64] = 2;

        processor->removeBlock (1);
        ASSERT_EQ (processor->removedBlocks().count (idB), 1u);
        // Raw pointers for comparing identity only. The map owns the parked block until the sync
        // takes it back, and the same object is expected to return.
        const auto* parked = processor->removedBlocks().at (idB).get();
        const auto* parkedEngine = parked->primaryEngine.get();

        // Meanwhile the host prepares the processor anew.
        processor->prepareToPlay (96000.0, blockSize);

        // Uses entries read before the removal, so B's id is still in the list and lets the sync
        // find the parked block.
        auto list = pick (entries, order);
        EXPECT_TRUE (processor->syncBlocksFromLoader (list));

        const auto a = indexOfId (*processor, idA), b = indexOfId (*processor, idB), c = indexOfId (*processor, idC);
        ASSERT_TRUE (a >= 0 && b >= 0 && c >= 0);

        auto& restored = blockOf (*processor, b);
        EXPECT_EQ (&restored, parked);
        EXPECT_EQ (restored.primaryEngine.get(), parkedEngine);
        ASSERT_TRUE (restored.hasBankEngines());
        // B was parked when the rate went from 48000 to 96000, and its bank engines must still
        // come back at the new rate.
        EXPECT_EQ (restored.bankEngines[2]->getSampleRate(), 96000.0);
        EXPECT_TRUE (restored.primaryEngine->isHostDriven());

        // Its engines stopped when it was parked: nothing it noted down still sounds.
        EXPECT_EQ (restored.bankSlotNote[2], -1);
        EXPECT_EQ (restored.bankSlotByNote[64], -1);

        // Links hold indices, so the expected source depends on the order. For { 2, 1, 0 } the
        // blocks are [C, B, A]: B must read from 2 and C from 1, where both sources come later in
        // the list than their readers.
        EXPECT_EQ (restored.stepFx.internalMidiSourceBlock, a);
        EXPECT_EQ (restored.internalMidiSourceBlock, a);
        EXPECT_EQ (blockOf (*processor, c).stepFx.internalMidiSourceBlock, b);
        EXPECT_EQ (blockOf (*processor, c).internalMidiSourceBlock, b);
        EXPECT_EQ (blockOf (*processor, c).stepFx.banks[3].internalMidiSourceBlock, b);

        // Once the links are back in the blocks, the records kept for them must be gone, or a
        // later sync could apply them a second time.
        EXPECT_TRUE (processor->removedBlocks().empty());
        EXPECT_TRUE (processor->removedPatternLinks().empty());
        EXPECT_TRUE (processor->removedBankLinks().empty());
    }
}

TEST_F (LoaderSync, ACutLinkWaitsUntilItsSourceReturns)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    feed (processor, 2, 1);   // C plays what B plays

    // Read while B still exists, so B's entry is at hand when the list later brings it back.
    const auto entries = list();
    processor.removeBlock (1);

    // Without B the link stays cut and is kept.
    auto withoutB = pick (entries, { 2, 0 });
    EXPECT_TRUE (processor.syncBlocksFromLoader (withoutB));
    // C is first in this list, so block (0) is C here, and -1 means that it has no source.
    EXPECT_EQ (block (0).stepFx.internalMidiSourceBlock, -1);
    // The record is filed under the id of C, the block that listens, not under that of the missing
    // source.
    EXPECT_EQ (processor.removedPatternLinks().count (entries[2].id), 1u);

    auto withB = pick (entries, { 2, 0, 1 });
    EXPECT_TRUE (processor.syncBlocksFromLoader (withB));
    // The list is now [C, A, B], so the link comes back as 2, B's new index, and not as the 1 it
    // was when it was cut.
    EXPECT_EQ (block (0).stepFx.internalMidiSourceBlock, 2);
    EXPECT_TRUE (processor.removedPatternLinks().empty());
}

TEST_F (LoaderSync, AnEmptyListLeavesTheBlocksButTakesThemOutOfUse)
{
    processor.addBlock (21, 108);
    processor.setFocusedBlock (1);
    const auto ids = idsOf (processor);

    std::vector<XYLoaderBlock> none;
    EXPECT_TRUE (processor.syncBlocksFromLoader (none));   // they were in use
    EXPECT_EQ (idsOf (processor), ids);
    // The focus was on 1 and falls back to 0, although block 1 still exists.
    EXPECT_EQ (processor.getFocusedBlock(), 0);
    EXPECT_FALSE (processor.areBlocksInUse());

    auto snapshot = makePresetSnapshot();
    // Blocks that are out of use are not saved, even though the processor still holds them.
    processor.capturePresetSnapshot (*snapshot);
    EXPECT_TRUE (snapshot->blocks.empty());

    EXPECT_FALSE (processor.syncBlocksFromLoader (none));   // no longer in use

    // Without any block the focus is on none.
    processor.removeBlock (1);
    // The higher index was removed first, so the remaining block is still at 0.
    processor.removeBlock (0);
    EXPECT_FALSE (processor.syncBlocksFromLoader (none));
    EXPECT_EQ (processor.getFocusedBlock(), -1);

    // A list with blocks puts them back in use.
    auto one = std::vector<XYLoaderBlock> (1);
    // The single entry has no id, so the sync has to make a block for it; the focus then goes from
    // -1 to 0.
    EXPECT_TRUE (processor.syncBlocksFromLoader (one));
    EXPECT_TRUE (processor.areBlocksInUse());
    EXPECT_EQ (processor.getFocusedBlock(), 0);
}

TEST_F (LoaderSync, AnEntryWithoutAnIdGetsItsBlocksIdBackAndKeepsItsEdits)
{
    auto entries = list();
    entries.emplace_back();   // id 0: the loader drew a new block
    entries.back().name = "Drawn";

    ASSERT_TRUE (processor.syncBlocksFromLoader (entries));
    ASSERT_EQ (processor.getNumBlocks(), 2);
    // The sync replaces the 0 in the caller's own list with the id of the block it made.
    EXPECT_TRUE (isUsableBlockId (entries[1].id));
    EXPECT_EQ (entries[1].id, block (1).blockId);

    auto* drawn = &block (1);
    IntervalInputRow row;
    row.semitones = 5;
    drawn->intervalInput.rows.push_back (row);
    // Read after adding the row instead of assuming one row, since the block may start with rows
    // of its own.
    const auto rows = drawn->intervalInput.rows.size();

    // The same vector is handed over ten times. Were its id still 0, a sync would take the entry
    // for a new block again and the added row would be lost.
    for (int sync = 0; sync < 10; ++sync)
    {
        EXPECT_FALSE (processor.syncBlocksFromLoader (entries)) << sync;
        ASSERT_EQ (&block (1), drawn) << sync;
    }

    EXPECT_EQ (block (1).intervalInput.rows.size(), rows);
    EXPECT_EQ (block (1).intervalInput.rows.back().semitones, 5);
    EXPECT_EQ (block (1).blockName, "Drawn");
}

TEST (LoaderSyncCases, IdsThatAreMissingOrGivenTwiceAreReplacedAndHandedBack)
{
    struct Case
    {
        const char* what;
        std::vector<juce::int64> requested;   // 1 and 2 stand for the ids of blocks A and B
        std::vector<bool> kept;               // whether each entry keeps what it asked for
    };

    // The first entry to name an id keeps it. For { 2, 0, 2 } the first keeps B's id while the 0
    // and the second 2 get new ones; for { 2, 1 } both ids occur once and both are kept.
    const Case cases[] = {
        { "missing", { 0 }, { false } },
        { "negative", { -5 }, { false } },
        { "twice", { 1, 1 }, { true, false } },
        { "twice around a new one", { 2, 0, 2 }, { true, false, false } },
        { "both, swapped", { 2, 1 }, { true, true } },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor (2);
        const auto existing = idsOf (*processor);

        std::vector<XYLoaderBlock> entries (c.requested.size());

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto r = c.requested[i];
            // Turns 1 and 2 into the real ids at existing[0] and existing[1]; values such as 0 and
            // -5 pass through unchanged.
            entries[i].id = (r == 1 || r == 2) ? existing[(size_t) r - 1] : r;
        }

        // Must be copied before the sync, which overwrites the ids in entries.
        const auto asked = idsOf (entries);
        processor->syncBlocksFromLoader (entries);

        const auto ids = idsOf (*processor);
        EXPECT_EQ (idsOf (entries), ids) << c.what;
        // A set drops duplicates, so equal sizes mean that no two blocks share an id.
        EXPECT_EQ (std::set<juce::int64> (ids.begin(), ids.end()).size(), ids.size()) << c.what;

        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_TRUE (isUsableBlockId (entries[i].id)) << c.what;
            // An id that is still what was asked for counts as kept. The cast makes a plain bool
            // of the std::vector<bool> element for the comparison.
            EXPECT_EQ (entries[i].id == asked[i], (bool) c.kept[i]) << c.what << ", entry " << i;
        }

        // Handed back, the list is the processor's.
        EXPECT_FALSE (processor->syncBlocksFromLoader (entries)) << c.what;
    }
}

TEST (LoaderSyncCases, OnlyTheFirstSixtyFourBlocksCarryValues)
{
    // The value tables have rows 0 to 63, so 66 blocks leave two, at 64 and 65, without a row.
    auto processor = makeProcessor (66);
    auto entries = loaderListOf (*processor);

    processor->cellLevels[62] = 0.62f;   // moves to 63: kept
    processor->cellLevels[63] = 0.63f;   // moves to 64: no row there
    processor->cellHitCounts[63] = 9;
    processor->matrixValues[63][4] = 0.5f;

    // The last block comes first, so every other one moves down by one.
    std::vector<int> order { 65 };

    // Completes the order [65, 0, 1, ..., 64], which puts old index i at i + 1.
    for (int i = 0; i < 65; ++i)
        order.push_back (i);

    auto list = pick (entries, order);
    ASSERT_TRUE (processor->syncBlocksFromLoader (list));

    EXPECT_EQ (processor->cellLevels[63].load(), 0.62f);
    EXPECT_EQ (processor->cellLevels[0].load(), 0.0f);   // from index 65: nothing to carry

    // Looks through every row, since the values of old block 63 must be dropped and not end up in
    // some other row.
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NE (processor->cellLevels[i].load(), 0.63f) << i;
        EXPECT_NE (processor->cellHitCounts[i].load(), 9) << i;
        EXPECT_NE (processor->matrixValues[i][4].load(), 0.5f) << i;
    }
}

TEST (LoaderSyncCases, TheFocusStaysOnItsBlock)
{
    struct Case
    {
        const char* what;
        std::vector<int> positions;   // into [A, B, C]; C has the focus
        int focus;
        const char* patternName;
    };

    // When C is gone, its old index 2 is limited to the last block left: { 0, 1 } gives 1 and { 1
    // } gives 0. Both places hold B, so the pattern name becomes "B".
    const Case cases[] = {
        { "moved to the front", { 2, 0, 1 }, 0, "Pattern C" },
        { "kept in its place", { 0, 1, 2 }, 2, "Pattern C" },
        { "gone: the last one", { 0, 1 }, 1, "B" },   // the block taking the focus brings its name
        { "gone: clamped", { 1 }, 0, "B" },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor (3);
        blockOf (*processor, 1).blockName = "B";
        blockOf (*processor, 1).patchName = "B";
        blockOf (*processor, 1).patchUuid = "uuid-b";
        processor->setFocusedBlock (2);
        // Done while C has the focus, so the processor's current pattern name is "Pattern C" when
        // the list changes.
        processor->setBlockPatchIdentity (2, "Pattern C", "uuid-c");

        auto list = pick (loaderListOf (*processor), c.positions);
        processor->syncBlocksFromLoader (list);

        EXPECT_EQ (processor->getFocusedBlock(), c.focus) << c.what;
        EXPECT_EQ (processor->getPatternName(), juce::String (c.patternName)) << c.what;

        auto snapshot = makePresetSnapshot();
        processor->capturePresetSnapshot (*snapshot);
        // An ASSERT, because the loop below indexes the snapshot by block number.
        ASSERT_EQ ((int) snapshot->blocks.size(), processor->getNumBlocks()) << c.what;

        // No block is saved under another block's pattern name.
        for (int i = 0; i < processor->getNumBlocks(); ++i)
            EXPECT_EQ (snapshot->blocks[(size_t) i].patchName, blockOf (*processor, i).patchName) << c.what << ", block " << i;
    }
}

//==============================================================================
TEST_F (LoaderSync, BlocksThatMoveOrGoStopAndSendTheNoteOffsTheyOwe)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    // One output channel per block, so the count of channel i + 1 belongs to block i alone.
    for (int i = 0; i < 3; ++i)
        block (i).stepFx.midiOutChannel = i + 1;

    processor.receiveNoteOn (60, 100, 1);

    // One key starts all three patterns; four blocks, about 43 ms, give them time to send notes.
    for (int i = 0; i < 4; ++i)
        run();

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (block (i).primaryEngine->isPlaying()) << i;

    // A block added at the end moves nobody: everything keeps playing.
    auto entries = list();
    entries.emplace_back();
    // Also writes the new block's id into entries[3], so the list picked below refers to that
    // block and does not ask for another.
    ASSERT_TRUE (processor.syncBlocksFromLoader (entries));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (block (i).primaryEngine->isPlaying()) << i;

    run();
    // Without a sounding note the release checks below would pass without testing anything.
    ASSERT_GT (channel (2).sounding + channel (3).sounding, 0) << "the notes to be released";

    // B goes and C moves up: both stop, A plays on.
    auto withoutB = pick (entries, { 0, 2, 3 });
    ASSERT_TRUE (processor.syncBlocksFromLoader (withoutB));
    EXPECT_TRUE (block (0).primaryEngine->isPlaying());
    // Index 1 now holds C, which moved up from 2.
    EXPECT_FALSE (block (1).primaryEngine->isPlaying());

    const auto soundingOnA = channel (1).sounding;
    ASSERT_GT (soundingOnA, 0);
    // The note-offs owed are read from the output of the next audio block, so one run comes before
    // the counts are checked.
    run();
    EXPECT_EQ (channel (2).sounding, 0);
    EXPECT_EQ (channel (3).sounding, 0);
    EXPECT_EQ (channel (1).sounding, soundingOnA);

    // Notes started so far on both channels. Eight more blocks must not raise it, so the stopped
    // patterns stay silent.
    const auto releasedOns = channel (2).noteOns + channel (3).noteOns;

    for (int i = 0; i < 8; ++i)
        run();

    EXPECT_EQ (channel (2).noteOns + channel (3).noteOns, releasedOns);
    EXPECT_TRUE (block (0).primaryEngine->isPlaying());
}

TEST_F (LoaderSync, HeldVoidNotesStayOnlyWithTheBlocksThatKeepTheirPlace)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    // Three Void patterns side by side, each on its own output channel.
    auto entries = list();
    // The ranges cover 0 to 127 without overlap, so key 30 goes to A, 60 to B and 100 to C.
    const std::array<std::array<int, 2>, 3> ranges { { { 0, 40 }, { 41, 80 }, { 81, 127 } } };

    for (size_t i = 0; i < 3; ++i)
    {
        entries[i].kind = patternTypeVoid;
        entries[i].lowNote = ranges[i][0];
        entries[i].highNote = ranges[i][1];
        block ((int) i).stepFx.midiOutChannel = (int) i + 1;
    }

    // The change of kind reaches the blocks here, before the keys are pressed, so the notes are
    // played as Void notes.
    EXPECT_FALSE (processor.syncBlocksFromLoader (entries));
    run();

    for (auto note : { 30, 60, 100 })
        processor.receiveNoteOn (note, 100, 1);

    run();
    ASSERT_EQ (processor.getRouter()->getHeldVoidNotes().size(), 3u);
    ASSERT_EQ (channel (2).sounding, 1);
    ASSERT_EQ (channel (3).sounding, 1);

    auto withoutB = pick (entries, { 0, 2 });
    ASSERT_TRUE (processor.syncBlocksFromLoader (withoutB));

    // Only A's record is left, under the index A still has.
    const auto& held = processor.getRouter()->getHeldVoidNotes();
    ASSERT_EQ (held.size(), 1u);
    // The value lists the indices of the blocks holding the note, so it must name A's index 0 and
    // nothing else.
    EXPECT_EQ (held.begin()->second, std::vector<int> { 0 });
    // This is C at its new index, and its queue for key 100 must have been emptied along with the
    // router's record.
    EXPECT_TRUE (block (1).voidNoteQueues[100].empty());

    run();
    EXPECT_EQ (channel (1).sounding, 1);
    EXPECT_EQ (channel (2).sounding, 0);
    EXPECT_EQ (channel (3).sounding, 0);

    // The host's note-off still reaches A; the released notes are not released twice.
    for (auto note : { 30, 60, 100 })
        processor.receiveNoteOff (note, 1);

    run();
    EXPECT_EQ (channel (1).sounding, 0);
    EXPECT_TRUE (block (0).voidNoteQueues[30].empty());
    EXPECT_TRUE (processor.getRouter()->getHeldVoidNotes().empty());
}

TEST_F (LoaderSync, ABlockThatChangesKindReleasesWhatItSoundsFirst)
{
    auto entries = list();
    entries[0].kind = patternTypeVoid;
    EXPECT_FALSE (processor.syncBlocksFromLoader (entries));
    run();

    // The key stays down from here on, so the note-off counted after the change of kind comes from
    // that change and not from a released key.
    processor.receiveNoteOn (60, 100, 1);
    run();
    ASSERT_EQ (channel (1).sounding, 1);

    // As a pattern the block would no longer answer the note-off with the note it played.
    entries[0].kind = patternTypeOrdinary;
    EXPECT_FALSE (processor.syncBlocksFromLoader (entries));
    run();
    EXPECT_EQ (channel (1).sounding, 0);
    EXPECT_TRUE (processor.getRouter()->getHeldVoidNotes().empty());

    // And a pattern that plays stops before it turns into a Void pattern.
    processor.receiveNoteOn (60, 100, 1);
    run();
    ASSERT_TRUE (block (0).primaryEngine->isPlaying());

    entries[0].kind = patternTypeVoid;
    EXPECT_FALSE (processor.syncBlocksFromLoader (entries));
    // Checked before the next run: the pattern stops during the sync itself, and its note-offs
    // follow with the next audio block.
    EXPECT_FALSE (block (0).primaryEngine->isPlaying());
    run();
    EXPECT_EQ (channel (1).sounding, 0);
}

//==============================================================================
TEST (LoaderSyncStreams, EveryNoteOnGetsItsNoteOffWhileTheLoaderRearrangesTheBlocks)
{
    // The seed appears in the failure messages, so a failing sequence can be repeated on its own.
    for (int seed = 1; seed <= 120; ++seed)
    {
        juce::Random random (seed);
        // Declared before the processor, so it is destroyed after it and the processor's pointer
        // to it stays valid for as long as the processor lives.
        velto::test::FakePlayHead head;
        auto processor = std::make_unique<VeltoAudioProcessor>();
        processor->setPlayHead (&head);
        processor->prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> audio (2, blockSize);
        velto::test::NoteBalance notes;
        velto::test::RandomKeys keys;

        // Plays one audio block and records its output. The input is copied because processBlock
        // writes its output into the same buffer; with serve false, a pending update is left for
        // later.
        auto run = [&] (const juce::MidiBuffer& input, bool serve = true) {
            juce::MidiBuffer midi (input);
            head.ppq += blockSize / (rate * 60.0 / head.bpm);
            processor->processBlock (audio, midi);

            for (const auto metadata : midi)
                notes.track (metadata.getMessage());

            if (serve)
                processor->handleUpdateNowIfNeeded();
        };

        // Makes an entry without an id, so the sync has to create its block. Low notes run from 50
        // to 59 and high notes up to 78, so ranges often overlap. It draws from the shared
        // generator to keep the run repeatable.
        auto newEntry = [&random] {
            XYLoaderBlock entry;
            entry.lowNote = 50 + random.nextInt (10);
            entry.highNote = entry.lowNote + random.nextInt (20);
            entry.kind = random.nextBool() ? patternTypeVoid : patternTypeOrdinary;
            return entry;
        };

        auto entries = loaderListOf (*processor);
        std::vector<XYLoaderBlock> parked;

        for (int i = 0; i < 3; ++i)
            entries.push_back (newEntry());

        for (int step = 0; step < 40; ++step)
        {
            // Stays at 1 or more because entries are erased only while more than one is left;
            // nextInt needs a positive limit.
            const auto count = (int) entries.size();
            const auto pickOne = random.nextInt (count);

            switch (random.nextInt (6))
            {
                case 0: std::swap (entries[(size_t) pickOne], entries[(size_t) random.nextInt (count)]); break;
                case 1:
                    // Dropped without parking, so the sync itself has to stop the block and
                    // release its notes.
                    if (count > 1) entries.erase (entries.begin() + pickOne);
                    break;
                case 2: entries.insert (entries.begin() + random.nextInt (count + 1), newEntry()); break;
                case 3:
                    // The editor parks a block: its notes stop, then it leaves the list.
                    if (count > 1 && pickOne < processor->getNumBlocks())
                    {
                        // On the first step the list has four entries but the processor has one
                        // block, hence the limit on the index above. From then on both agree
                        // before each step, so pickOne names the same block in each.
                        processor->stopBlockNotes (pickOne);
                        processor->removeBlock (pickOne);
                        // Copied before the erase below, with its id, so the entry can bring the
                        // parked block back later.
                        parked.push_back (entries[(size_t) pickOne]);
                        entries.erase (entries.begin() + pickOne);
                    }
                    break;
                case 4:
                    if (! parked.empty())
                    {
                        // The entry parked last returns first, at a random place; the added 1
                        // allows the end of the list.
                        entries.insert (entries.begin() + random.nextInt (count + 1), parked.back());
                        parked.pop_back();
                    }
                    break;
                default:
                    entries[(size_t) pickOne].kind = entries[(size_t) pickOne].kind == patternTypeVoid ? patternTypeOrdinary
                                                                                                       : patternTypeVoid;
                    break;
            }

            // The result is ignored because some steps leave the list as it was, such as a swap of
            // an entry with itself.
            processor->syncBlocksFromLoader (entries);
            ASSERT_EQ (idsOf (*processor), idsOf (entries)) << "seed " << seed;

            for (int i = 0; i < processor->getNumBlocks(); ++i)
            {
                auto& block = blockOf (*processor, i);
                // A source is -1 or a current index. A link left over from before blocks were
                // removed could point past the end.
                ASSERT_GE (block.stepFx.internalMidiSourceBlock, -1);
                ASSERT_LT (block.stepFx.internalMidiSourceBlock, processor->getNumBlocks());

                // Blocks the loader made take an output channel of their own and, now and then, a source.
                if (block.stepFx.midiOutChannel == 1 && i > 0)
                {
                    // Channel 1 marks a block not set up yet. Index 4 gives 1 + 4 % 4 = 1 again,
                    // so such a block is looked at once more on the next step.
                    block.stepFx.midiOutChannel = 1 + i % 4;

                    // About one in three gets a source, drawn from the blocks before it, so a new
                    // link does not point at its own block. The check for i > 0 keeps the limit of
                    // nextInt positive.
                    if (random.nextInt (3) == 0)
                        feed (*processor, i, random.nextInt (i));
                }
            }

            run (keys.nextBlock (random, blockSize));
            // Now and then the message thread comes late: what the engines passed on still
            // waits when the loader next changes the list.
            run (keys.nextBlock (random, blockSize), random.nextInt (3) != 0);
        }

        run (keys.releaseAll());

        // Eight blocks without input, about 85 ms, let the patterns wind down after the keys are
        // released.
        for (int i = 0; i < 8; ++i)
            run ({});

        // Every pattern stops with the keys, before anything stops them for good.
        for (int i = 0; i < processor->getNumBlocks(); ++i)
            blockOf (*processor, i).forEachEngine ([&] (PlaybackEngine& engine) {
                EXPECT_FALSE (engine.isPlaying()) << "seed " << seed << ", block " << i;
            });

        processor->resetNoteState();

        for (int i = 0; i < 4; ++i)
            run ({});

        EXPECT_EQ (notes.sounding(), 0) << "seed " << seed;
        // A run without notes would balance too, so at least one note-on must have been seen.
        EXPECT_GT (notes.noteOnsSeen(), 0) << "seed " << seed;

        // Stops at the first failing seed, so its messages are not buried under those of later
        // ones.
        if (::testing::Test::HasFailure())
            break;
    }
}
