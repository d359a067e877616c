/*
 * Feeds the pattern compiler seeded random data and a few hand-made extremes, and checks limits
 * and repeatability rather than exact melodies. RandomPattern draws every value from one engine,
 * so a seed fixes the whole series of inputs and adding or moving a draw changes all that follow.
 * The first test compiles each input twice and compares the results, leaving out the notes where a
 * random walk over the rows may change them. The second checks the ranges of fields used as table
 * indices. The last pins the exact sizes at which runaway inputs stop.
 */
#include "Engine/PatternCompilerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

namespace
{
    /** Random pattern data, including values no editor would write. */
    class RandomPattern
    {
    public:
        explicit RandomPattern (uint32_t seed) : engine (seed) {}

        // Both ends are inclusive and lo must not exceed hi. The standard fixes the engine's
        // numbers but not the distribution's, so another standard library may turn the same seed
        // into other patterns.
        int between (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (engine); }
        bool chance (int percent) { return between (0, 99) < percent; }
        // Half of this range lies outside 0 to 1, so probabilities below zero and above one turn
        // up constantly.
        float probability() { return std::uniform_real_distribution<float> (-0.5f, 1.5f) (engine); }

        // Mixes three sizes of interval: about 3 in 100 are huge or zero, about 10 in 100 reach up
        // to 100 semitones, and the rest stay within an octave.
        int semitones()
        {
            // Gives minus 2^28, 0 or 2^28. A single value fits an int, but eight of the same sign
            // add up to 2^31, one more than the largest 32-bit int, so a plain running sum in the
            // walk would overflow.
            if (chance (3))
                return between (-1, 1) * (1 << 28);

            return chance (10) ? between (-100, 100) : between (-12, 12);
        }

        // Fills one row with ranges that overshoot the useful values on both sides. The draws
        // happen in statement order, so reordering these lines gives different patterns for the
        // same seed.
        IntervalEntry entry()
        {
            IntervalEntry e;
            e.semitones = semitones();
            e.skipRest = between (-1, 3);
            e.velocity = between (-10, 140);
            e.noteLengthOverride = probability();
            e.noteDurationOverride = probability() * 4.0f;
            e.stackBankA = between (-2, 13);
            e.stackBankB = between (-2, 13);

            for (size_t k = 0; k < 4; ++k)
            {
                e.stackBanks[k] = between (-2, 13);
                e.stackBankModes[k] = between (-1, 3);
                e.probStackBanks[k] = probability();
                // Numbers below -1 are meaningful here, not just invalid: the step tests expect -7
                // to resolve to bank 2 or 3. The range therefore reaches well below the -1 of an
                // empty slot.
                e.clockBanks[k] = between (-14, 5);
                e.clockBankModes[k] = between (-1, 3);
                e.probClockBanks[k] = probability();
            }

            e.stackBankCount = between (-1, 6);
            e.stackNoteGateOverride = between (-2, 10);
            // Half of the rows get the one fixed value and the others spread widely, far past the
            // 500 at which the step tests expect the strum to be limited.
            e.arpMsOverride = chance (50) ? 1001 : between (-2000, 2000);
            e.ratchetCount = between (-1, 10);
            e.ratchetTiming = between (-1, 7);
            e.ratchetMode = between (-1, 3);
            e.stepDirection = between (-20, 20);
            e.stepRest = between (-1, 3);
            e.alternateIndex = between (-2, 6);
            e.alternateIndexMode = between (-1, 3);
            e.alternatePlaybackMode = between (-1, 3);
            e.alternateActiveMask = between (-2, 20);
            e.velocityMode = between (-1, 3);
            e.gateMode = between (-1, 3);
            e.durationMode = between (-1, 3);
            e.restMode = between (-1, 3);
            e.ratchetCountMode = between (-1, 3);
            e.ratchetTimingMode = between (-1, 3);
            e.clockBankOverride = between (-14, 5);
            e.clockBankCount = between (-1, 6);
            e.clockBankMode = between (-1, 3);
            e.clockRelation = between (-2, 3);
            e.stackRelation = between (-2, 3);
            // Asks for up to 20 lanes, while the indexing test below accepts at most 12 in a
            // compiled step.
            e.midiCcLaneCount = between (-2, 20);
            e.midiOutChannel = between (-1, 20);
            return e;
        }

        // The length is drawn first and may be zero, so empty lists are part of the test.
        std::vector<IntervalEntry> entries (int maxCount)
        {
            std::vector<IntervalEntry> list ((size_t) between (0, maxCount));

            for (auto& e : list)
                e = entry();

            return list;
        }

