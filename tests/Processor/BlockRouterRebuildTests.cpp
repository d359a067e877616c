#include "Processor/BlockRouterTestSupport.h"
#include "support/AllocationCounter.h"

using velto::test::AllocationCounter;
using velto::test::RouterFixture;

namespace
{
    struct Rebuilds : RouterFixture
    {
        /** A block whose engines run on their own timer, so that installed steps show at once. */
        PatternBlock& addTimerBlock()
        {
            auto& block = addBlock();
            block.forEachEngine ([] (PlaybackEngine& engine) { engine.setHostDriven (false); });
            IntervalInputRow row;
            row.semitones = 3;
            block.intervalInput.rows = { row };
            return block;
        }

        static std::vector<int> stepCounts (PatternBlock& block)
        {
            std::vector<int> counts;
            block.forEachEngine ([&] (PlaybackEngine& engine) { counts.push_back (engine.getNumSteps()); });
            return counts;
        }
    };
}

TEST_F (Rebuilds, EveryTriggerRebuildsThePatternForItsNote)
{
    auto& block = addTimerBlock();
    router.rewireEngineCallbacks();

    router.routeNoteOn (64, 100, 1);

    EXPECT_EQ (compiled, (std::vector<int> { 0, 0 }));
    EXPECT_GT (block.primaryEngine->getNumSteps(), 0);
    ASSERT_EQ (builds.getBuildRequests().count (block.blockId), 1u);
    EXPECT_EQ (builds.getBuildRequests().at (block.blockId).lane, -1);
    EXPECT_TRUE (builds.getBuildRequests().at (block.blockId).useSequenceLayers);

    // The callback of a block that has left the list finds nothing to rebuild.
    auto removed = std::move (blocks.front());
    blocks.clear();
    compiled.clear();
    removed->primaryEngine->handleTriggerNoteOn (60, 100);
    EXPECT_TRUE (compiled.empty());
}

TEST_F (Rebuilds, BuildsMadeAheadServeOnlyTheNoteTheyWereMadeFor)
{
    // Patterns built before a note is routed must be what the trigger would have built: a
    // build for another note, or one left over, never reaches an engine.
    auto& block = addTimerBlock();
    block.seqSettings.midiTransposeActive = true;
    auto& banked = addTimerBlock();
    useBanks (banked, { 0, 2 });
    router.rewireEngineCallbacks();

    std::vector<std::pair<int, int>> reported;   // (block, the pattern's fundamental)
    builds.onPatternCompiled = [&] (int index, const CompiledPattern& pattern) {
        reported.emplace_back (index, pattern.fundamentalPC);
    };

    struct Case
    {
        int preparedNote, playedNote;
    };

    for (const auto [prepared, played] : { Case { 60, 64 }, Case { 62, 62 }, Case { -1, 67 } })
    {
        SCOPED_TRACE (played);
        reported.clear();

        if (prepared >= 0)
            router.prepareNoteOnBuilds (prepared, 1);

        router.routeNoteOn (played, 100, 1);
        router.discardPreparedBuilds();

        // The block's own pattern is reported for both trigger callbacks, built for the note.
        EXPECT_EQ (reported, (std::vector<std::pair<int, int>> { { 0, played % 12 }, { 0, played % 12 } }));
        EXPECT_EQ (block.runtimeState.currentNote, played);
        EXPECT_GT (block.primaryEngine->getNumSteps(), 0);

        // The bank that took the note plays its bank pattern, whichever way it was built.
        const auto slot = banked.bankSlotByChannelNote[1][(size_t) played];
        ASSERT_TRUE (slot == 0 || slot == 2);
        EXPECT_GT (banked.bankEngines[(size_t) slot]->getNumSteps(), 0);

        router.routeNoteOff (played, 1);
    }
}

TEST_F (Rebuilds, ANoteOffEarlierInTheBatchFreesItsBankForTheNotesPreparedAfterIt)
{
    // Legato in bank mode: the next key goes down just after the last one came up, so the bank
    // the released note held is the one the new note takes, and its build is ready for it.
    auto& banked = addTimerBlock();
    useBanks (banked, { 0, 1, 2 });
    router.rewireEngineCallbacks();

    int buildsMade = 0;
    PatternBuildCallbacks counting;
    counting.modulateIntervalEntries = [&] (std::vector<IntervalEntry>&, int, int, int, int) { ++buildsMade; };
    builds.setBuildCallbacks (std::move (counting));

    router.routeNoteOn (60, 100, 1);
    ASSERT_EQ (banked.bankSlotByChannelNote[1][60], 0);

    router.prepareNoteOff (60, 1);
    router.prepareNoteOnBuilds (62, 1);
    const auto builtAhead = buildsMade;
    ASSERT_GT (builtAhead, 0);

    router.routeNoteOff (60, 1);
    router.routeNoteOn (62, 100, 1);
    router.discardPreparedBuilds();

    EXPECT_EQ (banked.bankSlotByChannelNote[1][62], 0);
    EXPECT_EQ (buildsMade, builtAhead) << "the note found its bank's build made ahead";
    EXPECT_GT (banked.bankEngines[0]->getNumSteps(), 0);
}

