#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Processor/VeltoAudioProcessor.h"
#include "support/HeapBytes.h"
#include "support/RunMode.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <thread>
#include <set>

namespace
{
    struct ProcessorBlocks : ::testing::Test
    {
        ProcessorBlocks()
        {
            processor.prepareToPlay (48000.0, 512);
        }

        PatternBlock& block (int index)
        {
            auto* b = processor.getBlock (index);
            EXPECT_NE (b, nullptr);
            return *b;
        }

        void feed (int index, int source)
        {
            block (index).stepFx.midiInChannel = 1000;
            block (index).stepFx.internalMidiSourceBlock = source;
            block (index).internalMidiSourceBlock = source;
        }

        void giveSteps (int index)
        {
            IntervalInputRow row;
            row.semitones = 2;
            block (index).intervalInput.rows = { row, row };
        }

        VeltoAudioProcessor processor;
    };
}

TEST_F (ProcessorBlocks, NewBlocksAreNamedAndLaidOutInOrder)
{
    ASSERT_EQ (processor.getNumBlocks(), 1);
    EXPECT_EQ (block (0).blockName, "Init");
    EXPECT_EQ (block (0).noteMin, 21);
    EXPECT_EQ (block (0).noteMax, 108);

    EXPECT_EQ (processor.addBlock (40, 50), 1);
    EXPECT_EQ (processor.addBlock (30, 35), 2);

    EXPECT_EQ (block (2).patchName, "New Pattern 3");
    EXPECT_EQ (block (2).blockName, "New Pattern 3");
    EXPECT_EQ (block (2).laneIndex, 2);
    EXPECT_EQ (block (2).noteMin, 30);
    EXPECT_TRUE (block (2).active);
    EXPECT_TRUE (block (2).primaryEngine->isHostDriven());
    EXPECT_EQ (block (2).intervalInput.rows.size(), 1u);
    EXPECT_EQ (block (2).intervalInput.rows[0].semitones, 1);

    std::set<juce::int64> ids;

    for (int i = 0; i < processor.getNumBlocks(); ++i)
        ids.insert (block (i).blockId);

    EXPECT_EQ (ids.size(), 3u);
    EXPECT_EQ (ids.count (0), 0u);

    // Another processor in the same process never repeats an id.
    VeltoAudioProcessor other;
    EXPECT_EQ (ids.count (other.getBlock (0)->blockId), 0u);
}

TEST_F (ProcessorBlocks, ADefaultBlockAddedAfterPreparationPlaysOnTheHostsTimeline)
{
    processor.removeBlock (0);
    processor.addDefaultBlock();

    ASSERT_EQ (processor.getNumBlocks(), 1);
    EXPECT_TRUE (block (0).primaryEngine->isHostDriven());
    EXPECT_FALSE (block (0).hasBankEngines());

    // Bank engines it gets once it uses banks play the same way.
    block (0).stepFx.midiInputHandling = 1;
    processor.provideBankEngines();
    ASSERT_TRUE (block (0).hasBankEngines());
    EXPECT_EQ (block (0).bankEngines[3]->getSampleRate(), 48000.0);
    EXPECT_TRUE (block (0).bankEngines[3]->isHostDriven());
    block (0).stepFx.midiInputHandling = 0;
    EXPECT_EQ (block (0).noteMin, 21);
    EXPECT_EQ (block (0).noteMax, 108);
    EXPECT_TRUE (block (0).blockName.isEmpty());

    // Before the host prepares the processor nothing is known yet.
    VeltoAudioProcessor fresh;
    EXPECT_FALSE (fresh.getBlock (0)->primaryEngine->isHostDriven());
}