        // Bank numbers, offsets and modes are drawn independently of each other, so a selected
        // bank may lie outside its table and a range may be negative or empty.
        SequenceSettings settings()
        {
            SequenceSettings s;
            s.fundamentalPC = between (-3, 14);
            s.midiTransposeActive = chance (50);
            s.optimizeOffset = chance (30);
            s.savedStartingOctave = between (-2, 10);
            s.rootStartOffset = between (-3, 40);

            for (auto& offset : s.savedStartOffsets)
                offset = between (-3, 40);

            for (auto& offset : s.midiTransposeStartOffsets)
                offset = between (-3, 40);

            s.midiOctaveShift = between (-10, 10);
            s.midiSemitoneShift = between (-100, 100);

            for (auto& bank : s.dirBanks)
            {
                bank.directionState = between (-1, 4);
                bank.stepKnobCount = between (-1, 9);

                for (auto& value : bank.stepValues)
                    value = between (-20, 20);

                bank.rangeOctaves = between (-2, 8);
                bank.rangeSemitones = between (-5, 15);
                bank.loopState = between (-1, 3);
            }

            for (auto& bank : s.clkBanks)
            {
                bank.clockModeState = between (-1, 3);
                bank.clockResolutionValue = between (-1, 12);
                bank.clockFitValue = between (-1, 6);
                bank.clockLpbBeatUnit = between (-1, 4);
                bank.clockReadValue = between (-1, 40);
                bank.clockTotalSteps = between (-5, 100);

                for (auto& circle : bank.clockCircles)
                    circle = chance (50);
            }

            for (auto& bank : s.stkBanks)
            {
                // Up to twelve entries, which is more than the eight notes a compiled stack may
                // hold, so the cut at eight is exercised.
                bank.entries.resize ((size_t) between (0, 12));

                for (auto& e : bank.entries)
                    e = { between (-30, 30), chance (50) };

                bank.arpMs = between (-1000, 1000);
                bank.gateCount = between (-2, 10);
                bank.ratchetModeStack = between (-1, 3);
                bank.method = between (-1, 2);
                bank.reachIgnoresMethod = chance (50);
            }

            s.selectedDirBank = between (-2, 5);
            s.globalDirBankIdx = between (-2, 5);
            s.globalClkBankIdx = between (-2, 5);
            s.selectedStkBank = between (-2, 14);
            s.globalStkBankIdx = between (-2, 14);
            s.sustainState = between (-1, 5);
            s.rangeOctaves = between (-2, 8);
            s.rangeSemitones = between (-5, 15);
            s.rootDirectionBank = between (-2, 6);
            s.rootClockBank = between (-2, 6);

            // The counts 11 here and 12 below are written out by hand and must follow the lengths
            // of the arrays they index.
            for (size_t k = 0; k < 11; ++k)
            {
                s.fixedKnobDirBanks[k] = between (-2, 6);
                s.fixedKnobClkBanks[k] = between (-2, 6);
            }

            for (size_t k = 0; k < 12; ++k)
            {
                s.midiXposeDirBanks[k] = between (-2, 6);
                s.midiXposeClkBanks[k] = between (-2, 6);
            }

            return s;
        }

        // Combines settings, rows and alternatives without making them agree, so contradictions
        // between them are tested as well.
        CompileInput input()
        {
            CompileInput in;

            // One input in five uses the plain interval list and leaves the steps empty; the
            // others do the reverse. The two are never filled together.
            if (chance (20))
            {
                in.intervals.resize ((size_t) between (0, 8));

                for (auto& interval : in.intervals)
                    interval = semitones();
            }
            else
            {
                in.steps = entries (12);
            }

            in.fundamental = between (-2, 13);
            in.settings = settings();
            // The extreme notes are rare but deliberate: adding anything positive to the largest
            // int, or subtracting from the smallest, is undefined behaviour, so the compiler has
            // to limit them before doing arithmetic.
            in.runtime.currentNote = chance (2) ? std::numeric_limits<int>::max() : between (-5, 130);
            in.runtime.referenceNote = chance (2) ? std::numeric_limits<int>::min() : between (-5, 130);
            in.bankMode = between (-1, 3);
            in.rows = entries (20);
            // Drawn without regard to the number of rows, so it can be negative or larger than the
            // list just made.
            in.stepCount = between (-3, 25);
            in.usesDirection = chance (50);
            in.fold = between (-2, 10);
            in.cut = between (-3, 20);
            in.perStepDirection = chance (30);
            in.velocityThrough = chance (50);
            // Alternatives have at most 4 rows while the main list may have 20, so a row index
            // valid for the main list can lie beyond these.
            in.alt2 = entries (4);
            in.alt3 = entries (4);
            in.alt4 = entries (4);
            return in;
        }

    private:
        std::mt19937 engine;
    };

