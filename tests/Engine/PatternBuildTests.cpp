/*
 * Compiles a pattern block into a CompiledPattern and then checks what a playback engine takes
 * over from settings or from such a pattern. Building settles the lane, step list, settings layer,
 * note, clock and output channel, asking optional callbacks for matrix choices. It also writes to
 * the block: the first build can fill the per-lane sequence layers, after which edits of the main
 * settings mostly no longer show. The order of edits and builds within a test therefore matters.
 * The engine tests read the stored configuration through a probe.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/PatternBuild.h"
#include "Engine/PlaybackEngine.h"

namespace
{
    constexpr int randomSource = 3;
    constexpr int patternBankDestination = 3;

    struct PatternBuildFixture : ::testing::Test
    {
        // Tests that look at compiled steps first assert that there are some, since a loop over an
        // empty list would check nothing.
        PatternBuildFixture()
        {
            IntervalInputRow row;
            row.semitones = 2;
            block.intervalInput.rows = { row, row, row };
        }

        // The pattern is new each time, but the block is the fixture's own and keeps what a build
        // changes in it. The 4 is the block index, which the modulation callback gets to see.
        CompiledPattern build (const PatternBuildRequest& request = {})
        {
            CompiledPattern out;
            buildPattern (out, block, 4, request, callbacks);
            return out;
        }

        // A note of -1 means no trigger note, so the block's own live note stays in force.
        static PatternBuildRequest laneRequest (int lane, int note = -1)
        {
            PatternBuildRequest request;
            request.lane = lane;
            request.note = note;
            return request;
        }

        PatternBlockState block;
        // Empty by default, and the builder has to manage without them; a test sets only those it
        // wants to observe.
        PatternBuildCallbacks callbacks;
    };
}

TEST_F (PatternBuildFixture, AVoidPatternCompilesToNothingWithoutAskingTheServices)
{
    block.patternType = patternTypeVoid;
    bool called = false;
    // The callbacks outlive this test body's locals but are called only inside build, so capturing
    // by reference is sound here.
    callbacks.choosePatternBank = [&] (int lane, int) { called = true; return lane; };
    callbacks.modulateIntervalEntries = [&] (std::vector<IntervalEntry>&, int, int, int, int) { called = true; };

    const auto out = build();

    EXPECT_TRUE (out.steps.compiledSteps.empty());
    EXPECT_EQ (out.bankIndex, 0);
    // -1 says that no matrix row chose the bank, as distinct from a choice of bank 0.
    EXPECT_EQ (out.matrixBankIndex, -1);
    EXPECT_FALSE (called);
}

TEST_F (PatternBuildFixture, TheLaneComesFromTheRequestTheLiveBankOrTheMatrix)
{
    block.stepFx.liveBank = 2;
    EXPECT_EQ (build().bankIndex, 2);
    EXPECT_EQ (build().matrixBankIndex, -1);
    // A requested lane goes before the live bank, and 9 is held to the last lane, 3. The
    // callback's 7 below is limited in the same way.
    EXPECT_EQ (build (laneRequest (9)).bankIndex, 3);

    callbacks.choosePatternBank = [] (int, int) { return 7; };
    EXPECT_EQ (build().bankIndex, 3);

    // A prime bank decides the step lists; the output channel still follows the lane.
    block.stepFx.primeBank = 1;
    block.stepFx.banks[1].PatternEntries.resize (5);
    block.stepFx.banks[1].separateMidiOutput = true;
    block.stepFx.banks[1].midiOutChannel = 9;
    block.stepFx.banks[0].separateMidiOutput = true;
    block.stepFx.banks[0].midiOutChannel = 4;
    // The callback still answers 7, but the requested lane 0 wins over it. The five steps come
    // from prime bank 1, whereas channel 4 is lane 0's and not bank 1's 9.
    const auto out = build (laneRequest (0));
    EXPECT_EQ (out.bankIndex, 1);
    EXPECT_EQ (out.stepCount, 5);
    ASSERT_FALSE (out.steps.compiledSteps.empty());
    EXPECT_EQ (out.steps.compiledSteps.front().outputChannel, 4);
}

// The callback answers 2 throughout, so each change in the reported bank comes from the row's
// state, the input handling or the callback's absence. The row is a reference into the block,
// which lets later edits reach the next build.
TEST_F (PatternBuildFixture, OnlyAnEffectivePatternBankRowReportsTheMatrixChoice)
{
    callbacks.choosePatternBank = [] (int, int) { return 2; };
    auto& row = block.stepFx.patternMatrix[3];
    row.sourceId = randomSource;
    row.destinationId = patternBankDestination;
    row.enabled = false;
    EXPECT_EQ (build().matrixBankIndex, -1);

    row.enabled = true;
    EXPECT_EQ (build().matrixBankIndex, 2);

    block.stepFx.midiInputHandling = 1;
    EXPECT_EQ (build().matrixBankIndex, -1);

    callbacks.choosePatternBank = nullptr;
    block.stepFx.midiInputHandling = 0;
    EXPECT_EQ (build().matrixBankIndex, -1);
}

TEST_F (PatternBuildFixture, StepCountAndBankModeFollowTheRequestAndTheBank)
{
    struct Case
    {
        int requested;
        int entries;
        int mode;
        bool force;
        int stepCount;
        int bankMode;
    };

    // A requested count above 0 wins; 0 and -1 both mean the bank's own number of entries, and an
    // empty bank still gives one step. Mode 0 is read as 1, and forcing turns mode 2 into 1.
    const Case cases[] = {
        { 0, 5, 1, false, 5, 1 },
        { -1, 0, 1, false, 1, 1 },
        { 3, 5, 0, false, 3, 1 },
        { -1, 2, 2, false, 2, 2 },
        { -1, 2, 2, true, 2, 1 },
    };

    for (const auto& c : cases)
    {
        block.stepFx.banks[0].PatternEntries.assign ((size_t) c.entries, IntervalEntry());
        block.stepFx.banks[0].mode = c.mode;
        PatternBuildRequest request;
        request.stepCount = c.requested;
        request.forceBankMode = c.force;

        const auto out = build (request);
        EXPECT_EQ (out.stepCount, c.stepCount);
        EXPECT_EQ (out.bankMode, c.bankMode);
    }
}

TEST_F (PatternBuildFixture, TheLanesLayerReplacesTheMainSettingsExceptThePermanentFields)
{
    block.seqSettings.clockSyncMode = 2;
    block.seqSettings.sustainState = 1;
    // This build is also what fills the layers from the main settings, so it has to run before the
    // edits below.
    EXPECT_EQ (build().settings.sustainState, 1);
    EXPECT_TRUE (block.stepFxBankSequenceLayersInitialised);

    // Later edits of the main settings no longer reach the layers.
    block.seqSettings.sustainState = 3;
    block.seqSettings.clockSyncMode = 1;
    block.seqSettings.voidOctaveShift = 2;
    // The layer and the main settings now disagree. The result of 2 shows that this field is taken
    // from the main settings, as clockSyncMode is, while the sustain state stays with the layer's
    // earlier copy.
    block.sequenceLayers[0].voidOctaveShift = -1;
    const auto out = build();
    EXPECT_EQ (out.settings.sustainState, 1);
    EXPECT_EQ (out.settings.clockSyncMode, 1);
    EXPECT_EQ (out.settings.voidOctaveShift, 2);

    PatternBuildRequest withoutLayers;
    withoutLayers.useSequenceLayers = false;
    EXPECT_EQ (build (withoutLayers).settings.sustainState, 3);
}

TEST_F (PatternBuildFixture, ATriggerNoteBecomesTheLiveAndReferenceNote)
{
    std::vector<int> notesSeen;
    // The checks inside run on every call. The build is expected to call this four times, each
    // time with the note already limited from 300 to 127.
    callbacks.modulateIntervalEntries = [&] (std::vector<IntervalEntry>&, int blockIndex, int note, int requested, int lane) {
        EXPECT_EQ (blockIndex, 4);
        EXPECT_EQ (requested, 1);
        EXPECT_EQ (lane, 1);
        notesSeen.push_back (note);
    };

    const auto out = build (laneRequest (1, 300));
    EXPECT_EQ (out.runtimeState.currentNote, 127);
    EXPECT_EQ (out.runtimeState.referenceNote, 127);
    EXPECT_EQ (notesSeen, (std::vector<int> { 127, 127, 127, 127 }));

    // With no note in the request, the callback has to see the block's stored live note.
    block.runtimeState.currentNote = 50;
    notesSeen.clear();
    build (laneRequest (1));
    EXPECT_EQ (notesSeen.front(), 50);
}

TEST_F (PatternBuildFixture, StepsWithoutALengthTakeTheClockBanksNoteValue)
{
    auto& clock = block.seqSettings.clkBanks[0];
    clock.clockResolutionValue = 4;
    clock.clockRhythmMode = 5;
    clock.clockSwingPercent = 3;
    // The layers are filled after the clock edits on purpose: the build reads lane 0's layer, so
    // later changes to the main clock bank would not arrive. That is also why the next clock edit
    // goes to the layer itself.
    block.initialiseSequenceLayers();

    auto out = build();
    ASSERT_FALSE (out.steps.compiledSteps.empty());

    for (const auto& step : out.steps.compiledSteps)
    {
        EXPECT_EQ (step.stepBeats, 0.5);
        EXPECT_EQ (step.swingType, 2);
        EXPECT_EQ (step.swingAmount, 10);
    }

    block.sequenceLayers[0].clkBanks[0].clockModeState = 1;   // lines per beat leave the steps alone
    out = build();

    for (const auto& step : out.steps.compiledSteps)
        EXPECT_EQ (step.stepBeats, 0.0);

    struct Case
    {
        int code;
        double beats;
    };

    // The codes checked from 1 to 7 fit four beats halved once per code: 3 gives 1 and 7 gives
    // 0.0625. Codes 8 to 10 are the longer values, and 14 gives the same 16 beats as 10.
    for (const auto& c : { Case { 0, 4.0 }, { 1, 4.0 }, { 3, 1.0 }, { 7, 0.0625 }, { 8, 8.0 }, { 9, 12.0 }, { 10, 16.0 }, { 14, 16.0 } })
        EXPECT_EQ (clockResolutionBeats (c.code), c.beats) << c.code;
}

TEST_F (PatternBuildFixture, EveryStepTakesThePatternsOutputChannel)
{
    struct Case
    {
        int channel;
        int expected;
    };

    // This is not a plain clamp: 17 and 18 pass unchanged, but 20 falls back to 16. A channel of 0
    // becomes 1.
    for (const auto& c : { Case { 17, 17 }, { 18, 18 }, { 0, 1 }, { 20, 16 }, { 5, 5 } })
    {
        block.stepFx.midiOutChannel = c.channel;
        const auto out = build();
        ASSERT_FALSE (out.steps.compiledSteps.empty());

        for (const auto& step : out.steps.compiledSteps)
            EXPECT_EQ (step.outputChannel, c.expected) << c.channel;
    }
}

// The copy brings over lane 0's steps, fold count and sequence layer, but leaves the lane's active
// flag and MIDI channels as they were. It returns true only when it copied, and marks the lane so
// that a second call does nothing.
TEST_F (PatternBuildFixture, AnUntouchedLaneStartsFromLaneZero)
{
    auto& first = block.stepFx.banks[0];
    first.PatternEntries.resize (3);
    first.patternFoldStepCount = 2;
    auto& lane = block.stepFx.banks[2];
    lane.patternBankActive = false;
    lane.separateMidiInput = true;
    lane.midiInOverrideChannel = 6;
    lane.separateMidiOutput = true;
    lane.midiOutChannel = 11;
    block.initialiseSequenceLayers();
    // Set after the layers were filled, when lanes 0 and 2 would otherwise hold the same value.
    // Only then does a 2 in lane 2's layer prove that it was copied.
    block.sequenceLayers[0].sustainState = 2;

    EXPECT_TRUE (copyLaneDefaults (block, 2));
    EXPECT_EQ (lane.PatternEntries.size(), 3u);
    EXPECT_EQ (lane.patternFoldStepCount, 2);
    EXPECT_FALSE (lane.patternBankActive);
    EXPECT_EQ (lane.midiInOverrideChannel, 6);
    EXPECT_EQ (lane.midiOutChannel, 11);
    EXPECT_TRUE (lane.patternBankInitialised);
    EXPECT_EQ (block.sequenceLayers[2].sustainState, 2);
    EXPECT_FALSE (copyLaneDefaults (block, 2));

    // A lane the user already shaped is only marked.
    auto& shaped = block.stepFx.banks[3];
    shaped.stackBankSlotCount = 2;
    // Index 7 is held to lane 3. The slot count of 2 makes that lane count as shaped, so its step
    // list stays empty although lane 0 has three steps.
    EXPECT_FALSE (copyLaneDefaults (block, 7));
    EXPECT_TRUE (shaped.patternBankInitialised);
    EXPECT_TRUE (shaped.PatternEntries.empty());

    // Lane 0 is the source of the copy and cannot be its own target; a negative index is refused
    // too.
    EXPECT_FALSE (copyLaneDefaults (block, 0));
    EXPECT_FALSE (copyLaneDefaults (block, -1));
}

//==============================================================================
TEST (ApplySequenceSettings, SustainStatesMapToPlayModes)
{
    // States 3 and 4 swap places on the way to a play mode, so the number cannot simply be passed
    // through. Values outside the table, such as 9 and -1, give mode 0.
    for (const auto& [sustain, playMode] : { std::pair<int, int> { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 4, 3 }, { 9, 0 }, { -1, 0 } })
    {
        PlaybackEngine engine;
        SequenceSettings settings;
        settings.sustainState = sustain;
        engine.applySequenceSettings (settings, 1, nullptr, 1.0f);
        EXPECT_EQ (engine.getPlayMode(), playMode) << sustain;
    }
}

// With transpose off, the live note's interval to the fundamental selects the clock bank: note 48
// has pitch class 0, equal to the fundamental, so root clock bank 2 applies. Without a runtime
// state the global bank 0 is used.
TEST (ApplySequenceSettings, TheClockBankOfTheLiveNoteSetsTheTiming)
{
    PlaybackEngine engine;
    SequenceSettings settings;
    settings.midiTransposeActive = false;
    settings.globalClkBankIdx = 0;
    settings.rootClockBank = 2;
    settings.fundamentalPC = 0;
    auto& clock = settings.clkBanks[2];
    clock.clockModeState = 2;
    clock.clockFitValue = 9;
    clock.clockTotalSteps = 6;
    clock.clockReadValue = 0;
    settings.clkBanks[0].clockResolutionValue = 5;

    PatternRuntimeState runtime;
    runtime.currentNote = 48;   // pitch class of the fundamental: the root's clock bank
    engine.applySequenceSettings (settings, 5, &runtime, 1.0f);

    EXPECT_EQ (engine.getTriggerMode(), 0);
    // A requested multiplier of 5 is stored as 4.
    EXPECT_EQ (engine.getClockMultiplier(), 4);
    // The two mode numberings differ: clock mode 2 arrives as timing mode 1, and clock mode 1,
    // further down, as timing mode 2.
    EXPECT_EQ (PlaybackEngineProbe::config (engine).timingMode, 1);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).fitCount, 6);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).fitSpanBeats, 2.0);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).stepCount, 1);
    EXPECT_TRUE (PlaybackEngineProbe::config (engine).durationOverrideEnabled.load());

    // Without a live note the global clock bank counts: step mode with its note value.
    engine.applySequenceSettings (settings, 1, nullptr, 1.0f);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).timingMode, 0);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).noteValue, 5);
    EXPECT_FALSE (PlaybackEngineProbe::config (engine).durationOverrideEnabled.load());

    // clock refers to bank 2 inside settings, so the edits count for the next call. The read value
    // 3 becomes both the ratio count and the step count, and the beat unit gives the span of 4
    // beats.
    clock.clockModeState = 1;
    clock.clockReadValue = 3;
    clock.clockLpbBeatUnit = 1;
    engine.applySequenceSettings (settings, 1, &runtime, 1.0f);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).timingMode, 2);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).ratioCount, 3);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).ratioSpanBeats, 4.0);
    EXPECT_EQ (PlaybackEngineProbe::config (engine).stepCount, 3);
}

// A pattern's settings, overrides and step modulators are worked out away from the engine, so
// that an install under the audio lock only stores them: what the engine takes is the pattern's
// own, and a pattern without overrides or modulators clears those an earlier one left.
TEST (ApplySequenceSettings, AnEngineTakesAPatternPreparedAwayFromIt)
{
    CompiledPattern pattern;
    pattern.runtimeState.currentNote = 50;
    pattern.settings.sustainState = 1;
    // Only pairs 0 and 3 and modulator 9 are filled, so the checks below also show that each keeps
    // its own slot.
    pattern.scalarSnapshot.pairs[0] = { 4, 90 };
    pattern.scalarSnapshot.pairs[3] = { 8, 2 };
    auto& modulator = pattern.cadenceSnapshot.entries[9];
    modulator.sourceId = 3;
    modulator.sourceDetailId = 2;
    modulator.destinationId = 5;

    struct Case
    {
        int clockMode, timingMode, stepCount;
        double stepBeats;   // one step at multiplier 1, without swing
    };

    // Note value 5 (a sixteenth of a quarter), three lines per whole note, four steps fitted into 2 beats.
    for (const auto c : { Case { ClockMode::noteValue, StepTimingMode::noteValue, 1, 0.25 },
                          Case { ClockMode::linesPerBeat, StepTimingMode::ratio, 3, 4.0 / 3.0 },
                          Case { ClockMode::fit, StepTimingMode::fit, 3, 2.0 / 4.0 } })
    {
        // All clock banks get the same values, which makes it irrelevant which one the live note
        // 50 selects.
        for (auto& bank : pattern.settings.clkBanks)
        {
            bank.clockModeState = c.clockMode;
            bank.clockReadValue = c.stepCount == 1 ? 0 : c.stepCount;
            bank.clockResolutionValue = 5;
            bank.clockLpbBeatUnit = 1;
            bank.clockTotalSteps = 4;
            bank.clockFitValue = 4;
        }

        PlaybackEngine engine;
        // Starts from a mode that the pattern does not ask for, so loopOff can only have come from
        // taking the pattern.
        engine.setPlayMode (PlayMode::trigFree);
        engine.takePattern (PlaybackEngine::preparePattern (pattern, 3));
        // A reference to the engine's live configuration: it also shows what the second
        // takePattern stores.
        const auto& config = PlaybackEngineProbe::config (engine);

        EXPECT_EQ (engine.getPlayMode(), PlayMode::loopOff) << c.clockMode;
        EXPECT_EQ (engine.getClockMultiplier(), 2) << c.clockMode;
        EXPECT_EQ (config.timingMode.load(), c.timingMode) << c.clockMode;
        EXPECT_EQ (config.stepCount.load(), c.stepCount) << c.clockMode;
        EXPECT_FLOAT_EQ (config.gate.load(), 1.0f);
        // The requested multiplier 3 is stored as 2, which halves each step: a ratio of three
        // steps over 4 beats gives 4/3, then 2/3 of a beat.
        EXPECT_DOUBLE_EQ (engine.getStepDurationBeats (-1, 0), c.stepBeats / 2) << c.clockMode;

        const auto overrides = PlaybackEngine::unpackMatrixOverrides (config.matrixOverrides.load());
        EXPECT_EQ (overrides[0].destinationId, 4);
        EXPECT_EQ (overrides[0].value, 90);
        EXPECT_EQ (overrides[3].destinationId, 8);
        EXPECT_EQ (overrides[3].value, 2);

        // A stored value of 0 marks an empty modulator slot, so only slot 9 may differ from it.
        for (int i = 0; i < PlaybackEngine::numStepModulators; ++i)
            EXPECT_EQ (PlaybackEngineProbe::stepModulators (engine)[(size_t) i].load() != 0, i == 9) << i;

        EXPECT_FALSE (engine.stepModulatorsIdle());

        // An empty pattern has to overwrite what the first one left, not just skip it. Its default
        // sustain state also brings the play mode to loopOn.
        engine.takePattern (PlaybackEngine::preparePattern (CompiledPattern(), 1));
        EXPECT_EQ (config.matrixOverrides.load(), 0u);
        EXPECT_TRUE (engine.stepModulatorsIdle());
        EXPECT_EQ (engine.getPlayMode(), PlayMode::loopOn);
    }
}