TEST_F (ProcessorBlocks, EveryEngineFollowsItsBlocksClockSyncModeFromTheNextAudioBlock)
{
    processor.addBlock (40, 50);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto render = [&] { midi.clear(); processor.processBlock (buffer, midi); };
    const auto expectModes = [&] (int first, int second, const char* when) {
        const int wanted[] = { first, second };

        for (int b = 0; b < 2; ++b)
            block (b).forEachEngine ([&] (PlaybackEngine& engine) {
                EXPECT_EQ (PlaybackEngineProbe::config (engine).clockSyncMode, wanted[b]) << when << ", block " << b;
            });
    };

    render();
    expectModes (0, 0, "at first");

    // A mode committed to one block reaches its engines, and only its.
    block (1).seqSettings.clockSyncMode = 2;
    processor.publishBlockRecords();   // publishes what the audio thread reads of the records
    render();
    render();
    expectModes (0, 2, "after a commit");

    // An engine set apart from its block's mode is put back.
    block (0).primaryEngine->setClockSyncMode (1);
    render();
    expectModes (0, 2, "after an engine strayed");

    // Engines made later from records not yet committed play in the committed mode.
    block (1).seqSettings.clockSyncMode = 0;
    block (1).stepFx.midiInputHandling = 1;
    processor.provideBankEngines();
    ASSERT_TRUE (block (1).hasBankEngines());
    render();
    expectModes (0, 2, "after bank engines were made");
}

TEST_F (ProcessorBlocks, TheAudioBlockAfterAnyChangeOfTheBlocksRendersExactlyTheirEngines)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto render = [&] { midi.clear(); processor.processBlock (buffer, midi); };

    // An engine that renders a block moves its scheduler's end on; one left out keeps it.
    const auto endOf = [] (PlaybackEngine& engine) { return PlaybackEngineProbe::scheduler (engine).lastBlockEnd; };
    const auto expectRendered = [&] (const char* when, std::vector<PlaybackEngine*> leftOut = {}) {
        std::vector<std::pair<PlaybackEngine*, double>> before;

        for (int b = 0; b < processor.getNumBlocks(); ++b)
            block (b).forEachEngine ([&] (PlaybackEngine& engine) { before.emplace_back (&engine, endOf (engine)); });

        std::vector<double> leftOutBefore;

        for (auto* engine : leftOut)
            leftOutBefore.push_back (endOf (*engine));

        render();

        for (const auto& [engine, end] : before)
            EXPECT_NE (endOf (*engine), end) << when << ": an engine of the blocks did not render";

        for (size_t i = 0; i < leftOut.size(); ++i)
            EXPECT_EQ (endOf (*leftOut[i]), leftOutBefore[i]) << when << ": an engine no block holds rendered";
    };

    render();
    expectRendered ("at first");

    processor.addBlock (40, 50);
    expectRendered ("after a block was added");

    // One block out and another in: as many blocks as before, in the same list.
    auto* removedEngine = block (0).primaryEngine.get();
    processor.addBlock (60, 70);
    processor.removeBlock (0);
    expectRendered ("after a block was swapped for another", { removedEngine });

    block (1).stepFx.midiInputHandling = 1;
    processor.provideBankEngines();
    ASSERT_TRUE (block (1).hasBankEngines());
    expectRendered ("after bank engines were made");

    // A restore makes the blocks anew (under the sanitizers, an engine it freed and still
    // rendered would be read after its end).
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_EQ (processor.getNumBlocks(), 2);
    expectRendered ("after a state was restored");
}

TEST_F (ProcessorBlocks, RemovingABlockKeepsItAndRepointsTheLinksBehindIt)
{
    processor.addBlock (21, 108);   // B
    processor.addBlock (21, 108);   // C, fed by B
    processor.addBlock (21, 108);   // D, fed by C, bank 2 fed by B
    feed (2, 1);
    feed (3, 2);
    auto& bank = block (3).stepFx.banks[2];
    bank.separateMidiInput = true;
    bank.midiInOverrideChannel = 1000;
    bank.internalMidiSourceBlock = 1;

    const auto idB = block (1).blockId, idC = block (2).blockId, idD = block (3).blockId;
    processor.removeBlock (1);

    ASSERT_EQ (processor.getNumBlocks(), 3);
    EXPECT_EQ (block (1).blockId, idC);
    EXPECT_EQ (block (1).stepFx.internalMidiSourceBlock, -1);
    EXPECT_EQ (block (1).internalMidiSourceBlock, -1);
    EXPECT_EQ (block (1).stepFx.midiInChannel, 1000);
    EXPECT_EQ (block (2).stepFx.internalMidiSourceBlock, 1);
    EXPECT_EQ (block (2).stepFx.banks[2].internalMidiSourceBlock, -1);

    EXPECT_EQ (processor.removedPatternLinks().at (idC), idB);
    EXPECT_EQ (processor.removedBankLinks().at ({ idD, 2 }), idB);
    ASSERT_EQ (processor.removedBlocks().count (idB), 1u);
    EXPECT_NE (processor.removedBlocks().at (idB)->primaryEngine, nullptr);

    processor.removeBlock (7);
    EXPECT_EQ (processor.getNumBlocks(), 3);
}

