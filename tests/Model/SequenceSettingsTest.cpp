/*
 * Tests how a note is mapped to a clock lane, how sequence layers are copied to and from a block's
 * main settings, and how play modes are translated to saved codes. The layer tests share one idea:
 * settings split into permanent fields, which stay with the block when a layer is loaded, and
 * layer fields, which travel with the layer. Two helpers compare one group each, and
 * distinctSettings supplies values that make a wrong copy visible. A field added to the settings
 * belongs in one of the two helpers and in distinctSettings.
 */
#include <gtest/gtest.h>

#include "Model/PatternBlockState.h"
#include "Model/PlaybackModes.h"
#include "Model/SequenceSettings.h"

namespace
{
    // With midiTransposeActive off, laneForNote looks at the interval above fundamentalPC instead
    // of the pitch class of the note.
    SequenceSettings fixedMode (int fundamentalPC)
    {
        SequenceSettings settings;
        settings.midiTransposeActive = false;
        settings.fundamentalPC = fundamentalPC;
        return settings;
    }

    /** Settings whose every field differs from the defaults, so that copies show. */
    SequenceSettings distinctSettings (int seed)
    {
        // The seed tells several settings apart: seed 1 gives rangeOctaves 2 and seed 4 gives 5.
        // The remainder keeps fundamentalPC within 0 to 11 for seeds that are not negative.
        SequenceSettings s;
        s.fundamentalPC = seed % 12;
        s.midiTransposeActive = false;
        s.clockSyncMode = 2;
        s.voidOctaveShift = seed;
        s.voidSemitoneShift = -seed;
        s.voidShiftSemitoneMode = true;
        s.voidVelocityEnabled = false;
        s.rangeOctaves = seed + 1;
        s.savedStartOffsets[10] = seed + 2;
        s.dirBanks[3].stepValues[7] = -seed;
        s.clkBanks[2].clockCircles[31] = false;
        s.stkBanks[11].entries.push_back ({ seed, true });
        s.fixedKnobClkBanks[4] = 3;
        return s;
    }

    // These fields must survive loading a layer; the helper below covers the ones that are
    // replaced.
    void expectPermanentFieldsOf (const SequenceSettings& actual, const SequenceSettings& expected)
    {
        EXPECT_EQ (actual.clockSyncMode, expected.clockSyncMode);
        EXPECT_EQ (actual.voidOctaveShift, expected.voidOctaveShift);
        EXPECT_EQ (actual.voidSemitoneShift, expected.voidSemitoneShift);
        EXPECT_EQ (actual.voidShiftSemitoneMode, expected.voidShiftSemitoneMode);
        EXPECT_EQ (actual.voidVelocityEnabled, expected.voidVelocityEnabled);
    }

    // The banks are compared at the positions that distinctSettings changes, so the two functions
    // have to be edited together. A failing ASSERT_EQ leaves this helper only, and the calling
    // test carries on.
    void expectLayerFieldsOf (const SequenceSettings& actual, const SequenceSettings& expected)
    {
        EXPECT_EQ (actual.fundamentalPC, expected.fundamentalPC);
        EXPECT_EQ (actual.midiTransposeActive, expected.midiTransposeActive);
        EXPECT_EQ (actual.rangeOctaves, expected.rangeOctaves);
        EXPECT_EQ (actual.savedStartOffsets, expected.savedStartOffsets);
        EXPECT_EQ (actual.dirBanks[3].stepValues, expected.dirBanks[3].stepValues);
        EXPECT_EQ (actual.clkBanks[2].clockCircles, expected.clkBanks[2].clockCircles);
        ASSERT_EQ (actual.stkBanks[11].entries.size(), expected.stkBanks[11].entries.size());
        EXPECT_EQ (actual.fixedKnobClkBanks, expected.fixedKnobClkBanks);
    }
}   // namespace