    // Covers the 88 keys of a piano in MIDI numbers, both ends included.
    bool onKeyboard (int note) { return note >= 21 && note <= 108; }

    // Compares field by field, so a field added to PatternMotion has to be added here or a
    // difference in it goes unnoticed.
    bool sameMotions (const std::vector<PatternMotion>& a, const std::vector<PatternMotion>& b)
    {
        // The form with both end iterators returns false for lists of different length instead of
        // reading past the shorter one.
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const PatternMotion& x, const PatternMotion& y) {
            return x.pitch == y.pitch && x.wrapped == y.wrapped && x.rest == y.rest && x.skip == y.skip
                && x.sourceIndex == y.sourceIndex && x.number == y.number && x.cycleEnd == y.cycleEnd;
        });
    }
}

TEST (PatternCompilerProperties, RandomInputsTerminateStayOnTheKeyboardAndRepeat)
{
    RandomPattern random (20261212u);

    // The iterations share one generator, so the input of a failing iteration can be reached only
    // by drawing all the inputs before it.
    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        SCOPED_TRACE (iteration);
        const auto in = random.input();
        const auto a = in.compile();
        const auto b = in.compile();

        // The start note may be -1, meaning there is none; motions and steps below have no such
        // exception.
        ASSERT_TRUE (a.startNote == -1 || onKeyboard (a.startNote));

        for (const auto& m : a.motions)
            ASSERT_TRUE (onKeyboard (m.pitch)) << m.pitch;

        for (auto pitch : a.cyclePitches)
            ASSERT_TRUE (onKeyboard (pitch)) << pitch;

        for (auto pitch : a.returnPitches)
            ASSERT_TRUE (onKeyboard (pitch)) << pitch;

        for (const auto& step : a.compiledSteps)
        {
            ASSERT_TRUE (onKeyboard (step.note)) << step.note;
            ASSERT_LE (step.stackNotes.size(), 8u);

            for (auto note : step.stackNotes)
                ASSERT_TRUE (onKeyboard (note)) << note;

            ASSERT_TRUE (step.clockBank >= -1 && step.clockBank <= 3);
        }

        // An empty result is accepted, but as soon as there are steps the pass must count at least
        // one note.
        ASSERT_TRUE (a.compiledSteps.empty() || a.passNoteCount >= 1);

        // The deterministic part of two compiles agrees.
        ASSERT_TRUE (sameMotions (a.motions, b.motions));
        ASSERT_EQ (a.returnPitches, b.returnPitches);
        ASSERT_EQ (a.cyclePitches, b.cyclePitches);
        ASSERT_EQ (a.cycleLength, b.cycleLength);
        ASSERT_EQ (a.startNote, b.startNote);
        ASSERT_EQ (a.returnNote, b.returnNote);
        ASSERT_EQ (a.passNoteCount, b.passNoteCount);
        ASSERT_EQ (a.jumpEnabled, b.jumpEnabled);
        ASSERT_EQ (a.directionEnabled, b.directionEnabled);
        ASSERT_EQ (a.directionMode, b.directionMode);
        ASSERT_EQ (a.directionCount, b.directionCount);
        ASSERT_EQ (a.directionOffsets, b.directionOffsets);

        // Every repetition stops at 4,096 steps unless one pass is longer.
        ASSERT_LE (a.compiledSteps.size(), std::max<size_t> (4096, a.motions.size()));

        // Only the random moves of a user list may change the notes: a row
        // with a random direction in a per-step walk, or a random read order.
        const auto rowsInUse = std::clamp (in.stepCount, 0, (int) in.rows.size());
        // Decides whether the two compiles may differ in their notes. The motions were compared
        // above in any case, so this waives nothing but the comparison at the end.
        bool randomRowMoves = false;

        // Per-step direction is looked at first and hides the direction bank, even when both flags
        // are set. In that walk a row with direction 0 moves at random.
        if (in.bankMode == 2 && in.perStepDirection)
        {
            for (int r = 0; r < rowsInUse; ++r)
                randomRowMoves = randomRowMoves || in.rows[(size_t) r].stepDirection == 0;
        }
        else if (in.bankMode == 2 && in.usesDirection)
        {
            // Looks at all the direction banks instead of working out which one is read. A random
            // bank that is not in use merely skips one comparison and cannot cause a false
            // failure.
            for (const auto& bank : in.settings.dirBanks)
                randomRowMoves = randomRowMoves || bank.directionState == 3;
        }

        if (! randomRowMoves)
        {
            ASSERT_EQ (stepValues (a, &CompiledStep::note), stepValues (b, &CompiledStep::note));
        }
    }
}