TEST_F (ProcessorBlocks, TheFocusStaysOnItsBlockWhenAnotherIsRemoved)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    processor.setFocusedBlock (2);
    const auto focusedId = block (2).blockId;

    processor.removeBlock (0);
    EXPECT_EQ (processor.getFocusedBlock(), 1);
    EXPECT_EQ (block (processor.getFocusedBlock()).blockId, focusedId);

    processor.setBlockPatchIdentity (1, "Kept", "u-1");
    EXPECT_EQ (block (1).blockName, "Kept");
    EXPECT_EQ (processor.getPatternName(), "Kept");

    // Removing the focused last block hands the focus to the new last one,
    // and a capture then names that block after its own pattern.
    block (0).patchName = "First";
    block (0).patchUuid = "u-0";
    processor.removeBlock (1);
    EXPECT_EQ (processor.getFocusedBlock(), 0);
    EXPECT_EQ (processor.getPatternName(), "First");
    EXPECT_EQ (processor.getPatternUuid(), "u-0");

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    ASSERT_EQ (snapshot->blocks.size(), 1u);
    EXPECT_EQ (snapshot->blocks[0].patchName, "First");
    EXPECT_EQ (snapshot->blocks[0].patchUuid, "u-0");

    processor.removeBlock (0);
    EXPECT_EQ (processor.getFocusedBlock(), 0);
    EXPECT_FALSE (processor.areBlocksInUse());
}

TEST_F (ProcessorBlocks, PatchIdentityNamesOnlyUnnamedOrFocusedBlocks)
{
    processor.addBlock (21, 108);
    processor.setBlockPatchIdentity (1, "Other", "u-2");

    EXPECT_EQ (block (1).patchName, "Other");
    EXPECT_EQ (block (1).patchUuid, "u-2");
    EXPECT_EQ (block (1).blockName, "New Pattern 2");
    EXPECT_EQ (processor.getPatternName(), "Init");

    block (1).blockName = {};
    processor.setBlockPatchIdentity (1, "Named", "u-3");
    EXPECT_EQ (block (1).blockName, "Named");
}

TEST_F (ProcessorBlocks, PlainSettersStoreWhatTheyAreGiven)
{
    processor.setBlockNoteRange (0, 90, 30);
    EXPECT_EQ (block (0).noteMin, 90);
    EXPECT_EQ (block (0).noteMax, 30);

    for (const auto& [bpm, stored] : { std::pair<int, double> { 0, 1.0 }, { 1500, 999.0 }, { 133, 133.0 } })
    {
        processor.setTempo (bpm);
        EXPECT_EQ (processor.getTempo(), stored);
    }

    // Every engine of every block follows (within the engine's own range), and bank engines
    // made later start at it.
    EXPECT_EQ (block (0).primaryEngine->getTempo(), 133);
    block (0).stepFx.midiInputHandling = 1;
    processor.provideBankEngines();
    ASSERT_TRUE (block (0).hasBankEngines());
    EXPECT_EQ (block (0).bankEngines[3]->getTempo(), 133);
    processor.setTempo (120);
    EXPECT_EQ (block (0).bankEngines[3]->getTempo(), 120);
    block (0).stepFx.midiInputHandling = 0;

    processor.setBlockUserComment (0, "a #tag");
    EXPECT_EQ (processor.getBlockUserComment (0), "a #tag");
    EXPECT_TRUE (processor.getBlockUserComment (5).isEmpty());
    EXPECT_FALSE (processor.isValidBlockIndex (1));
    EXPECT_TRUE (processor.isValidBlockIndex (0));
}

