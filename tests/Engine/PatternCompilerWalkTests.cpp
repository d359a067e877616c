/*
 * Compiles small interval patterns through the shared fixture and compares the resulting sequence
 * with hand-worked pitches, indexes and flags. Most tests are tables: each row becomes a fresh
 * CompileInput, is compiled once and is checked under its own trace name. Interval lists walk
 * upwards from a start note, usually 60, and the tests then vary range, method, cut, start offset
 * and direction values one area at a time. Step 0 of an input holds the start note's own values
 * and the intervals follow from step 1, which explains most of the source indexes expected below.
 */
#include "Engine/PatternCompilerFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    // The seven intervals add up to 12, so a walk from 60 comes back to its pitch class at 72, on
    // motion 7.
    const std::initializer_list<int> majorScale { 2, 2, 1, 2, 2, 2, 1 };

    // Rows are filled by position, inputs first and expected results from pitches onwards, so a
    // new field in the middle shifts every table. The second test uses rows for their inputs alone
    // and leaves the expected part empty.
    struct WalkCase
    {
        const char* name;
        std::vector<int> semitones;
        // 0 plays the step, 1 moves the pitch but emits nothing, and 2 emits a motion flagged as a
        // rest.
        std::vector<int> skipRests;   // per interval step; empty = all play
        // 0 is Once, 1 is Finish and 2 is Fill, as the case names use them.
        int method;
        int range;
        int cut;
        std::vector<int> pitches;
        std::vector<int> cycleEndAt;
        // Holds -1 when the walk stops before it reaches the start's pitch class again. A skipped
        // step still counts as reaching it.
        int returnNote;
        std::set<int> returnPitches;
    };

    CompileInput walkInput (const WalkCase& c)
    {
        CompileInput in;
        // Entry 0 belongs to the start note, so semitones[k] ends up in steps[k + 1].
        in.steps.assign (1, IntervalEntry());

        for (size_t k = 0; k < c.semitones.size(); ++k)
        {
            IntervalEntry e;
            e.semitones = c.semitones[k];
            // A skipRests list shorter than semitones is padded with 0, so the remaining steps
            // play.
            e.skipRest = k < c.skipRests.size() ? c.skipRests[k] : 0;
            in.steps.push_back (e);
        }

        in.withMethod (c.method);
        // Clearing the octaves leaves the semitone count as the whole range.
        in.settings.rangeOctaves = 0;
        in.settings.rangeSemitones = c.range;
        in.cut = c.cut;
        return in;
    }
}