TEST_F (Rebuilds, AVoidBlockYieldsTheEmptyPatternWithoutReport)
{
    addVoidBlock();
    CompiledPattern out;
    out.bankIndex = 3;

    EXPECT_TRUE (builds.rebuildBlockPattern (0, false, PatternBuildService::defaultRequest(), &out, false));
    EXPECT_TRUE (out.steps.compiledSteps.empty());
    EXPECT_EQ (out.bankIndex, 0);
    EXPECT_TRUE (compiled.empty());
    EXPECT_TRUE (builds.getBuildRequests().empty());

    EXPECT_FALSE (builds.rebuildBlockPattern (4, false, PatternBuildService::defaultRequest(), &out, false));
    EXPECT_FALSE (builds.buildBlockPattern (0, out));
}

TEST_F (Rebuilds, BankEnginesShareThePatternOnlyWhileABankTakesTheMatrixInput)
{
    auto& block = addTimerBlock();
    useBanks (block, { 0, 1 });
    giveBankOwnInput (block, 1, 17);

    block.stepFx.banks[1].patternBankActive = false;
    builds.rebuildBlockPattern (0, true, PatternBuildService::defaultRequest(), nullptr, false);
    EXPECT_EQ (stepCounts (block)[1], 0);

    block.stepFx.banks[1].patternBankActive = true;
    builds.rebuildBlockPattern (0, true, PatternBuildService::defaultRequest(), nullptr, false);
    const auto counts = stepCounts (block);
    EXPECT_GT (counts[0], 0);

    for (size_t engine = 1; engine < counts.size(); ++engine)
        EXPECT_EQ (counts[engine], counts[0]) << engine;
}

TEST_F (Rebuilds, RefreshingKeepsOnlyTheRequestsOfListedBlocks)
{
    addTimerBlock();
    addTimerBlock();
    addVoidBlock();

    auto request = PatternBuildService::bankRequest (2, 64);
    builds.rebuildBlockPattern (1, true, request, nullptr, false);
    builds.rebuildBlockPattern (0, true, PatternBuildService::defaultRequest(), nullptr, false);
    const auto removedId = blocks[0]->blockId;
    blocks.erase (blocks.begin());

    compiled.clear();
    builds.refreshAllPatterns();

    EXPECT_EQ (builds.getBuildRequests().count (removedId), 0u);
    ASSERT_EQ (builds.getBuildRequests().size(), 1u);
    EXPECT_EQ (builds.getBuildRequests().at (blocks[0]->blockId).lane, 2);
    EXPECT_EQ (compiled, (std::vector<int> { 0 }));
    EXPECT_FALSE (blocks[0]->primaryEngine->isPlaying());
}

TEST_F (Rebuilds, BankBuildsClampTheirBankAndNote)
{
    auto& block = addTimerBlock();
    block.runtimeState.currentNote = 52;
    giveBankEngines (block);

    CompiledPattern out;
    EXPECT_TRUE (builds.buildBankPattern (0, 9, -5, out));
    EXPECT_EQ (out.bankIndex, 3);
    EXPECT_EQ (out.runtimeState.currentNote, 52);   // no note of its own

    EXPECT_TRUE (builds.rebuildBankPattern (0, 9, *block.bankEngines[3], -5, false, &out));
    EXPECT_EQ (out.runtimeState.currentNote, 0);
    EXPECT_TRUE (compiled.empty());

    // Applying to a stopped bank engine changes nothing.
    EXPECT_FALSE (builds.applyBankPattern (0, 1, out, true));
    EXPECT_TRUE (builds.applyBlockPattern (0, out, true));
    EXPECT_FALSE (block.primaryEngine->isApplyingPattern());
}