TEST_F (ProcessorBlocks, ResettingABlockKeepsItsIdentity)
{
    auto& b = block (0);
    const auto id = b.blockId;
    b.stepFx.midiInChannel = 5;
    b.stepFx.banks[1].PatternEntries.resize (4);
    b.seqSettings.sustainState = 2;
    b.runtimeState.currentNote = 70;
    b.intervalInput.rows.resize (5);
    b.noteMin = 40;

    processor.resetBlockContent (0);

    EXPECT_EQ (b.blockId, id);
    EXPECT_EQ (b.noteMin, 40);
    EXPECT_EQ (b.blockName, "Init");
    EXPECT_EQ (b.stepFx.midiInChannel, 0);
    EXPECT_TRUE (b.stepFx.banks[1].PatternEntries.empty());
    EXPECT_EQ (b.seqSettings.sustainState, 0);
    EXPECT_EQ (b.runtimeState.currentNote, -1);
    EXPECT_EQ (b.intervalInput.rows.size(), 1u);
    EXPECT_TRUE (b.stepFxBankSequenceLayersInitialised);
}

TEST_F (ProcessorBlocks, StoppingABlockReportsOnlyTriggeredEngines)
{
    std::vector<int> latched;
    processor.onBankLatchChanged = [&] (int b) { latched.push_back (b); };

    processor.stopBlock (0);
    EXPECT_TRUE (latched.empty());

    block (0).stepFx.banks[1].separateMidiInput = true;
    processor.provideBankEngines();
    ASSERT_TRUE (block (0).hasBankEngines());
    block (0).bankEngines[1]->setPlayMode (2);
    processor.stopBlock (0);
    EXPECT_EQ (latched, (std::vector<int> { 0 }));
}

//==============================================================================
TEST (BlockMemory, ABlockTakesRoomOnlyForTheEnginesThatPlay)
{
    using velto::test::heapBytesInUse;

    if (! velto::test::heapBytesAreCounted())
        GTEST_SKIP() << "malloc does not report this heap";

    VeltoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    auto addedBytesPerBlock = [&] (auto&& grow) {
        const auto before = heapBytesInUse();
        grow();
        const auto after = heapBytesInUse();
        return after > before ? (after - before) / 63 : 0;
    };

    // The plug-in's blocks: one engine without sine voices, no bank engines yet.
    const auto perBlock = addedBytesPerBlock ([&] {
        while (processor.getNumBlocks() < 64)
            processor.addBlock (21, 108);
    });

    // Using banks gives a block four more engines of the same size, and nothing else.
    const auto perBankedBlock = addedBytesPerBlock ([&] {
        for (int i = 1; i < 64; ++i)
            processor.getBlock (i)->stepFx.midiInputHandling = 1;

        processor.provideBankEngines();
    });

    std::cout << "[ memory ] PlaybackEngine " << sizeof (PlaybackEngine) << " bytes, PatternBlock " << sizeof (PatternBlock)
              << "; per block " << perBlock << " bytes, " << perBankedBlock << " more once it uses banks" << std::endl;

    EXPECT_LT (perBlock, 300000u);   // 300 KB, in the units the goal gives
    EXPECT_GE (perBankedBlock, 4 * sizeof (PlaybackEngine));
    EXPECT_LT (perBankedBlock, 4 * sizeof (PlaybackEngine) + 32u * 1024u);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (processor.getBlock (i)->primaryEngine->getSineSynth(), nullptr);
        EXPECT_EQ (processor.getBlock (i)->hasBankEngines(), i > 0) << i;
    }
}

