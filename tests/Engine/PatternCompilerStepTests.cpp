/*
 * Checks against hand-worked results how each compiled step gets its row, velocity, alternative,
 * clock, stack and controller values. Each test builds its own input, usually the seven-note scale
 * or the four minor thirds from the helpers below, changes a few rows or settings, compiles it and
 * compares one field across all steps. The clock length formula is also tested directly, without a
 * compile. Tables of named cases run through one loop, with the name traced so that a failure
 * tells which case broke. Many expected lists depend on the number of notes in a pass, so changing
 * a helper's scale changes the results of many tests.
 */
#include "Engine/PatternCompilerFixture.h"

#include <gtest/gtest.h>

namespace
{
    // The intervals add up to 12, so the walk from 60 would close on 72. An initializer_list does
    // not own its elements; being a namespace constant keeps them alive for the whole run.
    const std::initializer_list<int> majorScale { 2, 2, 1, 2, 2, 2, 1 };

    /** The scale from 60 (seven steps once the closing octave is dropped) with
        `count` bank rows in the given mode. */
    CompileInput scaleWithRows (int bankMode, int count)
    {
        CompileInput in;
        in.withIntervals (majorScale);
        in.withRows (bankMode, count);
        return in;
    }

    /** Four minor thirds: four steps per pass. */
    CompileInput thirdsWithRows (int bankMode, int count)
    {
        // The notes are 60, 63, 66 and 69, with the closing 72 dropped. Four notes against three
        // rows make the row cycle and the pass drift apart, which the seven-note scale shows less
        // compactly.
        CompileInput in;
        in.withIntervals ({ 3, 3, 3, 3 });
        in.withRows (bankMode, count);
        return in;
    }

    // Cycles through the pattern until the result has `length` values; the length is the total,
    // not the number of repeats. A pattern of 0, 1 with length 7 ends on 0. The pattern must not
    // be empty unless the length is 0.
    std::vector<int> repeated (std::vector<int> pattern, size_t length)
    {
        std::vector<int> out;

        for (size_t k = 0; k < length; ++k)
            out.push_back (pattern[k % pattern.size()]);

        return out;
    }
}