TEST_F (Rebuilds, SequenceSettingsReachEachEngineFromItsLayer)
{
    auto& block = addTimerBlock();
    block.initialiseSequenceLayers();
    giveBankEngines (block);

    for (int layer = 0; layer < 4; ++layer)
        block.sequenceLayers[(size_t) layer].sustainState = layer == 2 ? 1 : 0;

    auto playModes = [&block] {
        std::vector<int> modes;
        block.forEachEngine ([&] (PlaybackEngine& engine) { modes.push_back (engine.getPlayMode()); });
        return modes;
    };

    block.stepFx.primeBank = 2;
    builds.applySequenceSettingsToEngines (0);
    EXPECT_EQ (playModes(), (std::vector<int> { 1, 1, 1, 1, 1 }));

    block.stepFx.primeBank = -1;
    block.stepFx.liveBank = -3;
    builds.applySequenceSettingsToEngines (0);
    EXPECT_EQ (playModes(), (std::vector<int> { 0, 0, 0, 1, 0 }));

    // The main settings themselves stay as they were.
    EXPECT_EQ (block.seqSettings.sustainState, 0);
}

TEST_F (Rebuilds, ARefreshLeavesABankThatStoppedWhileItWasBuiltAsItWas)
{
    // A refresh builds without the engine lock, so the audio thread may stop a bank engine
    // between the build and the install: that engine must not take the build, as it would
    // not have been rebuilt had it stopped first.
    auto& block = addBlock();
    IntervalInputRow row;
    row.semitones = 2;
    block.intervalInput.rows = { row, row };
    useBanks (block, { 0, 2 });

    router.bankNoteOn (0, 60, 100, 1);
    router.bankNoteOn (0, 64, 100, 1);
    auto& stopping = *block.bankEngines[0];
    auto& playing = *block.bankEngines[2];
    ASSERT_TRUE (stopping.isPlaying() && playing.isPlaying());
    const auto countBefore = stopping.getInstalledStepCount();

    ASSERT_EQ (playing.getInstalledStepCount(), countBefore);
    block.intervalInput.rows = { row, row, row, row, row };   // a longer walk: more steps

    PatternBuildCallbacks callbacks;
    callbacks.getPatternScalarSnapshot = [&] (int, int requestedLane, int) {
        if (requestedLane == 0)
            stopping.resetPlayback();

        return PatternRuntimeScalarSnapshot();
    };
    builds.setBuildCallbacks (std::move (callbacks));

    builds.refreshAllPatterns();

    EXPECT_FALSE (stopping.isPlaying());
    EXPECT_EQ (stopping.getInstalledStepCount(), countBefore);
    EXPECT_GT (playing.getInstalledStepCount(), countBefore);
    EXPECT_GT (block.primaryEngine->getInstalledStepCount(), countBefore);
}

TEST_F (Rebuilds, PreparedInstallsGiveAnEngineWhatAnApplyGivesWithoutAllocating)
{
    // The modulation pass installs what it built under the audio lock: the install prepared
    // before it must leave an engine exactly as applying the pattern does, and allocate nothing.
    auto& applied = addBlock();
    auto& prepared = addBlock();

    for (auto* block : { &applied, &prepared })
    {
        IntervalInputRow row;
        row.semitones = 3;
        block->intervalInput.rows = { row, row };
        giveBankEngines (*block);
    }

    CompiledPattern pattern;
    ASSERT_TRUE (builds.buildBlockPattern (0, pattern));
    ASSERT_FALSE (pattern.steps.compiledSteps.empty());
    pattern.settings.sustainState = 1;
    pattern.settings.midiTransposeActive = ! pattern.settings.midiTransposeActive;

    for (auto& clock : pattern.settings.clkBanks)
    {
        clock.clockResolutionValue = 5;
        clock.clockRhythmMode = SwingType::swung;
        clock.clockSwingPercent = 70;
    }

    PatternBuildService::PatternInstall install;
    EXPECT_FALSE (builds.preparePatternInstall (5, pattern, install));
    ASSERT_TRUE (builds.preparePatternInstall (1, pattern, install));

    {
        AllocationCounter counter;
        EXPECT_TRUE (builds.applyBlockPattern (1, install, false));
        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_TRUE (builds.applyBlockPattern (0, pattern, false));

    const auto describe = [] (const PlaybackEngine& engine) {
        return std::vector<double> { (double) engine.getPlayMode(), (double) engine.getTriggerMode(),
                                     (double) engine.getClockMultiplier(), (double) engine.getInstalledStepCount(),
                                     engine.getStepLengthMs (0), engine.getStepLengthMs (1) };
    };

    EXPECT_EQ (describe (*prepared.primaryEngine), describe (*applied.primaryEngine));
    EXPECT_EQ (prepared.primaryEngine->getInstalledStepCount(), (int) pattern.steps.compiledSteps.size());
    EXPECT_TRUE (install.steps.compiledSteps.empty());   // the list the engine let go of
    EXPECT_FALSE (prepared.primaryEngine->isApplyingPattern());

    // A bank engine takes a prepared install only while it plays.
    EXPECT_FALSE (builds.applyBankPattern (1, 2, install, true));
}