//==============================================================================
TEST (BlockIds, IncomingIdsAreCheckedBeforeTheyAreInstalled)
{
    std::set<juce::int64> taken;
    auto isTaken = [&] (juce::int64 id) { return taken.count (id) > 0; };
    auto install = [&] (juce::int64 requested) {
        const auto id = resolveIncomingBlockId (requested, isTaken);
        taken.insert (id);
        return id;
    };

    const auto fresh = install (0);
    EXPECT_GT (fresh, 0);

    const auto big = fresh + 1000;
    EXPECT_EQ (install (big), big);
    EXPECT_GT (takeNextBlockId(), big);

    // A duplicate and a negative id get fresh ids.
    for (auto requested : { big, juce::int64 { -5 } })
    {
        const auto id = install (requested);
        EXPECT_NE (id, requested);
        EXPECT_TRUE (isUsableBlockId (id));
    }

    // Ids at the top of the range are kept, so that whoever handed them over
    // finds the block again, but they do not push the counter there: fresh ids
    // stay positive, below the ceiling, and never meet them.
    const auto top = std::numeric_limits<juce::int64>::max();

    for (auto huge : { top, top - 1, maxBlockId + 1 })
        EXPECT_EQ (install (huge), huge);

    EXPECT_NE (install (top), top);
    EXPECT_EQ (taken.size(), 8u);

    const auto next = takeNextBlockId();
    EXPECT_GT (next, big);
    EXPECT_LT (next, maxBlockId);

    raiseBlockIdCounter (top - 1);
    const auto afterHuge = takeNextBlockId();
    EXPECT_EQ (afterHuge, next + 1);
    EXPECT_GT (takeNextBlockId(), afterHuge);
}

//==============================================================================
TEST_F (ProcessorBlocks, EngineStopsOnTheAudioThreadAreReleasedLater)
{
    processor.addBlock (0, 10);
    feed (1, 0);
    block (1).primaryEngine->handleTriggerNoteOn (5, 100);
    ASSERT_TRUE (block (1).primaryEngine->isPlaying());

    {
        const VeltoAudioProcessor::ScopedEngineRendering rendering (processor);
        block (0).primaryEngine->resetPlayback();
    }

    EXPECT_TRUE (block (1).primaryEngine->isPlaying());
    EXPECT_EQ (block (0).pendingStops.load(), 1);
    EXPECT_NE (processor.getRequestHub().pendingRequests.load() & VeltoAudioProcessor::RequestEngineStops, 0);

    processor.handleAsyncUpdate();
    EXPECT_FALSE (block (1).primaryEngine->isPlaying());
    EXPECT_EQ (block (0).pendingStops.load(), 0);

    // On the message thread the release runs at once.
    block (1).primaryEngine->handleTriggerNoteOn (5, 100);
    block (0).primaryEngine->resetPlayback();
    EXPECT_FALSE (block (1).primaryEngine->isPlaying());
}

TEST_F (ProcessorBlocks, AStopOnTheMessageThreadIsReleasedAtOnceWhileAnotherThreadRenders)
{
    // The rendering mark belongs to the thread that renders: a stop that the message thread
    // causes meanwhile is its own business and is released at once.
    processor.addBlock (0, 10);
    feed (1, 0);
    block (1).primaryEngine->handleTriggerNoteOn (5, 100);

    std::atomic<int> stage { 0 };

    std::thread audioThread ([&] {
        const VeltoAudioProcessor::ScopedEngineRendering rendering (processor);
        EXPECT_TRUE (processor.isRenderingOnThisThread());
        stage = 1;

        while (stage.load() != 2)
            std::this_thread::yield();
    });

    while (stage.load() != 1)
        std::this_thread::yield();

    EXPECT_FALSE (processor.isRenderingOnThisThread());
    block (0).primaryEngine->resetPlayback();
    stage = 2;
    audioThread.join();

    EXPECT_FALSE (block (1).primaryEngine->isPlaying());
    EXPECT_EQ (block (0).pendingStops.load(), 0);
    EXPECT_EQ (processor.getRequestHub().pendingRequests.load() & VeltoAudioProcessor::RequestEngineStops, 0);
}

TEST_F (ProcessorBlocks, BlocksRoutedToEachOtherThroughTheMatrixStopOnce)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    for (int i = 0; i < 3; ++i)
    {
        block (i).stepFx.midiInChannel = 17;
        block (i).primaryEngine->handleTriggerNoteOn (60, 100);
    }

    auto table = std::make_shared<MatrixMidiRouteTable>();
    table->targetMasks[0] = 0b010;
    table->targetMasks[1] = 0b001;
    processor.publishRouteTable (table);

    block (0).primaryEngine->resetPlayback();

    EXPECT_FALSE (block (1).primaryEngine->isPlaying());
    EXPECT_TRUE (block (2).primaryEngine->isPlaying());

    // A target that does not listen to the matrix is left alone.
    block (1).stepFx.midiInChannel = 0;
    block (1).primaryEngine->handleTriggerNoteOn (60, 100);
    block (0).primaryEngine->resetPlayback();
    EXPECT_TRUE (block (1).primaryEngine->isPlaying());
}