// Uses its own seed, so its inputs differ from those of the test above. It is also stricter on one
// point: a clock bank of -1 is accepted there but not here.
TEST (PatternCompilerProperties, RandomInputsGiveStepsThePlayersCanIndexBy)
{
    // The step players index their clock, stack and controller tables by these fields.
    // They trust the compiler's ranges and check them only in debug builds, so hostile
    // input has to be stopped here.
    RandomPattern random (7u);

    for (int iteration = 0; iteration < 1000; ++iteration)
    {
        SCOPED_TRACE (iteration);
        const auto s = random.input().compile();

        ASSERT_TRUE (s.directionCount >= 0 && s.directionCount <= 8) << s.directionCount;

        for (const auto& step : s.compiledSteps)
        {
            ASSERT_TRUE (step.clockBank >= 0 && step.clockBank <= 3) << step.clockBank;
            ASSERT_TRUE (step.defaultStackBank >= 0 && step.defaultStackBank <= 11) << step.defaultStackBank;
            ASSERT_TRUE (step.ccLaneCount >= 0 && step.ccLaneCount <= 12) << step.ccLaneCount;

            // Checks the sets prepared for all stack banks, not just the one that sounds in this
            // step.
            for (const auto& set : step.stackBankNotes)
                ASSERT_TRUE (set.noteCount >= 0 && set.noteCount <= 8) << set.noteCount;
        }
    }
}

TEST (PatternCompilerProperties, HostileSettingsStopAtTheirBounds)
{
    {
        SCOPED_TRACE ("Fill that never leaves the range stops after 10,000 walk steps");
        CompileInput in;
        // An interval of 0 keeps the walk on its start note, so neither end of the range can stop
        // it. The expected 10,001 motions are the start plus 10,000 walk steps.
        in.withIntervals ({ 0 });
        in.withMethod (2);
        const auto s = in.compile();
        EXPECT_EQ (s.motions.size(), 10001u);
        EXPECT_EQ (s.compiledSteps.size(), 10001u);
        // With one interval the first cycle closes at motion 1. Motion 2 closes another, but it
        // must not be marked again.
        EXPECT_TRUE (s.motions[1].cycleEnd);
        EXPECT_FALSE (s.motions[2].cycleEnd);
    }
    {
        SCOPED_TRACE ("A user list is repeated to at most 4,096 steps");
        CompileInput in;
        in.withIntervals ({ 2, 2, 1, 2, 2, 2, 1 });
        // Seven notes against 1,000 rows need 7,000 steps to line up, already above the limit
        // before the clock slots ask for more. The cut falls in the middle of a pass, since 4,096
        // is 585 passes of seven plus one step.
        in.withRows (2, 1000);
        in.rows[0].clockBanks = { { 0, 1, -1, -1 } };
        in.rows[0].clockBankCount = 2;
        in.rows[0].clockRelation = 1;
        EXPECT_EQ (in.compile().compiledSteps.size(), 4096u);
    }
    {
        SCOPED_TRACE ("A step count without rows or lists leaves every step at its defaults");
        CompileInput in;
        in.withIntervals ({ 2, 2, 1, 2, 2, 2, 1 });

        for (auto bankMode : { 1, 2 })
        {
            // Calls the overload with separate arguments because the fixture's compile() passes
            // the address of its own lists and so can never pass null. The step count of 8
            // promises rows that do not exist.
            const auto s = compilePattern (in.intervals, in.steps, 0, in.settings, in.runtime, bankMode, nullptr, 8,
                                           true, 3, 0, true, true, nullptr, nullptr, nullptr);
            ASSERT_EQ (s.compiledSteps.size(), 7u);

            for (size_t k = 0; k < s.compiledSteps.size(); ++k)
            {
                const auto& step = s.compiledSteps[k];
                EXPECT_EQ (step.sourceIndex, (int) k);
                EXPECT_EQ (step.entryColumn, -1);
                EXPECT_EQ (step.velocity, 100);
                EXPECT_FLOAT_EQ (step.gate, -1.0f);
                EXPECT_FALSE (step.hasChanceValues);
                EXPECT_TRUE (step.stackNotes.empty());
            }
        }
    }
    {
        SCOPED_TRACE ("All steps skipped");
        for (auto method : { 0, 1, 2 })
        {
            CompileInput in;
            in.withIntervals ({ 5, 7 });
            // Entry 0 is the Fundamental, so entries 1 and 2 are the two intervals. With both
            // skipped, each of the three methods is left with the start note alone.
            in.steps[1].skipRest = 1;
            in.steps[2].skipRest = 1;
            in.withMethod (method);
            const auto s = in.compile();
            EXPECT_EQ (motionValues (s, &PatternMotion::pitch), std::vector<int> { 60 });
            EXPECT_EQ (s.compiledSteps.size(), 1u);
        }
    }
}