TEST (LaneForNote, FallsBackToTheGlobalClockBankThenLaneZero)
{
    SequenceSettings transpose;
    transpose.globalClkBankIdx = 2;
    SequenceSettings fixed = fixedMode (5);
    fixed.globalClkBankIdx = 2;

    // The per-key tables still hold -1, so the global bank decides for every note, also outside 0
    // to 127. No note here has pitch class 5, the fundamental of the fixed settings, because
    // rootClockBank would answer for that one.
    for (int note : { -13, -1, 0, 11, 60, 127, 200 })
    {
        EXPECT_EQ (transpose.laneForNote (note), 2) << note;
        EXPECT_EQ (fixed.laneForNote (note), 2) << note;
    }

    // The result stays within lanes 0 to 3: an unset global bank gives 0 and 9 is capped at 3.
    transpose.globalClkBankIdx = -1;
    fixed.globalClkBankIdx = 9;
    EXPECT_EQ (transpose.laneForNote (60), 0);
    EXPECT_EQ (fixed.laneForNote (60), 3);
}

TEST (LaneForNote, TransposeModeReadsThePitchClassOfEvenNegativeNotes)
{
    SequenceSettings settings;
    // Indexed by pitch class, with -1 handing over to the global bank. Note 64 has pitch class 4,
    // whose entry is -1, so it gets lane 1.
    settings.midiXposeClkBanks = { { 0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, 7 } };
    settings.globalClkBankIdx = 1;

    struct Case
    {
        int note;
        int lane;
    };
    // The % operator keeps the sign in C++, so -11 % 12 is -11 and has to be wrapped to 1 before
    // it can index the table.
    const Case cases[] = {
        { 60, 0 },
        { 61, 1 },
        { 62, 2 },
        { 3, 3 },
        { 64, 1 },
        { 71, 3 },    // entry 7 is capped at lane 3
        { -1, 3 },    // pitch class 11
        { -11, 1 },   // pitch class 1
        { -12, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (settings.laneForNote (c.note), c.lane) << "note " << c.note;
}

TEST (LaneForNote, FixedModeCountsIntervalsFromTheClampedFundamental)
{
    // The fundamental is clamped, not wrapped: 14 becomes 11, where wrapping would give 2.
    SequenceSettings settings = fixedMode (14);   // counts as pitch class 11
    settings.rootClockBank = 2;
    // The fundamental uses rootClockBank and has no entry here, so the index is the interval minus
    // one.
    settings.fixedKnobClkBanks[0] = 1;    // one semitone above the fundamental
    settings.fixedKnobClkBanks[10] = 3;   // eleven above

    EXPECT_EQ (settings.laneForNote (59), 2);   // pitch class 11: the fundamental itself
    EXPECT_EQ (settings.laneForNote (-1), 2);
    EXPECT_EQ (settings.laneForNote (60), 1);
    // Pitch class 10 lies below the fundamental 11, so the interval wraps: 10 - 11 + 12 = 11,
    // which reads entry 10.
    EXPECT_EQ (settings.laneForNote (58), 3);
    EXPECT_EQ (settings.laneForNote (61), 0);   // -1 entry, global lane 0

    // Wrapping would give 8; clamping gives 0, so 48 is the fundamental and 49 lies one semitone
    // above it.
    settings.fundamentalPC = -4;   // counts as 0
    EXPECT_EQ (settings.laneForNote (48), 2);
    EXPECT_EQ (settings.laneForNote (49), 1);
}

TEST (SequenceLayers, AssignKeepingPermanentFieldsCopiesEverythingElse)
{
    const auto source = distinctSettings (5);
    SequenceSettings target;
    const SequenceSettings before = target;

    target.assignKeepingPermanentFields (source);

    expectLayerFieldsOf (target, source);
    expectPermanentFieldsOf (target, before);

    SequenceSettings other;
    // The static form takes the source first and the target second, the reverse of how the member
    // call above reads.
    SequenceSettings::assignKeepingPermanentFields (source, other);
    expectLayerFieldsOf (other, source);
    expectPermanentFieldsOf (other, before);

    target.assignKeepingPermanentFields (target);   // assigning to itself changes nothing
    expectLayerFieldsOf (target, source);
}

TEST (SequenceLayers, LoadSequenceLayerClampsTheIndexAndKeepsPermanentFields)
{
    struct Case
    {
        int requested;
        size_t loaded;
    };
    // Requests outside 0 to 3 load the nearest layer: 9 loads layer 3 and -2 loads layer 0.
    const Case cases[] = { { 9, 3 }, { 3, 3 }, { 1, 1 }, { -2, 0 } };

    for (const auto& c : cases)
    {
        PatternBlockState block;
        // The layers below get clockSyncMode 2 and octave shifts 1 to 4, so these two values would
        // change if loading copied permanent fields.
        block.seqSettings.clockSyncMode = 1;
        block.seqSettings.voidOctaveShift = -2;
        const auto mainBefore = block.seqSettings;

        // Different seeds make the layers differ from each other, so loading the wrong one fails
        // the comparison.
        for (size_t i = 0; i < 4; ++i)
            block.sequenceLayers[i] = distinctSettings ((int) i + 1);

        block.loadSequenceLayer (c.requested);

        expectLayerFieldsOf (block.seqSettings, block.sequenceLayers[c.loaded]);
        expectPermanentFieldsOf (block.seqSettings, mainBefore);
    }
}

TEST (SequenceLayers, InitialiseCopiesTheMainSettingsWithPermanentFields)
{
    PatternBlockState block;
    EXPECT_FALSE (block.stepFxBankSequenceLayersInitialised);

    block.seqSettings = distinctSettings (7);
    block.seqSettings.clockSyncMode = 2;
    block.initialiseSequenceLayers();

    EXPECT_TRUE (block.stepFxBankSequenceLayersInitialised);

    // Unlike loading a layer, initialising takes over the permanent fields as well, so both
    // helpers compare with the main settings.
    for (const auto& layer : block.sequenceLayers)
    {
        expectLayerFieldsOf (layer, block.seqSettings);
        expectPermanentFieldsOf (layer, block.seqSettings);
    }
}

TEST (SequenceSettingsDefaults, BanksAndTablesStartAsDocumented)
{
    const SequenceSettings settings;

    EXPECT_EQ (settings.savedStartingOctave, 9);
    EXPECT_EQ (settings.globalStkBankIdx, -1);

    for (bool circle : settings.clkBanks[3].clockCircles)
        EXPECT_TRUE (circle);

    for (int value : settings.dirBanks[0].stepValues)
        EXPECT_EQ (value, 1);

    // -1 means that a pitch class has no lane of its own, which laneForNote answers with the
    // global clock bank.
    for (int bank : settings.midiXposeClkBanks)
        EXPECT_EQ (bank, -1);

    EXPECT_EQ (settings.stkBanks[11].gateCount, -1);
    EXPECT_EQ (settings.clkBanks[0].clockSwingPercent, 55);
}

TEST (SustainCodes, EachPlayModeKeepsItsSavedCode)
{
    // Saved presets hold these codes: Trig Free is 3 and Trig Cycle 4, the other way round from the play modes.
    const std::pair<int, int> modeAndCode[] = { { PlayMode::loopOn, 0 }, { PlayMode::loopOff, 1 }, { PlayMode::trigRefresh, 2 },
                                                { PlayMode::trigCycle, 4 }, { PlayMode::trigFree, 3 } };

    // Codes and play modes are both plain ints, so the compiler cannot catch one used as the
    // other; that would swap the last two modes. Checking both directions keeps the two
    // conversions in step.
    for (const auto& [mode, code] : modeAndCode)
    {
        EXPECT_EQ (SustainState::codeOf (mode), code) << mode;
        EXPECT_EQ (SustainState::playModeOf (code), mode) << code;
        EXPECT_EQ (SustainState::isTriggered (code), PlayMode::isTriggered (mode)) << code;
    }

    // Unknown codes, below or above the known ones, fall back to loopOn.
    EXPECT_EQ (SustainState::playModeOf (-1), PlayMode::loopOn);
    EXPECT_EQ (SustainState::playModeOf (9), PlayMode::loopOn);
}