TEST_F (ProcessorBlocks, RouteTablesAreReleasedOnTheMessageThreadOnceNoAudioBlockCanReadThem)
{
    // A replaced table lives on while an audio block that may have read it renders, and is
    // released on the message thread afterwards, never by the audio thread.
    std::vector<std::thread::id> releasedOn;

    auto makeTable = [&releasedOn] (juce::uint64 mask) {
        auto* table = new MatrixMidiRouteTable();
        table->targetMasks[0] = mask;
        return std::shared_ptr<const MatrixMidiRouteTable> (table, [&releasedOn] (const MatrixMidiRouteTable* t) {
            releasedOn.push_back (std::this_thread::get_id());
            delete t;
        });
    };

    processor.publishRouteTable (makeTable (1));
    processor.publishRouteTable (makeTable (2));

    // No audio block was rendering: the table it replaced went at once.
    EXPECT_EQ (processor.getNumRetiredRouteTables(), 0);
    EXPECT_EQ (releasedOn.size(), 1u);

    std::atomic<int> stage { 0 };
    juce::uint64 seen = 0;

    std::thread audioThread ([&] {
        const VeltoAudioProcessor::ScopedEngineRendering rendering (processor);
        const auto* table = processor.getRouteTable();
        stage = 1;

        while (stage.load() != 2)
            std::this_thread::yield();

        seen = table->getTargetMask (0);   // still readable after the message thread moved on
    });

    while (stage.load() != 1)
        std::this_thread::yield();

    processor.publishRouteTable (makeTable (4));
    processor.handleAsyncUpdate();
    EXPECT_EQ (processor.getNumRetiredRouteTables(), 1);
    EXPECT_EQ (processor.getRouteTable()->getTargetMask (0), 4u);

    stage = 2;
    audioThread.join();
    EXPECT_EQ (seen, 2u);

    // Once the block has ended, the next update lets the table go.
    processor.handleAsyncUpdate();
    EXPECT_EQ (processor.getNumRetiredRouteTables(), 0);
    EXPECT_EQ (releasedOn.size(), 2u);

    processor.publishRouteTable (std::make_shared<const MatrixMidiRouteTable>());
    ASSERT_EQ (releasedOn.size(), 3u);

    for (const auto& thread : releasedOn)
        EXPECT_EQ (thread, std::this_thread::get_id());
}

TEST_F (ProcessorBlocks, AStateRestoredOnTheHostsThreadCallsTheEditorOnlyOnTheMessageThread)
{
    processor.addBlock (21, 108);
    processor.receiveNoteOn (60, 100, 1);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    std::atomic<int> offThread { 0 };
    int latched = 0, compiled = 0, replaced = 0;
    auto onMessageThread = [&] { if (! juce::MessageManager::getInstance()->isThisTheMessageThread()) ++offThread; return 1; };
    processor.onBankLatchChanged = [&] (int) { latched += onMessageThread(); };
    processor.onPatternCompiled = [&] (int, const CompiledPattern&) { compiled += onMessageThread(); };
    processor.onBlockNoteReceived = [&] (int, int) { onMessageThread(); };
    processor.onInputNoteChanged = [&] (bool, int, int) { onMessageThread(); };
    processor.onStateReplaced = [&] { replaced += onMessageThread(); };

    std::thread host ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();

    EXPECT_EQ (offThread.load(), 0);
    EXPECT_EQ (processor.getNumBlocks(), 2);
    EXPECT_FALSE (block (0).primaryEngine->isPlaying());

    // The editor learns of the new state on the message thread, when the
    // request poll serves what the host's thread asked for.
    processor.handleAsyncUpdate();
    EXPECT_EQ (replaced, 1);

    // What the restore reported was handed over above; a change made on the
    // message thread reaches the editor at once.
    const auto latchedBefore = latched;
    processor.stopBlockNotes (1);
    EXPECT_EQ (latched, latchedBefore + 1);
    EXPECT_EQ (offThread.load(), 0);
}

