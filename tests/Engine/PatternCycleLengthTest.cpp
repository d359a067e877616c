/*
 * Checks the cycle length that a pattern block reports. A table of cases turns interval rows into
 * a PatternBlockState and compares getPatternCycleLength with the expected number of steps, and a
 * second test switches the same kind of block to the void type. The expected values follow from
 * steps per round times the rounds until the interval sum is a multiple of 12.
 */
#include "Engine/PatternCycleLength.h"
#include "Model/PatternBlockState.h"

#include <gtest/gtest.h>

TEST (PatternCycleLength, CountsTheStepsUntilThePitchClassReturns)
{
    struct Case
    {
        const char* name;
        std::vector<int> intervals;   // the rows after the fundamental
        std::vector<bool> active;     // per row; empty = all active
        int runtimeSteps;
        int expected;
    };

    // Worked case: 4 + 3 = 7, and 7 needs twelve rounds to reach a multiple of 12, so 12 x 2 steps
    // give 24.
    const Case cases[] {
        { "4 and 3 sum to 7: twelve rounds of two", { 4, 3 }, {}, 1, 24 },
        { "an octave returns at once", { 12 }, {}, 1, 1 },
        { "a tritone takes two rounds", { 6 }, {}, 1, 2 },
        { "a falling fourth goes round like a rising fifth", { -5 }, {}, 1, 12 },
        { "a major third takes three rounds", { 4 }, {}, 1, 3 },
        { "inactive rows are no steps", { 4, 3 }, { true, false }, 1, 3 },
        { "only the fundamental: the runtime step count", {}, {}, 5, 5 },
        { "every row inactive: the runtime step count", { 4 }, { false }, 7, 7 },
        { "at least 1", {}, {}, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PatternBlockState block;
        block.intervalInput.fundamental.semitones = 5;   // the fundamental's semitones never count
        block.runtimeState.stepCount = c.runtimeSteps;

        for (size_t i = 0; i < c.intervals.size(); ++i)
        {
            IntervalInputRow row;
            row.semitones = c.intervals[i];
            row.active = c.active.empty() || c.active[i];
            block.intervalInput.rows.push_back (row);
        }

        EXPECT_EQ (getPatternCycleLength (block), c.expected);
    }
}

TEST (PatternCycleLength, AVoidPatternIsOneStepLong)
{
    PatternBlockState block;
    IntervalInputRow third, fourth;
    third.semitones = 4;
    fourth.semitones = 3;
    block.intervalInput.rows = { third, fourth };
    // Proves the rows alone give 24, so the 1 below comes from the type.
    ASSERT_EQ (getPatternCycleLength (block), 24);

    block.patternType = patternTypeVoid;
    EXPECT_EQ (getPatternCycleLength (block), 1);
}