TEST (PatternCompilerSteps, RowsAreChosenByBankMode)
{
    // Holds the input by value, so each case keeps its own copy of the inputs prepared below.
    struct RowCase
    {
        const char* name;
        CompileInput input;
        std::vector<int> sourceIndex;
        std::vector<int> entryColumn;
    };

    // The source index still runs through all four rows, while the column starts again after two:
    // step 3 has source 3 and column 3 % 2 = 1.
    auto foldMode = scaleWithRows (1, 4);
    foldMode.fold = 2;

    // Note 60 has pitch class 0, so the offset is taken from slot 0. Offsets count from one: 3
    // starts at row 2, and the rows follow as 2, 3, 0, 1.
    auto rotated = scaleWithRows (1, 4);
    rotated.runtime.currentNote = 60;
    rotated.settings.midiTransposeStartOffsets[0] = 3;

    auto noRows = scaleWithRows (1, 0);

    // Three rows and four notes meet again after 12 steps, their least common multiple, so the
    // list is made that long.
    auto userList = thirdsWithRows (2, 3);

    auto perStep = thirdsWithRows (2, 4);
    perStep.perStepDirection = true;

    // Each row jumps two rows on: 0 to 2, then to 4, which wraps to 0 among four rows. Rows 1 and
    // 3 are never reached.
    for (auto& row : perStep.rows)
        row.stepDirection = 2;

    auto byDirection = thirdsWithRows (2, 4);
    byDirection.usesDirection = true;
    // A single jump of 3 over four rows visits 0, 3, 6 % 4 = 2 and 5 % 4 = 1, so every row is read
    // once although the order looks reversed.
    byDirection.settings.dirBanks[0].stepValues[0] = 3;

    // Four bank rows are present but must be ignored. The source index runs on to 6 instead of
    // wrapping at 4, and the column stays -1.
    auto intervalRows = scaleWithRows (0, 4);

    RowCase cases[] {
        { "Fold mode reads the row by step number within the fold", foldMode, { 0, 1, 2, 3, 0, 1, 2 }, { 0, 1, 0, 1, 0, 1, 0 } },
        { "Fold mode rotates the rows by the start offset", rotated, { 2, 3, 0, 1, 2, 3, 0 }, { 2, 3, 0, 1, 2, 3, 0 } },
        { "Fold mode without rows counts the steps", noRows, { 0, 1, 2, 3, 4, 5, 6 }, { -1, -1, -1, -1, -1, -1, -1 } },
        { "A user list of three rows over four notes repeats to twelve steps", userList,
          repeated ({ 0, 1, 2 }, 12), repeated ({ 0, 1, 2 }, 12) },
        { "Per-step direction walks the rows by their jumps", perStep, { 0, 2, 0, 2 }, { 0, 2, 0, 2 } },
        { "A user list may follow the direction bank", byDirection, { 0, 3, 2, 1 }, { 0, 3, 2, 1 } },
        { "Bank mode 0 uses the interval rows", intervalRows, { 0, 1, 2, 3, 4, 5, 6 }, { -1, -1, -1, -1, -1, -1, -1 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = c.input.compile();
        EXPECT_EQ (stepValues (s, &CompiledStep::sourceIndex), c.sourceIndex);
        EXPECT_EQ (stepValues (s, &CompiledStep::entryColumn), c.entryColumn);
    }
}

TEST (PatternCompilerSteps, BankModeZeroTakesTheIntervalRowsArticulation)
{
    auto in = scaleWithRows (0, 2);

    // The Fundamental's entry gets 50 and belongs to the first note. There are eight entries for
    // seven steps; the last one, 57, would belong to the dropped closing octave and must not
    // appear.
    for (size_t k = 0; k < in.steps.size(); ++k)
        in.steps[k].velocity = 50 + (int) k;

    // Alternatives of an interval row are never read from the bank's lists.
    in.steps[2].velocityMode = 1;
    // Mask 3 with playback mode 2 would alternate between two versions in a bank row, and the list
    // below is filled with velocity 10 to make a wrong read visible.
    in.steps[2].alternateActiveMask = 3;
    in.steps[2].alternatePlaybackMode = 2;
    IntervalEntry alternative;
    alternative.velocity = 10;
    alternative.velocityMode = 1;
    in.alt2.assign (4, alternative);

    const auto s = in.compile();
    // The chance fields carry each row's stored velocity whatever its mode, while the resolved
    // velocity uses it only for step 2, the one row with a mode other than 0. The others fall back
    // to 100.
    EXPECT_EQ (stepValues (s, &CompiledStep::chanceVelocity), (std::vector<int> { 50, 51, 52, 53, 54, 55, 56 }));
    EXPECT_EQ (stepValues (s, &CompiledStep::velocity), (std::vector<int> { 100, 100, 52, 100, 100, 100, 100 }));
    EXPECT_EQ (stepValues (s, &CompiledStep::hasChanceValues), (std::vector<int> { 1, 1, 1, 1, 1, 1, 1 }));
}

TEST (PatternCompilerSteps, PersistedValuesLastForOnePass)
{
    // Three rows over four notes: passes of four steps read rows
    // 0 1 2 0 | 1 2 0 1 | 2 0 1 2.
    auto in = thirdsWithRows (2, 3);
    // Lets steps without a velocity of their own follow the trigger, so the flag compared below is
    // the exact opposite of an explicit velocity in each step.
    in.velocityThrough = true;
    // Mode 2 keeps the 80 for the steps that follow. In the third pass row 1 comes third, so the
    // first two steps are back at 100: the persisted value ended with the pass before.
    in.rows[1].velocityMode = 2;
    in.rows[1].velocity = 80;
    in.rows[0].noteDurationOverride = 2.0f;
    in.rows[2].noteDurationOverride = 4.0f;

    const auto s = in.compile();
    EXPECT_EQ (stepValues (s, &CompiledStep::velocity), (std::vector<int> { 100, 80, 80, 80, 80, 80, 80, 80, 100, 100, 80, 80 }));
    EXPECT_EQ (stepValues (s, &CompiledStep::useTriggerVelocity), (std::vector<int> { 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0 }));
    EXPECT_EQ (stepValues (s, &CompiledStep::resetPersistedValues), (std::vector<int> { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 }));
    // A duration counts only where its row opens a pass: row 0 at step 0 and row 2 at step 8. Row
    // 0 returns at step 3, in the middle of a pass, and gives 0 there.
    EXPECT_EQ (stepValues (s, &CompiledStep::duration), (std::vector<int> { 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0 }));
    // The group is the whole row cycle of 12 steps, not the four notes of one pass.
    EXPECT_EQ (s.groupSize, 12);
}

TEST (PatternCompilerSteps, FoldModeGivesRowValuesTheirOwnMode)
{
    {
        SCOPED_TRACE ("Without alternatives a row's own velocity counts as mode 1");
        auto in = scaleWithRows (1, 2);
        in.velocityThrough = true;
        // The row's velocity mode is left untouched. The value 90 differs from the default 100,
        // and that alone makes it count for this row's steps without carrying over to row 1.
        in.rows[0].velocity = 90;
        const auto s = in.compile();
        EXPECT_EQ (stepValues (s, &CompiledStep::velocity), (std::vector<int> { 90, 100, 90, 100, 90, 100, 90 }));
        EXPECT_EQ (stepValues (s, &CompiledStep::useTriggerVelocity), (std::vector<int> { 0, 1, 0, 1, 0, 1, 0 }));
        EXPECT_EQ (s.compiledSteps[0].velocityMode, 1);
    }
    {
        SCOPED_TRACE ("With alternatives in any row the mode stays 0");
        auto in = scaleWithRows (1, 2);
        in.velocityThrough = true;
        in.rows[0].velocity = 90;
        // The alternatives are in row 1, yet row 0 loses its 90: the implied mode is decided for
        // the list as a whole, not row by row.
        in.rows[1].alternateActiveMask = 3;
        const auto s = in.compile();
        EXPECT_EQ (stepValues (s, &CompiledStep::velocity), repeated ({ 100 }, 7));
        EXPECT_EQ (stepValues (s, &CompiledStep::useTriggerVelocity), repeated ({ 1 }, 7));
    }
    {
        SCOPED_TRACE ("The combined ratchet mode sets both ratchet modes and persists the count");
        auto in = scaleWithRows (1, 2);
        // Row 1 has no ratchet values of its own, so a count of 3 in its steps proves that mode 2
        // carried it over.
        in.rows[0].ratchetMode = 2;
        in.rows[0].ratchetCount = 3;
        const auto s = in.compile();
        EXPECT_EQ (s.compiledSteps[0].ratchetCountMode, 2);
        EXPECT_EQ (s.compiledSteps[0].ratchetTimingMode, 2);
        EXPECT_EQ (stepValues (s, &CompiledStep::ratchetCount), repeated ({ 3 }, 7));
    }
}

TEST (PatternCompilerSteps, AlternativesByRoundRobinAndCarriedIndex)
{
    // The mask has one bit per alternative, the lowest for alternative 1: 5 enables 1 and 3, and 1
    // enables only the row itself. Playback mode 2 is round robin, which doubles the seven steps
    // for two alternatives; mode 0 stays on the index and leaves the list at seven.
    struct AlternativeCase
    {
        const char* name;
        int mask;
        int playbackMode;
        std::vector<int> indexModes;   // per row
        int rowIndex;
        std::vector<int> expected;
    };

    const AlternativeCase cases[] {
        { "Round robin from the highest active alternative not above 3", 5, 2, { 1 }, 3, repeated ({ 3, 1 }, 14) },
        { "Round robin from the pattern's alternative", 5, 2, { 0 }, 3, repeated ({ 1, 3 }, 14) },
        { "A carried alternative becomes the next row's start", 5, 0, { 2, 0 }, 3, repeated ({ 3 }, 7) },
        { "Without carrying, the next row starts from alternative 1", 5, 0, { 1, 0 }, 3, repeated ({ 3, 1 }, 7) },
        { "An inactive alternative is never chosen", 1, 2, { 1 }, 4, repeated ({ 1 }, 7) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = scaleWithRows (1, (int) c.indexModes.size());
        // Alternative 1 is the row itself with velocity 90, and the three extra lists all hold 77.
        // The velocity therefore shows whether the step's values really came from the alternative
        // whose index it reports.
        IntervalEntry alternative;
        alternative.velocity = 77;
        alternative.velocityMode = 1;
        // Two rows per list are enough because no case uses more than two bank rows.
        in.alt2.assign (2, alternative);
        in.alt3.assign (2, alternative);
        in.alt4.assign (2, alternative);

        for (size_t r = 0; r < in.rows.size(); ++r)
        {
            auto& row = in.rows[r];
            row.alternateActiveMask = c.mask;
            row.alternatePlaybackMode = c.playbackMode;
            // Mode 1 uses the row's index for this row, mode 2 also hands it on, and mode 0
            // ignores it and takes what was handed on. This is why row 1 plays alternative 3 after
            // a mode 2 row but alternative 1 after a mode 1 row.
            row.alternateIndexMode = c.indexModes[r];
            row.alternateIndex = c.rowIndex;
            row.velocity = 90;
            row.velocityMode = 1;
        }

        const auto s = in.compile();
        EXPECT_EQ (stepValues (s, &CompiledStep::alternateIndex), c.expected);

        std::vector<int> velocities;

        // Any alternative other than 1 comes from the filled lists, so its velocity must be 77.
        for (auto alternativeIndex : c.expected)
            velocities.push_back (alternativeIndex == 1 ? 90 : 77);

        EXPECT_EQ (stepValues (s, &CompiledStep::velocity), velocities);
    }
}

TEST (PatternCompilerSteps, RandomAlternativesFollowTheTriggerNote)
{
    // Four active alternatives chosen at random: the list is repeated 16 times
    // and the choice is a hash of the crossing and the trigger note.
    for (auto note : { -1, 60 })
    {
        // Runs once without a trigger note (-1) and once with 60. The two expected sequences
        // differ because the note is part of the hash.
        SCOPED_TRACE (note);
        auto in = scaleWithRows (1, 1);
        in.runtime.currentNote = note;
        in.rows[0].alternateActiveMask = 15;
        in.rows[0].alternatePlaybackMode = 1;
        in.alt2.assign (1, IntervalEntry());
        in.alt3.assign (1, IntervalEntry());
        in.alt4.assign (1, IntervalEntry());

        const auto s = in.compile();
        ASSERT_EQ (s.compiledSteps.size(), 7u * 16u);

        const auto chosen = stepValues (s, &CompiledStep::alternateIndex);
        const std::vector<int> firstEight (chosen.begin(), chosen.begin() + 8);
        // These values record the present hash. A change to it, or to what goes into it, changes
        // them even if the choice is still evenly spread.
        const auto expected = note < 0 ? std::vector<int> { 4, 1, 3, 1, 4, 4, 3, 1 }
                                       : std::vector<int> { 3, 1, 2, 1, 2, 4, 1, 4 };
        EXPECT_EQ (firstEight, expected);
        // A second compile must choose the same alternatives, so the choice may not depend on a
        // random generator or on earlier compiles.
        EXPECT_EQ (stepValues (in.compile(), &CompiledStep::alternateIndex), chosen);
    }
}

TEST (PatternCompilerSteps, ClockSlotsChooseTheClockBank)
{
    // Builds one row with banks 0 and 2 in its first two slots. Bank 2 gets resolution 5, a
    // quarter of a beat, so the step length shows which bank was really used as well as the bank
    // number does.
    auto withSlots = [] (int modeOfSlots, int relation) {
        auto in = scaleWithRows (1, 1);
        auto& row = in.rows[0];
        row.clockBanks[0] = 0;
        row.clockBanks[1] = 2;
        row.clockBankCount = 2;
        row.clockBankModes[0] = modeOfSlots;
        row.clockBankModes[1] = modeOfSlots;
        row.clockRelation = relation;
        in.settings.clkBanks[2].clockResolutionValue = 5;
        return in;
    };

    {
        SCOPED_TRACE ("Slots taken in turn alternate and double the list");
        const auto s = withSlots (1, 0).compile();
        // With an odd seven notes the two banks swap places in the second pass, so after 14 steps
        // each note has been played with both.
        EXPECT_EQ (stepValues (s, &CompiledStep::clockBank), repeated ({ 0, 2 }, 14));

        for (const auto& step : s.compiledSteps)
            EXPECT_DOUBLE_EQ (step.stepBeats, step.clockBank == 0 ? 1.0 : 0.25);
    }
    {
        SCOPED_TRACE ("Slots of mode 0 take the persisted slots: no choice");
        const auto s = withSlots (0, 0).compile();
        // The list still doubles although the slots choose nothing: the two slots count as
        // variation by the banks they hold, not by their mode.
        EXPECT_EQ (s.compiledSteps.size(), 14u);
        EXPECT_EQ (stepValues (s, &CompiledStep::clockBank), repeated ({ 0 }, 14));
        EXPECT_EQ (s.compiledSteps[0].clockBanks[0], -1);
        EXPECT_DOUBLE_EQ (s.compiledSteps[0].stepBeats, 0.0);
    }
    {
        SCOPED_TRACE ("Random slots repeat the list sixteen times");
        const auto s = withSlots (1, 1).compile();
        EXPECT_EQ (s.compiledSteps.size(), 7u * 16u);

        for (const auto& step : s.compiledSteps)
            EXPECT_TRUE (step.clockBank == 0 || step.clockBank == 2);
    }
    {
        SCOPED_TRACE ("A set of banks resolves to one of its members");
        auto in = scaleWithRows (1, 1);
        // One slot can stand for several banks. This value must end up as bank 2 or 3, and the
        // test leaves open which.
        in.rows[0].clockBanks[0] = -7;
        in.rows[0].clockBankModes[0] = 1;
        const auto s = in.compile();

        for (const auto& step : s.compiledSteps)
            EXPECT_TRUE (step.clockBank == 2 || step.clockBank == 3);
    }
    {
        SCOPED_TRACE ("Another relation keeps the clock bank of the step before");
        auto in = scaleWithRows (1, 2);
        in.rows[0].clockBanks[0] = 3;
        in.rows[0].clockBankModes[0] = 1;
        in.rows[1].clockBanks = { { 1, 2, -1, -1 } };
        in.rows[1].clockBankModes = { { 1, 1, 0, 0 } };
        in.rows[1].clockBankCount = 2;
        // Row 1 offers two valid banks but has a relation that is neither in turn (0) nor random
        // (1). It therefore picks neither and stays on bank 3 from the row before.
        in.rows[1].clockRelation = 2;
        EXPECT_EQ (stepValues (in.compile(), &CompiledStep::clockBank), repeated ({ 3 }, 7));
    }
    {
        SCOPED_TRACE ("A slot that never fires takes the persisted slot");
        auto in = scaleWithRows (1, 1);
        in.rows[0].clockBanks[0] = 2;
        in.rows[0].clockBankModes[0] = 1;
        // With probability 0 the bank in the slot is never taken and the step falls back to bank
        // 0.
        in.rows[0].probClockBanks[0] = 0.0f;
        EXPECT_EQ (stepValues (in.compile(), &CompiledStep::clockBank), repeated ({ 0 }, 7));

        // The slot's own probability goes back to 1 first, so that the second check can fail to
        // fire only because of the single field.
        in.rows[0].probClockBanks[0] = 1.0f;
        in.rows[0].probClockBank = 0.0f;   // the older single field still counts
        EXPECT_EQ (stepValues (in.compile(), &CompiledStep::clockBank), repeated ({ 0 }, 7));
    }
    {
        SCOPED_TRACE ("A slot of mode 2 carries its bank to the following rows");
        auto in = scaleWithRows (1, 2);
        // Uses the single field while the slot array stays empty, so it also covers the fallback
        // for slot 0.
        in.rows[0].clockBankOverride = 3;
        in.rows[0].clockBankMode = 2;
        EXPECT_EQ (stepValues (in.compile(), &CompiledStep::clockBank), repeated ({ 3 }, 7));

        // Mode 1 applies to its own row only, so row 1 returns to bank 0 and the two alternate.
        in.rows[0].clockBankMode = 1;
        EXPECT_EQ (stepValues (in.compile(), &CompiledStep::clockBank), repeated ({ 3, 0 }, 7));
    }
}

// The three blocks share one input and build on each other: the slot set in the second block still
// selects bank 3 in the third. Reordering them changes what they test.
TEST (PatternCompilerSteps, ClockBankTimingAndSwing)
{
    auto in = scaleWithRows (1, 1);
    in.settings.globalClkBankIdx = 1;
    // Refers to the bank inside `in`, so these settings are in place from the start but have no
    // effect until a row selects bank 3.
    auto& lpb = in.settings.clkBanks[3];
    lpb.clockModeState = 1;
    lpb.clockLpbBeatUnit = 2;
    lpb.clockReadValue = 4;
    lpb.clockSwingPercent = 95;
    in.settings.clkBanks[1].clockRhythmMode = 2;
    in.settings.clkBanks[1].clockSwingPercent = 60;

    {
        SCOPED_TRACE ("Steps without a slot keep the lane's bank and swing, and no length");
        const auto s = in.compile();
        const auto& step = s.compiledSteps[0];
        EXPECT_EQ (step.clockBank, 1);
        EXPECT_EQ (step.swingType, 2);
        EXPECT_EQ (step.swingAmount, 60);
        EXPECT_DOUBLE_EQ (step.stepBeats, 0.0);
    }
    {
        SCOPED_TRACE ("A slot on an LPB bank: length from the beat unit, no swing type");
        in.rows[0].clockBanks[0] = 3;
        in.rows[0].clockBankModes[0] = 1;
        const auto s = in.compile();
        const auto& step = s.compiledSteps[0];
        EXPECT_EQ (step.clockBank, 3);
        // Unit 2 is worth two beats and is divided by four reads, which gives 0.5. The swing of 95
        // is limited to 90.
        EXPECT_DOUBLE_EQ (step.stepBeats, 0.5);
        EXPECT_EQ (step.swingType, 0);
        EXPECT_EQ (step.swingAmount, 90);
    }
    {
        SCOPED_TRACE ("A Fit bank spreads its span over the notes of one pass");
        auto& fit = in.settings.clkBanks[3];
        // Switches the same bank from LPB to Fit. The span of four beats over eight notes gives
        // 0.5; without the closing octave it would be divided by seven.
        fit.clockModeState = 2;
        fit.clockFitValue = 3;
        in.settings.sustainState = 1;   // the closing octave stays: eight notes
        const auto s = in.compile();
        EXPECT_EQ (s.passNoteCount, 8);
        EXPECT_DOUBLE_EQ (s.compiledSteps[0].stepBeats, 0.5);
    }
}

TEST (PatternCompilerSteps, ClockStepBeatsPerMode)
{
    struct BeatsCase
    {
        const char* name;
        int mode;
        int value;   // resolution, beat unit or fit span choice
        int reads;
        bool evenCirclesOnly;
        int count;
        double expected;
    };

    // Steps 1 to 7 halve from a whole note of 4 beats, so step 3 is 4 / 4 = 1. Steps 8, 9 and 10
    // go up instead, to 8, 12 and 16 beats. Values outside a mode's range move to its nearest end,
    // and zero reads or notes count as one so that nothing is divided by zero.
    const BeatsCase cases[] {
        { "Step 1 is a whole note", 0, 1, 1, false, 1, 4.0 },
        { "Step 0 counts as 1", 0, 0, 1, false, 1, 4.0 },
        { "Step 3 is a quarter note", 0, 3, 1, false, 1, 1.0 },
        { "Step 7 is a sixty-fourth", 0, 7, 1, false, 1, 0.0625 },
        { "Step 8 is two whole notes", 0, 8, 1, false, 1, 8.0 },
        { "Step 9 is three whole notes", 0, 9, 1, false, 1, 12.0 },
        { "Step 12 counts as 10", 0, 12, 1, false, 1, 16.0 },
        { "LPB unit 1 over 4 reads", 1, 1, 4, false, 1, 1.0 },
        { "LPB with no reads counts one", 1, 3, 0, false, 1, 1.0 },
        { "Fit 4 quarter notes over 8 notes", 2, 3, 1, false, 8, 0.5 },
        { "Fit over even circles stops after the eighth set circle", 2, 3, 32, true, 8, 4.0 / 15.0 },
        { "Fit span 9 counts as the shortest span", 2, 9, 1, false, 1, 2.0 },
        { "Fit with no notes counts one", 2, 0, 1, false, 0, 32.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockBankSettings bank;
        bank.clockModeState = c.mode;
        // Writes the value into the fields of all three modes. If the function read the field of
        // another mode, the number would match and go unnoticed here; the result depends on the
        // mode's own formula.
        bank.clockResolutionValue = c.value;
        bank.clockLpbBeatUnit = c.value;
        bank.clockFitValue = c.value;
        bank.clockReadValue = c.reads;

        if (c.evenCirclesOnly)
            for (size_t k = 1; k < bank.clockCircles.size(); k += 2)
                bank.clockCircles[k] = false;

        EXPECT_DOUBLE_EQ (clockStepBeats (bank, c.count), c.expected);
    }
}

TEST (PatternCompilerSteps, StackNotes)
{
    // The flag makes the offset a number of semitones above the step's note. The lambda below
    // clears it, and the same number then counts steps of the pattern.
    auto semitones = [] (std::initializer_list<int> offsets) {
        std::vector<StkEntry> entries;

        for (auto offset : offsets)
            entries.push_back ({ offset, true });

        return entries;
    };

    auto steps = [] (std::initializer_list<int> offsets) {
        std::vector<StkEntry> entries;

        for (auto offset : offsets)
            entries.push_back ({ offset, false });

        return entries;
    };

    struct StackCase
    {
        const char* name;
        std::vector<StkEntry> entries;
        int method;
        int bankGate;
        int gateOverride;
        bool relative;                            // expected notes are offsets from each step's note
        std::vector<std::vector<int>> expected;   // per step, or one list for every step
    };

    // A gate of -1 sets no limit, and a step's gate wins over the bank's even when it is larger.
    // Stay looks the offset up among the notes of the pass, so 71 is followed by 60. Reach
    // continues the intervals past the octave: two steps above 71 is 71 + 1 + 2 = 74.
    const StackCase cases[] {
        { "All semitone entries sound", semitones ({ 3, 4 }), 0, -1, -1, true, { { 3, 4 } } },
        { "The bank's gate keeps the first notes", semitones ({ 3, 4, 5, 7 }), 0, 2, -1, true, { { 3, 4 } } },
        { "A step gate of 0 silences the stack", semitones ({ 3, 4, 5, 7 }), 0, -1, 0, true, { {} } },
        { "A step gate overrides the bank's", semitones ({ 3, 4, 5, 7 }), 0, 1, 3, true, { { 3, 4, 5 } } },
        { "At most eight notes", semitones ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), 0, -1, -1, true, { { 1, 2, 3, 4, 5, 6, 7, 8 } } },
        { "Stay takes later notes of the pass", steps ({ 1 }), 0, -1, -1, false, { { 62 }, { 64 }, { 65 }, { 67 }, { 69 }, { 71 }, { 60 } } },
        { "Reach walks the intervals on from the note", steps ({ 2 }), 1, -1, -1, false, { { 64 }, { 65 }, { 67 }, { 69 }, { 71 }, { 72 }, { 74 } } },
        { "Reach walks backwards for negative offsets", steps ({ -1 }), 1, -1, -1, false, { { 59 }, { 60 }, { 62 }, { 64 }, { 65 }, { 67 }, { 69 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = scaleWithRows (1, 2);
        auto& bank = in.settings.stkBanks[0];
        bank.entries = c.entries;
        bank.method = c.method;
        bank.gateCount = c.bankGate;

        for (auto& row : in.rows)
            row.stackNoteGateOverride = c.gateOverride;

        const auto s = in.compile();
        ASSERT_EQ (s.compiledSteps.size(), 7u);

        for (size_t k = 0; k < s.compiledSteps.size(); ++k)
        {
            const auto& step = s.compiledSteps[k];
            // A copy, because the step's own note is added to it below. The remainder lets a
            // single list serve all seven steps.
            auto expected = c.expected[k % c.expected.size()];

            if (c.relative)
                for (auto& note : expected)
                    note += step.note;

            EXPECT_EQ (step.stackNotes, expected) << "step " << k;
        }
    }
}

TEST (PatternCompilerSteps, StackSlotsFallBackToTheSingleFields)
{
    auto in = scaleWithRows (1, 1);
    auto& row = in.rows[0];
    row.stackBankA = 2;   // slot 0 is empty, the older field holds the bank
    row.probStackA = 0.5f;
    row.stackBanks[1] = 4;
    row.stackBankModes[1] = 2;
    row.stackBanks[3] = 7;   // beyond the slot count
    row.stackBankCount = 3;

    const auto s = in.compile();
    const auto& step = s.compiledSteps[0];
    // The playable slots stop at the count of 3, so the bank in slot 3 is dropped. The chance
    // arrays keep all four slots, including the 7.
    EXPECT_EQ (step.stackBanks, (std::array<int, 4> { { 2, 4, -1, -1 } }));
    EXPECT_EQ (step.chanceStackBanks, (std::array<int, 4> { { 2, 4, -1, 7 } }));
    // Slots 0 and 3 hold a bank without a mode and count as mode 1, slot 1 keeps its own 2, and
    // the empty slot 2 stays at 0.
    EXPECT_EQ (step.chanceStackBankModes, (std::array<int, 4> { { 1, 2, 0, 1 } }));
    EXPECT_FLOAT_EQ (step.chanceProbStackBanks[0], 0.5f);
    EXPECT_FLOAT_EQ (step.chanceProbStackBanks[1], 1.0f);
    EXPECT_EQ (step.stackBankA, 2);
    EXPECT_EQ (step.stackBankCount, 3);
    EXPECT_EQ (step.chanceStackBankCount, 3);
}

TEST (PatternCompilerSteps, StackBankChoiceAndLimits)
{
    {
        SCOPED_TRACE ("Two stack slots taken in turn");
        auto in = scaleWithRows (1, 1);
        in.rows[0].stackBanks = { { 1, 2, -1, -1 } };
        in.rows[0].stackBankCount = 2;
        in.settings.stkBanks[1].entries = { { 12, true } };
        in.settings.stkBanks[1].arpMs = 30;
        in.settings.stkBanks[2].entries = { { 7, true } };
        in.settings.stkBanks[2].ratchetModeStack = 2;

        const auto s = in.compile();

        for (size_t k = 0; k < s.compiledSteps.size(); ++k)
        {
            const auto& step = s.compiledSteps[k];
            // Even steps use bank 1, an octave with a strum of 30, and odd steps bank 2, a fifth
            // with ratcheted stack notes. The differing settings show that strum and ratchet
            // follow the chosen bank along with the notes.
            const auto first = k % 2 == 0;
            EXPECT_EQ (step.stackNotes, (std::vector<int> { step.note + (first ? 12 : 7) }));
            EXPECT_EQ (step.arpMs, first ? 30 : 0);
            EXPECT_EQ (step.ratchetStackNotes, ! first);
            EXPECT_EQ (step.ratchetModeStack, first ? 0 : 2);
        }
    }
    {
        SCOPED_TRACE ("The pinned stack bank serves steps without a slot; the strum is limited");
        auto in = scaleWithRows (1, 1);
        in.settings.globalStkBankIdx = 3;
        in.settings.stkBanks[3].entries = { { 7, true } };
        in.rows[0].arpMsOverride = 600;
        const auto s = in.compile();
        EXPECT_EQ (s.compiledSteps[0].defaultStackBank, 3);
        EXPECT_EQ (s.compiledSteps[0].stackNotes, (std::vector<int> { 67 }));
        EXPECT_EQ (s.compiledSteps[0].arpMs, 500);
        // The row's limited strum is also written into the sets of banks this step does not use,
        // so a player switching banks finds the same value.
        EXPECT_EQ (s.compiledSteps[0].stackBankNotes[5].arpMs, 500);
    }
    {
        SCOPED_TRACE ("A stacked fifth on 105 stops at the top of the keyboard");
        CompileInput in;
        in.withIntervals ({ 12 });
        // The fifth would land on 105 + 7 = 112 and is pulled down to the top key, 108, instead of
        // being left out.
        in.runtime.referenceNote = 105;
        in.settings.stkBanks[0].entries = { { 7, true } };
        const auto s = in.compile();
        ASSERT_EQ (s.compiledSteps.size(), 1u);
        EXPECT_EQ (s.compiledSteps[0].note, 105);
        EXPECT_EQ (s.compiledSteps[0].stackNotes, (std::vector<int> { 108 }));
    }
}

TEST (PatternCompilerSteps, ControllerLanesKeepEveryValueOnItsSideOfThePlayersLimits)
{
    // A compiled lane keeps its numbers in narrower types than the records. A value a file may
    // hold far beyond them plays as before: the same controller (or the matrix value at 128),
    // the same value, slew and shape.
    struct Case
    {
        int number, value, slew, shape;
    };

    // Maps all unknown shapes to -1, because the compiled lane may hold a different unknown number
    // from the record's, as long as it does not become one of the shapes 0 to 3.
    const auto shapeTaken = [] (int shape) { return shape >= 0 && shape <= 3 ? shape : -1; };

    // The large numbers catch a plain narrowing cast. Cut to eight bits, 70000 would become 112
    // and pass for a real controller, where the limit gives 127. The case 129 makes sure that
    // limiting does not turn a neighbour into the special 128.
    for (const auto c : { Case { 74, 10, 50, 1 }, Case { 128, 127, 100, 3 }, Case { 0, 0, 0, 0 },
                          Case { 70000, 100000, 400, 300 }, Case { -70000, -100000, -5, -300 }, Case { 129, 128, 101, 4 } })
    {
        SCOPED_TRACE (c.number);
        auto in = scaleWithRows (1, 1);
        auto& row = in.rows[0];
        row.midiCcLaneCount = 1;
        row.ccLanes[0].ccNumber = c.number;
        row.ccLanes[0].ccValue = c.value;
        row.ccLanes[0].ccSlew = c.slew;
        row.ccLanes[0].ccShape = c.shape;

        // Copies the lane, because the compiled sequence is a temporary that is gone after this
        // statement.
        const auto lane = in.compile().compiledSteps[0].ccLanes[0];
        EXPECT_EQ (lane.ccNumber == 128, c.number == 128);
        EXPECT_EQ (juce::jlimit (0, 127, (int) lane.ccNumber), juce::jlimit (0, 127, c.number));
        EXPECT_EQ (juce::jlimit (0, 127, (int) lane.ccValue), juce::jlimit (0, 127, c.value));
        EXPECT_EQ (juce::jlimit (0, 100, (int) lane.ccSlew), juce::jlimit (0, 100, c.slew));
        EXPECT_EQ (shapeTaken (lane.ccShape), shapeTaken (c.shape));
    }
}

TEST (PatternCompilerSteps, RowFieldsReachTheStep)
{
    auto in = scaleWithRows (1, 3);
    auto& row = in.rows[0];
    // The value 2 skips the step and also marks it as a rest. Row 1 uses 1, which rests without
    // skipping.
    row.stepRest = 2;
    row.restMode = 1;
    row.midiOutChannel = 17;
    // More lanes than a step can hold: the count must come out as 12, and the last lane, index 11,
    // must still arrive intact.
    row.midiCcLaneCount = 20;
    row.ccLanes[11].ccNumber = 74;
    row.ccLanes[11].ccValue = 10;
    row.portamento = 40;
    row.probVelocity = 1.5f;
    row.probGate = -0.5f;
    // Setting only the second of the single stack fields is enough to raise the slot count to 2.
    row.stackBankB = 4;
    in.rows[1].midiOutChannel = 0;
    in.rows[1].stepRest = 1;
    in.rows[2].midiOutChannel = 18;

    const auto s = in.compile();
    const auto& first = s.compiledSteps[0];
    EXPECT_TRUE (first.rest);
    EXPECT_TRUE (first.skip);
    EXPECT_FALSE (first.chanceRest);
    EXPECT_EQ (first.chanceStepRest, 2);
    EXPECT_EQ (first.outputChannel, 17);
    EXPECT_EQ (first.ccLaneCount, 12);
    EXPECT_EQ (first.ccLanes[11].ccNumber, 74);
    EXPECT_EQ (first.ccLanes[11].ccValue, 10);
    EXPECT_EQ (first.portamento, 40);
    EXPECT_FLOAT_EQ (first.probVelocity, 1.0f);
    EXPECT_FLOAT_EQ (first.probGate, 0.0f);
    EXPECT_EQ (first.chanceStackBankCount, 2);
    EXPECT_EQ (first.stackBankB, 4);
    EXPECT_TRUE (first.returnsToStart);

    // Row 1 rests through its implicit rest mode; channel 0 becomes 1.
    EXPECT_TRUE (s.compiledSteps[1].rest);
    EXPECT_FALSE (s.compiledSteps[1].skip);
    EXPECT_EQ (s.compiledSteps[1].outputChannel, 1);
    // Channels 17 and 18 pass through unchanged, so the upper limit is not the 16 of ordinary MIDI
    // channels.
    EXPECT_EQ (s.compiledSteps[2].outputChannel, 18);
    EXPECT_FALSE (s.compiledSteps[1].returnsToStart);
}

TEST (PatternCompilerSteps, StackNotesFollowTheWalkOnAWrappedFinish)
{
    // A fifth walked with Finish inside 48..72 wraps: 60 67 62 69 64 71 66 61
    // 68 63 70 65, numbered 0..11 (the closing 72 is dropped).
    struct WalkStackCase
    {
        const char* name;
        int method;
        bool reachIgnoresMethod;
        std::vector<int> expected;   // the stacked note of each step
    };

    // Reach adds a fifth to each wrapped note. Reach* follows the walk as if it had never wrapped:
    // step 5 gives 60 + 6 * 7 = 102, step 6 would give 109, and from there on the keyboard's top
    // of 108 holds.
    const WalkStackCase cases[] {
        { "Reach keeps the interval from the walked note", 1, false, { 67, 74, 69, 76, 71, 78, 73, 68, 75, 70, 77, 72 } },
        { "Reach* takes the unwrapped walk itself, limited to the keyboard", 1, true, { 67, 74, 81, 88, 95, 102, 108, 108, 108, 108, 108, 108 } },
        { "Any method other than 0 reaches", 2, false, { 67, 74, 69, 76, 71, 78, 73, 68, 75, 70, 77, 72 } },
        { "Stay takes the next note of the pass, wrapping to its start", 0, false, { 67, 62, 69, 64, 71, 66, 61, 68, 63, 70, 65, 60 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CompileInput in;
        in.withIntervals ({ 7 });
        in.withMethod (1);
        in.settings.rangeOctaves = 1;
        auto& bank = in.settings.stkBanks[0];
        bank.entries = { { 1, false } };
        bank.method = c.method;
        bank.reachIgnoresMethod = c.reachIgnoresMethod;

        const auto s = in.compile();
        ASSERT_EQ (s.compiledSteps.size(), c.expected.size());

        std::vector<int> stacked;

        // An empty stack becomes -1, so a missing note shows up as a mismatch in the list instead
        // of a read from an empty vector.
        for (const auto& step : s.compiledSteps)
            stacked.push_back (step.stackNotes.empty() ? -1 : step.stackNotes[0]);

        EXPECT_EQ (stacked, c.expected);
    }

    {
        SCOPED_TRACE ("Stay counts a note numbered beyond the pass by its place in the pass");
        // Finish numbers by walk step: with the skipped middle step the closing
        // 72 is number 3 in a pass of three notes, so it reads as the third.
        CompileInput in;
        in.withIntervals ({ 4, 3, 5 });
        // Entry 2 is the second interval, since entry 0 is the Fundamental. The walk passes 60,
        // 64, the skipped 67 and 72, and keeping the closing octave leaves three notes.
        in.steps[2].skipRest = 1;
        in.withMethod (1);
        in.settings.sustainState = 1;
        in.settings.stkBanks[0].entries = { { 1, false } };

        const auto s = in.compile();
        EXPECT_EQ (motionValues (s, &PatternMotion::number), (std::vector<int> { 0, 1, 3 }));
        ASSERT_EQ (s.compiledSteps.size(), 3u);
        EXPECT_EQ (s.compiledSteps[0].stackNotes, std::vector<int> { 64 });
        // The note after 64 is the 72 numbered 3. Looking for a number 2 would find nothing, and
        // taking 3 as a position would run past the three notes.
        EXPECT_EQ (s.compiledSteps[1].stackNotes, std::vector<int> { 72 });
        EXPECT_EQ (s.compiledSteps[2].stackNotes, std::vector<int> { 60 });
    }
}

TEST (PatternCompilerSteps, VariationRepeatsTheList)
{
    enum class Rows
    {
        plain,
        clocksInTurn,
        clocksAtRandom,
        clocksWithoutRelation,
        oneValidClock,
        clockBBeyondTheCount,
        roundRobinOfThree,
        randomAlternatives,
        roundRobinAndClocksInTurn,
        variationBeyondTheStepCount
    };

    struct VariationCase
    {
        const char* name;
        Rows rows;
        size_t steps;   // seven notes per pass
    };

    // The factors are 2 for two slots in turn, the number of active alternatives for round robin
    // and 16 for random choices, each times the seven notes.
    const VariationCase cases[] {
        { "No variation plays one pass", Rows::plain, 7 },
        { "Two clock slots in turn double the list", Rows::clocksInTurn, 14 },
        { "Two clock slots at random repeat it sixteen times", Rows::clocksAtRandom, 112 },
        { "A negative clock relation combines nothing", Rows::clocksWithoutRelation, 7 },
        { "One valid clock slot makes no variation", Rows::oneValidClock, 7 },
        { "Clock bank B beyond the slot count is not counted", Rows::clockBBeyondTheCount, 7 },
        { "Three alternatives by round robin repeat the list three times", Rows::roundRobinOfThree, 21 },
        { "Random alternatives repeat it sixteen times", Rows::randomAlternatives, 112 },
        { "Clocks in turn come before round robin", Rows::roundRobinAndClocksInTurn, 14 },
        { "Rows beyond the step count are not scanned", Rows::variationBeyondTheStepCount, 7 },
    };

    auto twoClocks = [] (IntervalEntry& row, int relation) {
        row.clockBanks = { { 0, 2, -1, -1 } };
        row.clockBankModes = { { 1, 1, 0, 0 } };
        row.clockBankCount = 2;
        row.clockRelation = relation;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = scaleWithRows (1, 2);
        auto& row = in.rows[0];

        switch (c.rows)
        {
            case Rows::plain: break;
            case Rows::clocksInTurn: twoClocks (row, 0); break;
            case Rows::clocksAtRandom: twoClocks (row, 1); break;
            case Rows::clocksWithoutRelation: twoClocks (row, -1); break;
            case Rows::oneValidClock:
                twoClocks (row, 0);
                row.clockBanks[1] = -1;
                break;
            case Rows::clockBBeyondTheCount:
                row.clockBankOverride = 0;
                // Fills both single fields but limits the row to one slot, so bank B must not
                // count as a second choice.
                row.clockBankB = 2;
                row.clockBankCount = 1;
                row.clockRelation = 0;
                break;
            case Rows::roundRobinOfThree:
                row.alternateActiveMask = 7;
                row.alternatePlaybackMode = 2;
                break;
            case Rows::randomAlternatives:
                row.alternateActiveMask = 3;
                row.alternatePlaybackMode = 1;
                break;
            case Rows::roundRobinAndClocksInTurn:
                row.alternateActiveMask = 7;
                row.alternatePlaybackMode = 2;
                // Round robin alone would ask for 21 steps and the clocks for 14. The expected 14
                // shows that the factors are neither multiplied to 42 nor compared for the larger
                // one.
                twoClocks (in.rows[1], 0);
                break;
            case Rows::variationBeyondTheStepCount:
                // Adds a third row while the step count stays at 2. The push may move the vector's
                // storage, so `row` must not be used after this line.
                in.rows.push_back (IntervalEntry());
                twoClocks (in.rows.back(), 1);
                break;
        }

        const auto s = in.compile();
        EXPECT_EQ (s.compiledSteps.size(), c.steps);
        // Group and pass keep their seven notes however often the list is repeated.
        EXPECT_EQ (s.groupSize, 7);
        EXPECT_EQ (s.passNoteCount, 7);
    }

    {
        SCOPED_TRACE ("A user list is first repeated to whole row cycles, then varied");
        auto in = thirdsWithRows (2, 3);
        twoClocks (in.rows[0], 0);
        const auto s = in.compile();
        // Four notes and three rows first give 12 steps, which form the group, and the two clocks
        // then double them to 24.
        EXPECT_EQ (s.groupSize, 12);
        EXPECT_EQ (s.compiledSteps.size(), 24u);
        EXPECT_EQ (stepValues (s, &CompiledStep::sourceIndex), repeated ({ 0, 1, 2 }, 24));
    }
}

TEST (PatternCompilerSteps, UserListInRandomDirectionOrderHasOneEntryPerRow)
{
    // Random moves over four rows: the row order starts at row 0 and has
    // exactly four entries (rows may repeat); the order itself may differ from
    // compile to compile.
    auto in = thirdsWithRows (2, 4);
    in.usesDirection = true;
    auto& bank = in.settings.dirBanks[0];
    // State 3 makes the moves random, and the two knobs below supply jumps of 1 and 2.
    bank.directionState = 3;
    bank.stepKnobCount = 2;
    bank.stepValues[0] = 1;
    bank.stepValues[1] = 2;

    // One lucky order could hide a wrong length or an index out of range, so the compile is
    // repeated and only what holds for any order is checked.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto s = in.compile();
        ASSERT_EQ (s.compiledSteps.size(), 4u);
        EXPECT_EQ (s.compiledSteps[0].sourceIndex, 0);
        EXPECT_TRUE (s.directionEnabled);

        for (const auto& step : s.compiledSteps)
            EXPECT_TRUE (step.sourceIndex >= 0 && step.sourceIndex < 4);
    }
}