TEST_F (ProcessorBlocks, BlocksAStateRestoredOnTheHostsThreadDropsLastUntilTheWindowHearsOfIt)
{
    // One block saved; then three, the window showing the last.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    ASSERT_EQ (processor.getNumBlocks(), 3);
    const auto* shown = processor.getBlock (2);
    const auto shownId = shown->blockId;

    juce::int64 idWhenTold = 0;
    processor.onStateReplaced = [&] { idWhenTold = shown->blockId; };

    std::thread host ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();
    ASSERT_EQ (processor.getNumBlocks(), 1);

    // Until the message thread tells the window, what it shows is still there to read
    // (a freed block here is what the address sanitizer reports).
    EXPECT_EQ (shown->blockId, shownId);

    processor.handleAsyncUpdate();
    EXPECT_EQ (idWhenTold, shownId) << "the window is told before the dropped block goes";
}

//==============================================================================
TEST_F (ProcessorBlocks, NotesFromTheEditorReachTheBlocksAndTheHooks)
{
    std::vector<std::tuple<bool, int, int>> inputNotes;
    std::vector<std::pair<int, int>> received;
    int compiledCount = 0;
    processor.onInputNoteChanged = [&] (bool on, int note, int channel) { inputNotes.emplace_back (on, note, channel); };
    processor.onBlockNoteReceived = [&] (int b, int note) { received.emplace_back (b, note); };
    processor.onPatternCompiled = [&] (int, const CompiledPattern&) { ++compiledCount; };

    processor.receiveNoteOn (60, 100, 0);
    EXPECT_TRUE (block (0).primaryEngine->isPlaying());
    EXPECT_EQ (compiledCount, 1) << "the engine's two reports of one trigger reach the window once";
    EXPECT_EQ (received, (std::vector<std::pair<int, int>> { { 0, 60 } }));

    processor.receiveNoteOff (60, 0);
    EXPECT_FALSE (block (0).primaryEngine->isPlaying());
    EXPECT_EQ (inputNotes, (std::vector<std::tuple<bool, int, int>> { { true, 60, 0 }, { false, 60, 0 } }));
}

TEST_F (ProcessorBlocks, PanicAsksTheHostForSilenceOnlyInThePlugIn)
{
    processor.receiveNoteOn (60, 100, 1);
    processor.panic();
    EXPECT_FALSE (block (0).primaryEngine->isPlaying());
    EXPECT_TRUE (processor.isPanicRequested());

    {
        const velto::test::ScopedStandaloneMode standalone;
        VeltoAudioProcessor standaloneProcessor;
        standaloneProcessor.panic();
        EXPECT_FALSE (standaloneProcessor.isPanicRequested());
    }

    VeltoAudioProcessor other;
    other.prepareToPlay (48000.0, 512);
    other.receiveNoteOn (60, 100, 1);
    other.resetNoteState();
    EXPECT_FALSE (other.getBlock (0)->primaryEngine->isPlaying());
    EXPECT_FALSE (other.isPanicRequested());
}

TEST_F (ProcessorBlocks, AVoidBlockReleasesTheNoteItPlayed)
{
    auto& b = block (0);
    b.patternType = patternTypeVoid;
    b.seqSettings.voidOctaveShift = 1;
    b.seqSettings.voidSemitoneShift = 12;   // at most 7
    int voidHook = 0;
    processor.onVoidPatternNote = [&] (int) { ++voidHook; };

    processor.receiveNoteOn (60, 100, 1);
    ASSERT_EQ (b.voidNoteQueues[60].size(), 1u);
    EXPECT_EQ (b.voidNoteQueues[60].front().note, 79);

    b.seqSettings.voidOctaveShift = -2;
    processor.receiveNoteOff (60, 1);
    EXPECT_TRUE (b.voidNoteQueues[60].empty());
    EXPECT_EQ (voidHook, 2);
}