// Finish folds by octaves: 60, 67, then 74 lies above the edge at 72 and becomes 62. In the range
// of 1, no octave of 67 fits 60 to 61, so the walk restarts from 60 each time; carrying on from 67
// would have produced 61 on the seventh step. A cut of 2 leaves 7 - 2 = 5 motions, the start note
// included.
TEST (PatternCompilerWalk, OnceFinishAndFillWalkTheRange)
{
    const std::vector<int> scale (majorScale);

    const WalkCase cases[] {
        { "Once closes the scale on its octave", scale, {}, 0, 24, 0, { 60, 62, 64, 65, 67, 69, 71, 72 }, { 7 }, 72, { 60, 72 } },
        { "Fill goes on to the range edge and marks only the first return", scale, {}, 2, 24, 0, { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84 }, { 7 }, 72, { 60, 72, 84 } },
        { "Fill ignores the cut", scale, {}, 2, 24, 2, { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84 }, { 7 }, 72, { 60, 72, 84 } },
        { "Once with a cut leaves out the closing steps", scale, {}, 0, 24, 2, { 60, 62, 64, 65, 67 }, {}, -1, { 60 } },
        { "Finish wraps back into the range", { 7 }, {}, 1, 12, 0, { 60, 67, 62, 69, 64, 71, 66, 61, 68, 63, 70, 65, 72 }, { 12 }, 72, { 60, 72 } },
        { "Finish with a cut stops after the steps to emit", { 7 }, {}, 1, 12, 3, { 60, 67, 62, 69, 64, 71, 66, 61, 68 }, {}, -1, { 60 } },
        { "Once stops at the range edge", { 7 }, {}, 0, 12, 0, { 60, 67 }, {}, -1, { 60 } },
        { "Finish falls back to the start when no note of the pitch class fits", { 7 }, {}, 1, 1, 0, { 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60 }, {}, -1, { 60 } },
        { "A skipped step moves the pitch without a motion", { 4, 3, 5 }, { 0, 1, 2 }, 0, 24, 0, { 60, 64, 72 }, { 2 }, 72, { 60, 72 } },
        { "Once stops at a skipped cycle end", { 5, 7 }, { 0, 1 }, 0, 24, 0, { 60, 65 }, {}, 72, { 60, 72 } },
        { "Fill records skipped returns without marking a motion", { 5, 7 }, { 0, 1 }, 2, 24, 0, { 60, 65, 77 }, {}, 72, { 60, 72, 84 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = walkInput (c).compile();

        EXPECT_EQ (motionValues (s, &PatternMotion::pitch), c.pitches);

        std::vector<int> cycleEnds;

        // Collecting the flagged indexes lets one comparison catch both a missing mark and an
        // extra one.
        for (size_t k = 0; k < s.motions.size(); ++k)
            if (s.motions[k].cycleEnd)
                cycleEnds.push_back ((int) k);

        EXPECT_EQ (cycleEnds, c.cycleEndAt);
        EXPECT_EQ (s.returnNote, c.returnNote);
        EXPECT_EQ (s.returnPitches, c.returnPitches);
        EXPECT_EQ (s.startNote, 60);
    }
}

TEST (PatternCompilerWalk, MotionsCarryNumbersSourcesRestsAndWraps)
{
    {
        // The wrapped flag stays set once the walk has folded. Motion 3 is 69, reached from 62
        // without another fold, yet it is marked because the unfolded walk would be at 81.
        SCOPED_TRACE ("Finish numbers by walk step and marks wrapped notes");
        const auto s = walkInput ({ "", { 7 }, {}, 1, 12, 0, {}, {}, 0, {} }).compile();
        EXPECT_EQ (motionValues (s, &PatternMotion::number), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
        EXPECT_EQ (motionValues (s, &PatternMotion::wrapped), (std::vector<int> { 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));
        // Steps of 7 first add up to a multiple of 12 after twelve of them, at 84.
        EXPECT_EQ (s.cycleLength, 12);
    }
    {
        // The skipped second interval uses up no number, so numbers run 0, 1, 2 while sources run
        // 0, 1, 3. Its pitch 67 is also absent from the cycle pitches, whereas the resting 72 is
        // kept.
        SCOPED_TRACE ("Once numbers by emitted notes; a rest step yields a resting motion");
        const auto s = walkInput ({ "", { 4, 3, 5 }, { 0, 1, 2 }, 0, 24, 0, {}, {}, 0, {} }).compile();
        EXPECT_EQ (motionValues (s, &PatternMotion::number), (std::vector<int> { 0, 1, 2 }));
        EXPECT_EQ (motionValues (s, &PatternMotion::sourceIndex), (std::vector<int> { 0, 1, 3 }));
        EXPECT_EQ (motionValues (s, &PatternMotion::rest), (std::vector<int> { 0, 0, 1 }));
        EXPECT_EQ (s.cyclePitches, (std::vector<int> { 60, 64, 72 }));
    }
    {
        // The start note still reports source 0 without any step entries; only the notes after it
        // get -1.
        SCOPED_TRACE ("The cut does not shorten the cycle pitches; bare intervals have no source");
        CompileInput in;
        in.intervals = { 2, 2, 1, 2, 2, 2, 1 };
        in.cut = 2;
        const auto s = in.compile();
        EXPECT_EQ (s.cyclePitches, (std::vector<int> { 60, 62, 64, 65, 67, 69, 71, 72 }));
        EXPECT_EQ (motionValues (s, &PatternMotion::sourceIndex), (std::vector<int> { 0, -1, -1, -1, -1 }));
    }
    {
        // The range of 12 ends the motions after 67, but the cycle pitches run on to 102, since
        // the next one would be 109. They can therefore be fewer than the cycle length.
        SCOPED_TRACE ("Cycle pitches stop where the pitch leaves the keyboard");
        const auto s = walkInput ({ "", { 7 }, {}, 0, 12, 0, {}, {}, 0, {} }).compile();
        EXPECT_EQ (s.cyclePitches, (std::vector<int> { 60, 67, 74, 81, 88, 95, 102 }));
    }
}

// Offsets count from 1: offset n starts after n - 1 intervals. Offset 3 gives 60 + 2 + 2 = 64,
// then continues with interval 3 and wraps to intervals 1 and 2. Offset 20 is clamped to 7, which
// starts at 71 after six intervals.
TEST (PatternCompilerWalk, StartOffsetRotatesTheSteps)
{
    struct OffsetCase
    {
        const char* name;
        bool transpose;
        int note;
        int offset;
        std::vector<int> pitches;
        std::vector<int> sources;
    };

    const OffsetCase cases[] {
        { "MIDI Transpose offset 3 starts two intervals higher", true, 60, 3, { 64, 65, 67, 69, 71, 72, 74, 76 }, { 0, 3, 4, 5, 6, 7, 1, 2 } },
        { "Fixed mode reads the offset of the interval above the fundamental", false, 62, 3, { 64, 65, 67, 69, 71, 72, 74, 76 }, { 0, 3, 4, 5, 6, 7, 1, 2 } },
        { "An offset beyond the cycle is clamped to the cycle length", true, 60, 20, { 71, 72, 74, 76, 77, 79, 81, 83 }, { 0, 7, 1, 2, 3, 4, 5, 6 } },
        { "Offset 1 leaves the steps in place", true, 60, 1, { 60, 62, 64, 65, 67, 69, 71, 72 }, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CompileInput in;
        in.withIntervals (majorScale);
        in.settings.midiTransposeActive = c.transpose;
        in.runtime.currentNote = c.note;
        in.runtime.referenceNote = c.note;

        // The transpose table is indexed by pitch class, the saved one by the interval above the
        // fundamental minus one. The saved table has no slot for the fundamental itself, so a
        // fixed-mode row must not use a C here: its index would be -1.
        if (c.transpose)
            in.settings.midiTransposeStartOffsets[(size_t) (c.note % 12)] = c.offset;
        else
            in.settings.savedStartOffsets[(size_t) (c.note % 12 - 1)] = c.offset;

        const auto s = in.compile();
        EXPECT_EQ (motionValues (s, &PatternMotion::pitch), c.pitches);
        EXPECT_EQ (motionValues (s, &PatternMotion::sourceIndex), c.sources);
        // Rotation moves the cycle end along with the start, so the last motion still closes the
        // cycle.
        EXPECT_TRUE (s.motions.back().cycleEnd);
    }
}

TEST (PatternCompilerWalk, StartOffsetChoosesTheTemplateStep)
{
    // Offset 3 starts after the first two intervals: the start note takes the
    // articulation of the second interval row.
    CompileInput in;
    in.withIntervals (majorScale);
    in.steps[2].velocity = 77;
    in.steps[2].velocityMode = 1;
    in.runtime.currentNote = 60;
    in.settings.midiTransposeStartOffsets[0] = 3;

    auto s = in.compile();
    EXPECT_EQ (s.compiledSteps[0].note, 64);
    EXPECT_EQ (s.compiledSteps[0].velocity, 77);
    // The borrowed articulation does not change the source: the start note still reports entry 0.
    EXPECT_EQ (s.compiledSteps[0].sourceIndex, 0);

    // Range 0 leaves the start note alone, and it must still carry the values of the offset's row,
    // not those of entry 0.
    in.settings.rangeOctaves = 0;
    s = in.compile();
    ASSERT_EQ (s.compiledSteps.size(), 1u);
    EXPECT_EQ (s.compiledSteps[0].note, 64);
    EXPECT_EQ (s.compiledSteps[0].velocity, 77);
}

// In fixed mode the note is (octave + 1) * 12 + fundamental, so octave 3 of E is 48 + 4 = 52.
// Octave 9 means the trigger note's octave: 50 lies in the octave from 48. Transpose mode adds its
// shifts to the reference, 67 - 12 + 3 = 58. A low reference is clamped, 10 to 21, while a high
// result drops by octaves, 124 to 112 to 100.
TEST (PatternCompilerWalk, StartNoteFollowsOctaveAndTransposeRules)
{
    struct StartCase
    {
        const char* name;
        bool transpose;
        int octave;
        int fundamental;
        // -1 stands for no trigger note.
        int note;
        int reference;
        int octaveShift;
        int semitoneShift;
        int expected;
    };

    const StartCase cases[] {
        { "Octave 9 without a trigger note starts in octave 4", false, 9, 0, -1, 60, 0, 0, 60 },
        { "Octave 9 takes the trigger note's octave", false, 9, 0, 50, 50, 0, 0, 48 },
        { "Octave 3 of E", false, 3, 4, -1, 60, 0, 0, 52 },
        { "Octave 0 too low for the keyboard goes up two octaves", false, 0, 2, -1, 60, 0, 0, 26 },
        { "B in octave 8 falls back one octave", false, 8, 11, -1, 60, 0, 0, 107 },
        { "MIDI Transpose starts on the reference note", true, 9, 0, -1, 67, 0, 0, 67 },
        { "MIDI Transpose adds the octave and semitone shift", true, 9, 0, -1, 67, -1, 3, 58 },
        { "A reference below the keyboard is clamped", true, 9, 0, -1, 10, 0, 0, 21 },
        { "A shift beyond the keyboard folds back by octaves", true, 9, 0, -1, 100, 2, 0, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CompileInput in;
        in.withIntervals (majorScale);
        // The fundamental is held in both the input and its settings, and the two are kept equal
        // here.
        in.fundamental = c.fundamental;
        in.settings.fundamentalPC = c.fundamental;
        in.settings.midiTransposeActive = c.transpose;
        in.settings.savedStartingOctave = c.octave;
        in.settings.midiOctaveShift = c.octaveShift;
        in.settings.midiSemitoneShift = c.semitoneShift;
        in.runtime.currentNote = c.note;
        in.runtime.referenceNote = c.reference;
        EXPECT_EQ (in.compile().startNote, c.expected);
    }
}

TEST (PatternCompilerWalk, OptimizeOffsetMovesTheStartTowardsTheReference)
{
    // A fifth walked nine times from 60 lands on 123, folded to 99.
    CompileInput in;
    in.withIntervals ({ 7 });
    in.runtime.currentNote = 60;
    // A lone fifth has a cycle of twelve steps, so offset 10 stays below the clamp.
    in.settings.midiTransposeStartOffsets[0] = 10;

    EXPECT_EQ (in.compile().startNote, 99);

    // The pitch class is kept and only the octave changes: 99 drops three octaves to 63, the
    // closest match to 60.
    in.settings.optimizeOffset = true;
    EXPECT_EQ (in.compile().startNote, 63);
}

TEST (PatternCompilerWalk, DegenerateRangesAndInputs)
{
    {
        SCOPED_TRACE ("No steps at all");
        const auto s = CompileInput().compile();
        EXPECT_TRUE (s.compiledSteps.empty());
        EXPECT_TRUE (s.motions.empty());
        EXPECT_EQ (s.cycleLength, 0);
        EXPECT_EQ (s.startNote, -1);
    }
    {
        // Entry 0 alone holds no interval, so there is nothing to walk and no start note either.
        SCOPED_TRACE ("Only the Fundamental's entry");
        CompileInput in;
        in.steps.assign (1, IntervalEntry());
        const auto s = in.compile();
        EXPECT_TRUE (s.compiledSteps.empty());
        EXPECT_EQ (s.startNote, -1);
    }
    {
        SCOPED_TRACE ("A negative range compiles no steps but keeps the cycle length");
        CompileInput in;
        in.withIntervals (majorScale);
        in.settings.rangeOctaves = -1;
        const auto s = in.compile();
        EXPECT_TRUE (s.compiledSteps.empty());
        EXPECT_TRUE (s.motions.empty());
        EXPECT_EQ (s.cycleLength, 7);
        EXPECT_EQ (s.startNote, -1);
    }
    {
        // With no start offset the single note takes its values from entry 0, and the length
        // override arrives as the gate. The start counts as a return to itself, hence the lone 60
        // in the return pitches.
        SCOPED_TRACE ("Range 0 plays the start note alone with the Fundamental's values");
        CompileInput in;
        in.withIntervals (majorScale);
        in.steps[0].velocity = 90;
        in.steps[0].noteLengthOverride = 0.5f;
        in.steps[0].ratchetCount = 3;
        in.settings.rangeOctaves = 0;
        in.velocityThrough = true;
        const auto s = in.compile();
        ASSERT_EQ (s.compiledSteps.size(), 1u);
        ASSERT_EQ (s.motions.size(), 1u);
        const auto& step = s.compiledSteps[0];
        EXPECT_EQ (step.note, 60);
        EXPECT_EQ (step.sourceIndex, 0);
        EXPECT_TRUE (step.returnsToStart);
        EXPECT_EQ (step.velocity, 90);
        EXPECT_FLOAT_EQ (step.gate, 0.5f);
        EXPECT_EQ (step.ratchetCount, 3);
        EXPECT_FALSE (step.hasChanceValues);
        EXPECT_TRUE (step.stackNotes.empty());
        EXPECT_EQ (s.returnPitches, (std::set<int> { 60 }));
        EXPECT_EQ (s.passNoteCount, 1);
        EXPECT_TRUE (s.midiVelocityEnabled);
    }
    {
        // The range edge is included: 65 is exactly 5 above 60 and still plays, while 67 is left
        // out.
        SCOPED_TRACE ("A direction bank other than the shown one uses its own range");
        CompileInput in;
        in.withIntervals (majorScale);
        in.settings.globalDirBankIdx = 1;
        in.settings.dirBanks[1].rangeOctaves = 0;
        in.settings.dirBanks[1].rangeSemitones = 5;
        EXPECT_EQ (motionValues (in.compile(), &PatternMotion::pitch), (std::vector<int> { 60, 62, 64, 65 }));
    }
}

// Each value is added to the position in the walked notes, modulo their count. Forward by two over
// five notes gives 0, 2, 4, then 6 becomes 1, then 3. The pass ends when position and place in the
// values are both back at the start, so three values over five notes give 15 motions. Backward
// reads the values last to first but still adds them; Pendulum reads 1, 2, 3, 2 without repeating
// its ends.
TEST (PatternCompilerWalk, DirectionBankReordersTheMotions)
{
    struct DirectionCase
    {
        const char* name;
        std::vector<int> semitones;
        // 0 is forward, 1 backward, 2 pendulum and 3 random.
        int directionState;
        std::vector<int> values;
        std::vector<int> order;   // indices into the walked notes
    };

    // Four minor thirds walk 60, 63, 66, 69, 72.
    const DirectionCase cases[] {
        { "Forward by two", { 3, 3, 3, 3 }, 0, { 2 }, { 0, 2, 4, 1, 3 } },
        { "Backward by two reads the single value alike", { 3, 3, 3, 3 }, 1, { 2 }, { 0, 2, 4, 1, 3 } },
        { "Random with one value reads it every time", { 3, 3, 3, 3 }, 3, { 2 }, { 0, 2, 4, 1, 3 } },
        { "Forward 1, 2, 3", { 3, 3, 3, 3 }, 0, { 1, 2, 3 }, { 0, 1, 3, 1, 2, 4, 2, 3, 0, 3, 4, 1, 4, 0, 2 } },
        { "Backward 1, 2, 3", { 3, 3, 3, 3 }, 1, { 1, 2, 3 }, { 0, 3, 0, 1, 4, 1, 2, 0, 2, 3, 1, 3, 4, 2, 4 } },
        { "Pendulum 1, 2, 3", { 3, 3, 3, 3 }, 2, { 1, 2, 3 }, { 0, 1, 3, 1, 3, 4, 1, 4, 1, 2, 4, 2, 4, 0, 2, 0, 2, 3, 0, 3 } },
        { "Pendulum over two notes stops at the first repeat", { 12 }, 2, { 1, -1 }, { 0, 1 } },
        { "Without direction steps nothing moves", { 3, 3, 3, 3 }, 0, {}, { 0, 1, 2, 3, 4 } },
        { "Random with several values is left to the engine", { 3, 3, 3, 3 }, 3, { 1, 2 }, { 0, 1, 2, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CompileInput in;
        in.steps.assign (1, IntervalEntry());

        for (auto semitones : c.semitones)
        {
            IntervalEntry e;
            e.semitones = semitones;
            in.steps.push_back (e);
        }

        auto& bank = in.settings.dirBanks[0];
        bank.directionState = c.directionState;
        bank.stepKnobCount = (int) c.values.size();
        // The count tells how many slots are in use. The copy checks no bounds, so a row must not
        // hold more values than the bank has slots.
        std::copy (c.values.begin(), c.values.end(), bank.stepValues.begin());

        const auto s = in.compile();
        // The same semitones without direction values give the plain walk, so the expected order
        // can be written as indexes instead of pitches.
        const auto walked = walkInput ({ "", c.semitones, {}, 0, 24, 0, {}, {}, 0, {} }).compile();

        std::vector<int> expected;

        for (auto index : c.order)
            expected.push_back (walked.motions[(size_t) index].pitch);

        EXPECT_EQ (motionValues (s, &PatternMotion::pitch), expected);
        EXPECT_EQ (s.compiledSteps.size(), (size_t) s.passNoteCount);
    }
}

TEST (PatternCompilerWalk, DirectionFieldsOfTheSequence)
{
    CompileInput in;
    in.withIntervals (majorScale);
    // A reference into the input, so later changes to the bank reach the second compile.
    auto& bank = in.settings.dirBanks[0];
    bank.directionState = 3;
    bank.stepKnobCount = 3;
    // Only the first three values are read because the count is 3, and each is limited to 12
    // either way: 20 becomes 12 and -30 becomes -12.
    bank.stepValues = { { 20, -1, -30, 5, 5, 5, 5, 5 } };

    auto s = in.compile();
    EXPECT_TRUE (s.directionEnabled);
    EXPECT_FALSE (s.jumpEnabled);
    EXPECT_EQ (s.directionMode, 3);
    EXPECT_EQ (s.directionCount, 3);
    EXPECT_EQ (s.directionOffsets[0], 12);
    EXPECT_EQ (s.directionOffsets[1], -1);
    EXPECT_EQ (s.directionOffsets[2], -12);

    // Per-step direction in fold mode hands the moves to the steps' jumps.
    bank.stepKnobCount = 0;
    in.withRows (1, 2);
    in.rows[0].stepDirection = 3;
    in.rows[1].stepDirection = -20;
    in.perStepDirection = true;
    s = in.compile();
    EXPECT_TRUE (s.jumpEnabled);
    EXPECT_FALSE (s.directionEnabled);
    EXPECT_EQ (s.directionCount, 0);
    // The two rows alternate over the seven steps, and -20 is limited to -12 just like the bank's
    // values.
    EXPECT_EQ (stepValues (s, &CompiledStep::jump), (std::vector<int> { 3, -12, 3, -12, 3, -12, 3 }));
}