// A controller that a Void block passes on leaves on the sample it arrived at, whatever the
// block size and whether the host renders offline or in real time.
TEST_F (ProcessorBlocks, AForwardedControllerLeavesOnTheSampleItArrivedAt)
{
    auto& b = block (0);
    b.patternType = patternTypeVoid;
    b.stepFx.midiOutChannel = 3;
    processor.rebuildRoutingAndPublish();

    constexpr juce::int64 arrival = 2822;

    for (const auto offline : { true, false })
    {
        for (const auto size : { 64, 512, 1000, 2048 })
        {
            processor.setNonRealtime (offline);
            processor.prepareToPlay (48000.0, size);
            juce::AudioBuffer<float> audio (2, size);
            std::vector<juce::int64> forwarded;

            for (juce::int64 start = 0; start < 3 * 2048; start += size)
            {
                juce::MidiBuffer midi;

                if (arrival >= start && arrival < start + size)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 82), (int) (arrival - start));

                processor.processBlock (audio, midi);

                for (const auto m : midi)
                    if (m.getMessage().isControllerOfType (1) && m.getMessage().getChannel() == 3)
                        forwarded.push_back (start + m.samplePosition);
            }

            EXPECT_EQ (forwarded, std::vector<juce::int64> { arrival }) << (offline ? "offline, " : "real time, ") << size;
        }
    }
}

// The audio thread takes its lock with a try first; when another thread holds it, it times
// the wait. A free lock counts the block and no wait.
TEST_F (ProcessorBlocks, TheAudioThreadTimesItsWaitForTheLockThatAnotherThreadHolds)
{
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    auto& waits = processor.getAudioLockWaits();
    waits.take();

    processor.processBlock (audio, midi);
    auto figures = waits.take();
    EXPECT_EQ (figures.blocks, 1u);
    EXPECT_EQ (figures.waits, 0u);

    // The audio thread may come to the lock only after it was let go again: then it did not
    // wait, and the next round tries again.
    for (int round = 0; round < 20 && figures.waits == 0; ++round)
    {
        std::atomic<bool> started { false };
        processor.getLock().enter();
        const auto before = std::chrono::steady_clock::now();

        std::thread audioThread ([&] {
            juce::AudioBuffer<float> threadAudio (2, 512);
            juce::MidiBuffer threadMidi;
            started = true;
            processor.processBlock (threadAudio, threadMidi);
        });

        while (! started.load())
            std::this_thread::yield();

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        const auto heldFor = (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - before).count();
        processor.getLock().exit();
        audioThread.join();

        figures = waits.take();
        EXPECT_EQ (figures.blocks, 1u);

        if (figures.waits == 1)
        {
            EXPECT_GT (figures.longestNanoseconds, 0u);
            EXPECT_LE (figures.longestNanoseconds, heldFor + 50'000'000u) << "the wait ends when the lock is let go";
            EXPECT_EQ (figures.overLimit, figures.longestNanoseconds > AudioLockWaits::limitNanoseconds ? 1u : 0u);
        }
    }

    EXPECT_EQ (figures.waits, 1u);
}

// What the editor does in answer to a routed note may take long (it rebuilds its displays):
// the hooks that a note-on raises while the router holds the audio lock are called once it
// has let go, so that another thread (the audio thread) can take the lock meanwhile.
TEST_F (ProcessorBlocks, HooksOfANoteRoutedOnTheMessageThreadRunWhileAnotherThreadCanTakeTheAudioLock)
{
    processor.addBlock (21, 108);

    const auto lockIsFree = [this] {
        auto free = false;
        std::thread other ([&] {
            free = processor.getLock().tryEnter();

            if (free)
                processor.getLock().exit();
        });
        other.join();
        return free;
    };

    int compiled = 0, received = 0, underTheLock = 0;
    processor.onPatternCompiled = [&] (int, const CompiledPattern&) { ++compiled; underTheLock += lockIsFree() ? 0 : 1; };
    processor.onBlockNoteReceived = [&] (int, int) { ++received; underTheLock += lockIsFree() ? 0 : 1; };

    processor.receiveNoteOn (60, 100, 1);

    EXPECT_GT (compiled, 0);
    EXPECT_EQ (received, 2) << "both blocks took the note";
    EXPECT_EQ (underTheLock, 0);

    processor.receiveNoteOff (60, 1);
}
