/*
 * Checks the arithmetic that turns a matrix row and a unit value x into a destination value,
 * together with the state a stepped row carries from one advance to the next. Most tests are
 * tables: a case builds a MatrixRow, usually through makeRow, calls one function and compares the
 * result with a literal. The row is plain input, while position, direction and the last value live
 * in MatrixRowRuntime. Tests that follow a sequence therefore keep one state and depend on the
 * order of its calls, and table cases start from a new one. The later tests cover the rules that
 * decide whether a row acts and where it is stepped.
 */
#include <gtest/gtest.h>

#include "Model/MatrixRowEvaluation.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // Fields not set here keep the defaults of MatrixRow, and several tests rely on that, for
    // instance on a new row being enabled. The default range 0..127 is cut down to what the
    // destination accepts, so a row for destination 5 made without a range works on 10..100.
    MatrixRow makeRow (int sourceId, int destinationId, int amount, int rangeMin = 0, int rangeMax = 127)
    {
        MatrixRow row;
        row.sourceId = sourceId;
        row.destinationId = destinationId;
        row.amount = amount;
        row.rangeMin = rangeMin;
        row.rangeMax = rangeMax;
        return row;
    }

    // Round robin and pendulum rows ignore the fixed 0.5, since their result depends on the stored
    // position alone. The state comes in by reference, so a second call continues the sequence
    // where the first one stopped.
    std::vector<float> advanceTimes (MatrixRowRuntime& state, const MatrixRow& row, int count)
    {
        std::vector<float> values;

        for (int i = 0; i < count; ++i)
            values.push_back (state.advance (row, 0.5f));

        return values;
    }

    // The tolerance is needed because thirds have no exact float form.
    void expectValues (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // A fatal assertion in a helper leaves the helper but not the calling test. Here it keeps
        // the loop from indexing past the end of the shorter vector.
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << "step " << i;
    }

    // Steps on the range 1..4: the width is 3, so positions 0, 1, 2 and 3 read as 0, 1/3, 2/3 and
    // 1.
    constexpr float third = 1.0f / 3.0f;
    constexpr float twoThirds = 2.0f / 3.0f;
}   // namespace

// Each end is limited to the destination first and the two are ordered afterwards. For destination
// 5 with 200 and -50 the ends become 100 and 10, which are then swapped to 10..100. Destination 19
// ignores the stored range: its top is the amount limited to 1..4, so amount 9 gives 1..4 and
// amount -2 gives 1..1, even with a stored range of 3..4.
TEST (MatrixRowRange, ClampsEachEndIntoTheDestinationAndOrdersThem)
{
    struct Case
    {
        int destination;
        int amount;
        int rangeMin;
        int rangeMax;
        int min;
        int max;
    };
    const Case cases[] = {
        { 4, 1, 0, 127, 0, 127 },
        { 4, 1, 100, 20, 20, 100 },   // swapped ends give the same range
        { 5, 1, 0, 127, 10, 100 },
        { 5, 1, 200, -50, 10, 100 },
        { 15, 1, -9, 9, -2, 2 },
        { 7, 1, 5, 5, 5, 5 },
        { 19, 0, 0, 127, 1, 1 },   // Alternate Knob: 1 .. amount, at least 1
        { 19, 3, 0, 127, 1, 3 },
        { 19, 9, 0, 127, 1, 4 },
        { 19, -2, 3, 4, 1, 1 },
    };

    for (const auto& c : cases)
    {
        const auto range = getMatrixRowRange (makeRow (2, c.destination, c.amount, c.rangeMin, c.rangeMax));
        EXPECT_EQ (range.first, c.min) << "destination " << c.destination;
        EXPECT_EQ (range.second, c.max) << "destination " << c.destination;
    }
}

// For these destinations the amount is a percentage of the number of values in the range, while
// for others it counts values directly. The ids probe both ends of the two lane blocks,
// 40000..40007 and 52000..52063, and the first id after each.
TEST (MatrixRowRange, PercentStepDestinations)
{
    for (int id : { 4, 5, 6, 13, 16, 40000, 40007, 52000, 52063 })
        EXPECT_TRUE (isPercentStepDestination (id)) << id;

    for (int id : { 1, 3, 7, 9, 14, 17, 19, 30000, 40008, 50000, 52064 })
        EXPECT_FALSE (isPercentStepDestination (id)) << id;
}

// The position is taken modulo the number of values, but the value is the position divided by the
// width, which is one less. With 1..4, amount 2 goes 0, 2, 4 mod 4 = 0 and so reads 2/3, then 0.
// Amount -1 goes to -1, which wraps to 3 and reads 1.0. The result comes after the step, so the
// starting 0 does not appear first.
TEST (RoundRobinStepping, WrapsThroughTheRange)
{
    struct Case
    {
        int amount;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { 1, { third, twoThirds, 1.0f, 0.0f, third } },
        { 2, { twoThirds, 0.0f, twoThirds, 0.0f } },
        { -1, { 1.0f, twoThirds, third, 0.0f, 1.0f } },
        { 5, { third, twoThirds, 1.0f, 0.0f } },   // 5 steps over 4 values = 1 step
        { -2, { twoThirds, 0.0f, twoThirds } },
        { -5, { 1.0f, twoThirds, third, 0.0f, 1.0f } },   // negative remainders wrap upward
    };

    for (const auto& c : cases)
    {
        const auto row = makeRow (10, 7, c.amount, 1, 4);   // ratchet count 1..4: four values
        MatrixRowRuntime state;
        // The length of the expected list decides how often the row is advanced.
        expectValues (advanceTimes (state, row, (int) c.expected.size()), c.expected);
    }
}

// Ten steps of 9.1 make 91, one full turn. Repeated floating point addition of 9.1 need not land
// exactly on 91, so the exact comparisons after the loop require a position that does not gather
// rounding error. A tiny remainder would make each turn start slightly off.
TEST (RoundRobinStepping, PercentStepsReturnExactlyToTheStart)
{
    const auto row = makeRow (10, 5, 10, 10, 100);   // gate 10..100, 10 % of 91 values per step
    MatrixRowRuntime state;

    for (int i = 1; i < 10; ++i)
    {
        state.advance (row, 0.0f);
        EXPECT_NEAR (state.position, 9.1 * i, 1.0e-9) << "step " << i;
    }

    // This is the tenth step: 91 mod 91 is 0, for the returned value as well as the stored
    // position.
    EXPECT_EQ (state.advance (row, 0.0f), 0.0f);
    EXPECT_EQ (state.position, 0.0);
}

// The first step goes from 0 to -9.1, which wraps to 81.9, and each later one is 9.1 lower. The
// tenth must give exactly 0 and not a small negative rest, which would wrap to just under 91.
TEST (RoundRobinStepping, NegativePercentStepsWrapDownAndReturnExactly)
{
    const auto row = makeRow (10, 5, -10, 10, 100);   // 91 values, 9.1 units down per step
    MatrixRowRuntime state;

    for (int i = 1; i < 10; ++i)
    {
        state.advance (row, 0.0f);
        EXPECT_NEAR (state.position, 91.0 - 9.1 * i, 1.0e-9) << "step " << i;
    }

    EXPECT_EQ (state.advance (row, 0.0f), 0.0f);
    EXPECT_EQ (state.position, 0.0);
}

TEST (RoundRobinStepping, PositionsPastTheTopShowAsOne)
{
    // 99 % of 91 values is 90.09 units: past the width 90 but inside the 91
    // positions, so the value reads 1.0 there.
    const auto row = makeRow (10, 5, 99, 10, 100);
    MatrixRowRuntime state;

    // The limit applies to the returned value and not to the stored position. The next step
    // therefore counts from 90.09 and not from 90, which is what makes it 180.18.
    EXPECT_EQ (state.advance (row, 0.0f), 1.0f);
    EXPECT_NEAR (state.position, 90.09, 1.0e-9);
    EXPECT_NEAR (state.advance (row, 0.0f), 89.18f / 90.0f, 1.0e-6f);   // 180.18 mod 91
}

// The normalised value is the position divided by the width, limited to 0..1: on 1..4, position
// 1.5 gives 1.5 / 3 = 0.5. A range of one value has width 0 and must give 0 without dividing.
TEST (RowRuntime, NormalisedPositionIsClampedAtBothEnds)
{
    struct Case
    {
        int rangeMin;
        int rangeMax;
        double position;
        float expected;
    };
    const Case cases[] = {
        { 1, 4, -2.0, 0.0f },
        { 1, 4, 0.0, 0.0f },
        { 1, 4, 1.5, 0.5f },
        { 1, 4, 3.0, 1.0f },
        { 1, 4, 3.5, 1.0f },   // between the width and the position count
        { 1, 4, 40.0, 1.0f },
        { 4, 1, 1.0, third },   // swapped ends: the same range
        { 3, 3, 2.0, 0.0f },    // no width: always 0
    };

    for (const auto& c : cases)
    {
        MatrixRowRuntime state;
        // The position is written directly, so the conversion is checked even for positions that
        // stepping would not leave behind, such as -2 or 40.
        state.position = c.position;
        EXPECT_NEAR (state.getNormalisedPosition (makeRow (10, 7, 1, c.rangeMin, c.rangeMax)), c.expected, 1.0e-6f)
            << c.rangeMin << ".." << c.rangeMax << " at " << c.position;
    }
}

// The end values appear once per turn and are not repeated: on 1..4 the positions run 1, 2, 3, 2,
// 1, 0, 1, 2. A downward row starts at position 3, so its first advance already reads 2/3.
TEST (PendulumStepping, ReflectsAtBothEnds)
{
    const auto up = makeRow (11, 7, 1, 1, 4);
    MatrixRowRuntime upState;
    expectValues (advanceTimes (upState, up, 8),
                  { third, twoThirds, 1.0f, twoThirds, third, 0.0f, third, twoThirds });

    const auto down = makeRow (11, 7, -1, 1, 4);   // a negative amount starts at the top
    MatrixRowRuntime downState;
    expectValues (advanceTimes (downState, down, 4), { twoThirds, third, 0.0f, third });

    // There are 128 values, so 50 % is 64 units. The second step would reach 128 but stops at the
    // end, 127, and does not fold back to 126. Turning there gives 127 - 64 = 63, and the next
    // step would be -1 and stops at 0.
    const auto percent = makeRow (11, 4, 50, 0, 127);   // half the range per step
    MatrixRowRuntime percentState;
    expectValues (advanceTimes (percentState, percent, 4), { 64.0f / 127.0f, 1.0f, 63.0f / 127.0f, 0.0f });
}

// The running direction is flipped when the sign of the amount changes; the sign does not set it
// afresh at each step. After positions 1 and 2, amount -1 turns the row down to 1 and 0, and it
// then bounces up to 1. Returning to amount 1 flips the upward motion, so the next values are 0
// and, after a bounce, 1/3.
TEST (PendulumStepping, ChangingTheAmountSignReversesOnce)
{
    auto row = makeRow (11, 7, 1, 1, 4);
    MatrixRowRuntime state;
    expectValues (advanceTimes (state, row, 2), { third, twoThirds });

    row.amount = -1;
    expectValues (advanceTimes (state, row, 3), { third, 0.0f, third });

    row.amount = 1;
    expectValues (advanceTimes (state, row, 2), { 0.0f, third });
}

TEST (Stepping, RowsThatCannotMoveKeepTheirPosition)
{
    // Alternate Knob with amount 0 has the range 1..1: nothing moves.
    const auto alternate = makeRow (10, 19, 0);
    MatrixRowRuntime alternateState;
    expectValues (advanceTimes (alternateState, alternate, 3), { 0.0f, 0.0f, 0.0f });
    // A row that stands still has still been advanced, so it counts as having a value.
    EXPECT_TRUE (alternateState.hasValue);

    // Alternate Knob always steps by one, whatever the amount.
    const auto alternateFour = makeRow (11, 19, 4);
    MatrixRowRuntime alternateFourState;
    expectValues (advanceTimes (alternateFourState, alternateFour, 4), { third, twoThirds, 1.0f, twoThirds });

    // Amount 0 on another destination stands still.
    const auto still = makeRow (10, 7, 0, 1, 4);
    MatrixRowRuntime stillState;
    expectValues (advanceTimes (stillState, still, 2), { 0.0f, 0.0f });

    // Sources that are not stepped return their last value unchanged.
    const auto controller = makeRow (2, 4, 10);
    MatrixRowRuntime controllerState;
    // The stored value is set by hand so that it differs from the 0.9 passed to advance. Getting
    // 0.3 back shows that x is ignored, and hasValue stays false.
    controllerState.value = 0.3f;
    EXPECT_EQ (controllerState.advance (controller, 0.9f), 0.3f);
    EXPECT_FALSE (controllerState.hasValue);
}

// With n values in the range, x picks the slice floor(n x), limited to n - 1, and the result is
// the middle of it. For 1..4 and x = 0.5 that is slice 2, so 2.5 / 4 = 0.625. The middle lies well
// away from the slice borders, so a later floor finds the same slice again. Destinations 17 and 19
// keep x itself, limited to 0..0.99999994, the largest float below 1.
TEST (RandomRows, QuantiseToSliceCentresExceptUnquantisedDestinations)
{
    struct Case
    {
        int destination;
        int rangeMin;
        int rangeMax;
        float x;
        float expected;
    };
    const Case cases[] = {
        { 7, 1, 4, 0.5f, 0.625f },
        { 7, 1, 4, 1.0f, 0.875f },   // never 1.0
        { 7, 1, 4, 0.0f, 0.125f },
        { 7, 1, 4, -3.0f, 0.125f },
        { 7, 3, 3, 0.7f, 0.5f },   // a single value
        { 17, 0, 8, 0.5f, 0.5f },
        { 17, 0, 8, 1.0f, 0.99999994f },
        { 19, 0, 127, 0.5f, 0.5f },
        { 19, 0, 127, 2.0f, 0.99999994f },
        { 7, 1, 4, std::nanf (""), 0.125f },   // not a number counts as 0
        { 17, 0, 8, std::nanf (""), 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto row = makeRow (3, c.destination, 1, c.rangeMin, c.rangeMax);
        EXPECT_EQ (row.quantiseToTargetStep (c.x), c.expected) << "destination " << c.destination << ", x " << c.x;

        MatrixRowRuntime state;
        // For a random row, advance gives the same number as quantising directly, and it marks the
        // value as present. The comparison is exact because the slice centres used here are
        // eighths and halves, which a float holds without rounding.
        EXPECT_EQ (state.advance (row, c.x), c.expected);
        EXPECT_TRUE (state.hasValue);
    }
}

// Random rows give every value an equal slice, while other sources use min + x (max - min) and
// round. With 1..4 and x = 0.49 a random row gives 1 + floor(1.96) = 2. On -2..2, x = 0.625 gives
// 0.5, which rounds to 1, just as -0.5 rounds to -1.
TEST (MapToTargetValue, RoundsHalvesAwayFromZeroAndFloorsRandomRows)
{
    struct Case
    {
        int source;
        int destination;
        int rangeMin;
        int rangeMax;
        float x;
        int expected;
    };
    const Case cases[] = {
        { 3, 7, 1, 4, 1.0f, 4 },   // random: min + floor(n x), top is the last slice
        { 3, 7, 1, 4, 0.0f, 1 },
        { 3, 7, 1, 4, 0.49f, 2 },
        { 3, 7, 1, 4, 0.5f, 3 },
        { 2, 4, 0, 127, 0.5f, 64 },   // 63.5 rounds away from zero
        { 2, 4, 0, 127, 1.0f, 127 },
        { 2, 4, 0, 127, 1.5f, 127 },
        { 2, 4, 0, 127, -1.0f, 0 },
        { 2, 4, 100, 20, 0.0f, 20 },   // swapped ends map like 20..100
        { 2, 4, 100, 20, 1.0f, 100 },
        { 2, 15, -2, 2, 0.125f, -2 },   // -1.5 rounds away from zero
        { 2, 15, -2, 2, 0.375f, -1 },   // -0.5 rounds to -1
        { 2, 15, -2, 2, 0.625f, 1 },
        { 2, 16, -500, 500, 0.5f, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeRow (c.source, c.destination, 1, c.rangeMin, c.rangeMax).mapToTargetValue (c.x), c.expected)
            << "source " << c.source << ", destination " << c.destination << ", x " << c.x;
}

// The limits come from the caller and not from the destination. For destination 19 with amount 1,
// getMatrixRowRange would give 1..1, yet here the stored 10..90 counts, and x = 0.5 gives 10 + 40
// = 50.
TEST (MapUnitToRowRange, UsesTheRowRangeInsideTheGivenLimits)
{
    const auto row = makeRow (2, 19, 1, 10, 90);   // no Alternate Knob rule here

    EXPECT_EQ (mapUnitToRowRange (row, 0, 127, 0.0f), 10);
    EXPECT_EQ (mapUnitToRowRange (row, 0, 127, 0.5f), 50);
    EXPECT_EQ (mapUnitToRowRange (row, 20, 60, 1.0f), 60);
    EXPECT_EQ (mapUnitToRowRange (row, 20, 60, -4.0f), 20);

    // Random rows keep their slices here too: 0..3 has four values, so x = 0.3 gives floor(1.2) =
    // 1, and x = 1 stays in the last slice.
    const auto randomRow = makeRow (3, 4, 1, 0, 3);
    EXPECT_EQ (mapUnitToRowRange (randomRow, 0, 127, 1.0f), 3);
    EXPECT_EQ (mapUnitToRowRange (randomRow, 0, 127, 0.3f), 1);
}

// The result is base + (target - base) * depth * x, rounded and then limited to lo..hi. The depth
// is the size of the amount divided by 100, at most 1, and the sign picks the upper or the lower
// range end as target. For base 60, amount -50 and range 20..110 the target is 20, so 60 - 40 *
// 0.5 = 40.
TEST (ApplyRowDepth, MovesTheBaseTowardTheRangeEnd)
{
    struct Case
    {
        int base;
        int amount;
        int rangeMin;
        int rangeMax;
        int lo;
        int hi;
        float x;
        int expected;
    };
    // A base outside the limits is not moved inside first. From -40 with amount 10, the sum is -40
    // + 16.7 = -23.3, limited to 0; starting from a limited base of 0 would give 13. The smallest
    // int as base is 2147483648 away from 0, which does not fit an int, so the distance needs a
    // wider type.
    const Case cases[] = {
        { 60, 0, 0, 127, 0, 127, 1.0f, 60 },     // no amount: the base
        { 200, 0, 0, 127, 0, 127, 1.0f, 127 },   // ... limited
        { 60, 100, 0, 127, 0, 127, 1.0f, 127 },
        { 60, 100, 127, 0, 0, 127, 0.5f, 94 },     // 93.5 rounds up
        { 60, -100, 20, 110, 0, 127, 1.0f, 20 },   // negative amounts aim at the lower end
        { 60, -50, 20, 110, 0, 127, 1.0f, 40 },
        { 60, 250, 0, 127, 0, 127, 1.0f, 127 },   // depth is limited to 1
        { 60, 100, 0, 127, 0, 127, 3.0f, 127 },
        { 60, 100, 0, 127, 0, 100, 1.0f, 100 },
        { 61, 50, 0, 60, 0, 127, 1.0f, 61 },        // 60.5 rounds away from zero
        { -3, -100, -10, 10, -10, 10, 0.5f, -7 },   // -6.5 rounds to -7
        { -40, 10, 0, 127, 0, 127, 1.0f, 0 },       // a base below the limits
        // The depth is worked out in single precision: 5 x 0.01 is just below
        // 0.05, so a distance of 10 moves 0.49999997 and rounds to nothing.
        { 0, 5, 0, 10, 0, 127, 1.0f, 0 },
        { 0, 5, 0, 30, 0, 127, 1.0f, 1 },        // 1.49999988
        { 0, -5, -10, 0, -127, 127, 1.0f, 0 },   // -0.49999997
        // Extreme stored values stay inside the limits.
        { std::numeric_limits<int>::max(), 50, 0, 127, 0, 127, 0.0f, 127 },
        { std::numeric_limits<int>::min(), -50, 0, 127, 0, 127, 0.0f, 0 },
        { std::numeric_limits<int>::max(), -100, 0, 127, 0, 127, 1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        const auto row = makeRow (2, 4, c.amount, c.rangeMin, c.rangeMax);
        EXPECT_EQ (applyRowDepth (c.base, row, c.lo, c.hi, c.x), c.expected)
            << "base " << c.base << ", amount " << c.amount << ", x " << c.x;
    }
}

// A row can be ruled out by its enabled flag, its destination, its amount, its source detail,
// missing event choices or by feeding back into its own block. The cases change few things at a
// time from a row that acts, so a failure points to one rule.
TEST (IsEffective, DecidesWhetherARowCanAct)
{
    // The helpers take the row by value and return the changed copy, so they can be nested inside
    // the table.
    auto choices = [] (MatrixRow row, int count) { row.eventChoiceCount = count; return row; };
    auto withDetail = [] (MatrixRow row, int detail) { row.sourceDetailId = detail; return row; };
    auto disabled = [] (MatrixRow row) { row.enabled = false; return row; };
    // Two non-zero block ids decide whether source and destination are the same block, and
    // otherwise the indices do. Source 10003 into 30003 shares index 3 and is refused, but ids 7
    // and 8 make it valid. Ids 7 and 7 refuse 10003 into 30004 although the indices differ, and
    // the pair 7 and 0 falls back to the indices.
    auto withIds = [] (MatrixRow row, juce::int64 source, juce::int64 destination) {
        row.sourceBlockId = source;
        row.destinationBlockId = destination;
        return row;
    };

    struct Case
    {
        const char* what;
        MatrixRow row;
        bool expected;
    };
    // Controller details are one-based, so 1..128 is the valid span and 0 and 129 fall outside.
    // Destination 19 needs event choices even when the amount is set. Note details need choices
    // for destination 4 but not for a pool toggle or another block. The last case shares port 3
    // with its destination and still acts: the self-feeding rule does not cover controller lanes.
    const Case cases[] = {
        { "default row", MatrixRow(), false },
        { "controller to velocity", makeRow (2, 4, 10), true },
        { "disabled", disabled (makeRow (2, 4, 10)), false },
        { "no destination", makeRow (2, 1, 10), false },
        { "retired destination", makeRow (2, 10, 10), false },
        { "no amount", makeRow (2, 4, 0), false },
        { "random needs no amount", makeRow (3, 4, 0), true },
        { "round robin needs an amount", makeRow (10, 4, 0), false },
        { "controller 0", withDetail (makeRow (2, 4, 10), 0), false },
        { "controller 129", withDetail (makeRow (2, 4, 10), 129), false },
        { "controller 128", withDetail (makeRow (2, 4, 10), 128), true },
        { "learn detail", withDetail (makeRow (2, 4, 10), 9001), false },
        { "alternate knob without choices", makeRow (3, 19, 2), false },
        { "alternate knob with choices", choices (makeRow (3, 19, 2), 2), true },
        { "note event without choices", withDetail (makeRow (10003, 4, 0), 1), false },
        { "note event with choices", choices (withDetail (makeRow (10003, 4, 0), 1064), 1), true },
        { "note event into a pool toggle", withDetail (makeRow (10003, 50002, 0), 2000), true },
        { "pattern level needs an amount", withDetail (makeRow (10003, 4, 0), 500), false },
        { "block into itself by index", withDetail (makeRow (10003, 30003, 0), 1), false },
        { "block into another block", withDetail (makeRow (10003, 30004, 0), 1), true },
        { "block ids differ", withIds (withDetail (makeRow (10003, 30003, 0), 1), 7, 8), true },
        { "block ids equal", withIds (withDetail (makeRow (10003, 30004, 0), 1), 7, 7), false },
        { "only one block id", withIds (withDetail (makeRow (10003, 30003, 0), 1), 7, 0), false },
        { "pattern CC into a block", makeRow (20301, 30003, 5), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.row.isEffective(), c.expected) << c.what;
}

// The return value tells whether the state was restarted, which is true for the first bind of a
// new state. Two steps of 1 leave position 2, and it must still read 2/3 after the amount changes,
// so editing an amount does not make a running row jump.
TEST (RowRuntime, BindRestartsOnlyWhenTheRowIdentityChanges)
{
    auto row = makeRow (10, 7, 1, 1, 4);
    MatrixRowRuntime state;

    EXPECT_TRUE (state.bind (row));
    state.advance (row, 0.0f);
    state.advance (row, 0.0f);

    row.amount = 2;   // the amount alone keeps the stepping
    EXPECT_FALSE (state.bind (row));
    EXPECT_NEAR (state.getNormalisedPosition (row), twoThirds, 1.0e-6f);

    struct Edit
    {
        const char* what;
        void (*apply) (MatrixRow&);
    };
    const Edit edits[] = {
        { "source", [] (MatrixRow& r) { r.sourceId = 11; } },
        { "destination", [] (MatrixRow& r) { r.destinationId = 8; } },
        { "detail", [] (MatrixRow& r) { r.sourceDetailId = 4; } },
        { "detail 2", [] (MatrixRow& r) { r.sourceDetail2Id = 9; } },
        { "range min", [] (MatrixRow& r) { r.rangeMin = 2; } },
        { "range max", [] (MatrixRow& r) { r.rangeMax = 3; } },
    };

    for (const auto& edit : edits)
    {
        MatrixRow edited (row);
        // Binding the unedited row first makes the edit the one difference between the two binds.
        // From the second pass on this bind restarts the state as well, because the previous
        // edited row is still bound.
        state.bind (row);
        state.advance (row, 0.0f);
        edit.apply (edited);

        EXPECT_TRUE (state.bind (edited)) << edit.what;
        EXPECT_FALSE (state.steppingInitialised) << edit.what;
        EXPECT_EQ (state.position, 0.0) << edit.what;
        // A second bind with the same row must not restart, or a caller that binds before each
        // step would never leave the start.
        EXPECT_FALSE (state.bind (edited)) << edit.what;
    }
}

// Gives a row something to show before its first step. A value that is already there is kept, so
// calling it again does no harm to a running row.
TEST (RowRuntime, InitialiseValueGivesTheFirstValue)
{
    const auto randomRow = makeRow (3, 7, 1, 1, 4);
    MatrixRowRuntime randomState;
    // A leftover remainder would shift the first steps of the new sequence, so it has to be
    // cleared along with the rest.
    randomState.stepRemainder = 5;
    randomState.initialiseValue (randomRow, 0.5f);
    EXPECT_EQ (randomState.value, 0.625f);
    EXPECT_EQ (randomState.stepRemainder, 0);
    randomState.initialiseValue (randomRow, 0.0f);   // keeps a value it has
    EXPECT_EQ (randomState.value, 0.625f);

    const auto pendulumDown = makeRow (11, 7, -1, 1, 4);
    MatrixRowRuntime pendulumState;
    pendulumState.initialiseValue (pendulumDown, 0.0f);
    EXPECT_EQ (pendulumState.value, 1.0f);
    EXPECT_EQ (pendulumState.direction, -1);
    // The first value does not use up a step: the row shows 1.0 at position 3, and this advance
    // takes it to position 2.
    EXPECT_NEAR (pendulumState.advance (pendulumDown, 0.0f), twoThirds, 1.0e-6f);

    const auto controller = makeRow (2, 4, 10);
    MatrixRowRuntime controllerState;
    controllerState.initialiseValue (controller, 0.5f);
    EXPECT_FALSE (controllerState.hasValue);
}

// The traits are independent of each other and must not be derived from one another. Destination
// 18 is pass driven but holds no value, and destination 3 is pass driven but cannot run on a bank
// engine.
TEST (DestinationTraits, HandlingAndSteppingPerDestination)
{
    using H = MatrixDestinationHandling;
    struct Case
    {
        int id;
        H handling;
        bool passDriven;
        bool bankEngineCapable;
        bool holdsValue;
    };
    const Case cases[] = {
        { 3, H::PatternRebuild, true, false, true },
        { 4, H::EngineValue, true, true, true },
        { 9, H::EngineValue, true, true, true },
        { 40000, H::EngineValue, true, true, true },
        { 52063, H::EngineValue, true, true, true },
        { 11, H::PatternRebuild, true, true, true },
        { 17, H::PatternRebuild, true, true, true },
        { 19, H::PatternRebuild, true, true, true },
        { 20, H::PatternRebuild, true, true, true },
        { 18, H::StepReset, true, true, false },
        { 1, H::EngineValue, false, true, true },
        { 2, H::EngineValue, false, true, true },
        { 10, H::EngineValue, false, true, true },
        { 30000, H::EngineValue, false, true, true },
        { 40008, H::EngineValue, false, true, true },
        { 51003, H::EngineValue, false, true, true },
    };

    for (const auto& c : cases)
    {
        const auto traits = getMatrixDestinationTraits (c.id);
        EXPECT_EQ (traits.handling, c.handling) << c.id;
        EXPECT_EQ (traits.passDriven, c.passDriven) << c.id;
        EXPECT_EQ (traits.bankEngineCapable, c.bankEngineCapable) << c.id;
        EXPECT_EQ (traits.holdsValue, c.holdsValue) << c.id;
    }

    // Needing a full rebuild is narrower than PatternRebuild handling: 11 and 19 have that
    // handling but are not in this group.
    for (int id : { 3, 12, 14, 20 })
        EXPECT_TRUE (isFullRebuildDestination (id)) << id;

    for (int id : { 4, 11, 13, 19 })
        EXPECT_FALSE (isFullRebuildDestination (id)) << id;
}

// A row is stepped by the pass when its source steps, its detail is not one of the engine cadences
// 2 and 3, and its destination is pass driven. For a bank engine the destination must also be
// capable of running there, which rules out destination 3 but not 18.
TEST (PassStepping, OnlyCadenceRowsOnPassDrivenDestinationsOutsideEngineCadences)
{
    auto row = [] (int source, int detail, int destination, int amount) {
        auto r = makeRow (source, destination, amount, 1, 4);
        r.sourceDetailId = detail;
        return r;
    };

    struct Case
    {
        const char* what;
        MatrixRow row;
        bool forBank;
        bool modulated;
        bool expected;
    };
    const Case cases[] = {
        { "random step qty on velocity", row (3, 1, 4, 0), false, false, true },
        { "round robin rotation on duration", row (10, 5, 9, 1), false, false, true },
        { "trig cadence steps in the engine", row (3, 2, 4, 1), false, false, false },
        { "ratchet cadence steps in the engine", row (11, 3, 5, 1), false, false, false },
        { "controller source", row (2, 1, 4, 10), false, false, false },
        { "lane choice is not pass driven", row (3, 1, 2, 1), false, false, false },
        { "pattern bank on the primary engine", row (3, 1, 3, 1), false, false, true },
        { "pattern bank on a bank engine", row (3, 1, 3, 1), true, false, false },
        { "step reset on a bank engine", row (10, 4, 18, 1), true, false, true },
        { "round robin without amount", row (10, 1, 4, 0), false, false, false },
        { "round robin whose amount is modulated", row (10, 1, 4, 0), false, true, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.row.isPassStepped (c.forBank, c.modulated), c.expected) << c.what;

    // A stored amount of 0 does not rule a stepping row out while something else modulates that
    // amount, since the amount in use may differ from 0. Controller rows do not get this
    // exception.
    const auto zeroAmountPendulum = row (11, 2, 4, 0);
    EXPECT_FALSE (zeroAmountPendulum.isEffectiveWhenModulated (false));
    EXPECT_TRUE (zeroAmountPendulum.isEffectiveWhenModulated (true));
    EXPECT_FALSE (row (2, 1, 4, 0).isEffectiveWhenModulated (true));   // only stepping rows
}

// Bank targets count from 1 and banks from 0, so target 3 lets bank 2 pass. Targets 0, 5 and -1
// name no single bank and let every tested bank through. Bank -1 matches no single target, so
// target 1 refuses it.
TEST (BankGate, PatternRowsAddressAllBanksOrOne)
{
    struct Case
    {
        int destination;
        int bankTarget;
        int bank;
        bool expected;
    };
    const Case cases[] = {
        { 4, 0, 2, true },
        { 4, 5, 0, true },
        { 4, -1, -1, true },
        { 4, 3, 2, true },
        { 4, 3, 1, false },
        { 4, 1, -1, false },
        { 3, 2, 3, true },   // Pattern Bank rows choose the bank themselves
    };

    for (const auto& c : cases)
    {
        auto r = makeRow (3, c.destination, 1);
        r.destinationBankTargetId = c.bankTarget;
        EXPECT_EQ (r.passesBankGate (c.bank), c.expected)
            << "target " << c.bankTarget << ", bank " << c.bank;
    }

    // An amount row must not drive its own amount: 40003 less 40000 is index 3, so 3 is refused as
    // first argument and 1 is accepted. The bank gate applies on top, and target 2 admits bank 1
    // but neither 0 nor -1.
    auto amountRow = makeRow (2, 40003, 20);
    EXPECT_TRUE (amountRow.isAmountRowFor (1, 2));
    EXPECT_FALSE (amountRow.isAmountRowFor (3, 2));   // not for itself
    amountRow.destinationBankTargetId = 2;
    EXPECT_TRUE (amountRow.isAmountRowFor (1, 1));
    EXPECT_FALSE (amountRow.isAmountRowFor (1, 0));
    EXPECT_FALSE (amountRow.isAmountRowFor (1, -1));
    amountRow.amount = 0;
    EXPECT_FALSE (amountRow.isAmountRowFor (1, 1));   // not effective
}

// Stepped destinations compare the mapped integers: on 0..3, 0.1 and 0.15 give 0.3 and 0.45, which
// both round to 0, while 0.2 gives 0.6 and rounds to 1.
TEST (MappedValueChanged, ComparesDestinationValues)
{
    const auto velocityRow = makeRow (2, 4, 10, 0, 3);
    EXPECT_FALSE (velocityRow.mappedValueChanged (0.1f, 0.15f));   // both map to 0
    EXPECT_TRUE (velocityRow.mappedValueChanged (0.1f, 0.2f));     // 0 and 1

    // Destination 17 compares the unit values themselves, so a difference far smaller than one
    // mapped step counts. Two NaN values count as changed because NaN is unequal to itself.
    const auto gateRow = makeRow (2, 17, 10, 0, 8);
    EXPECT_TRUE (gateRow.mappedValueChanged (0.1f, 0.10001f));
    EXPECT_FALSE (gateRow.mappedValueChanged (0.5f, 0.5f));
    EXPECT_TRUE (gateRow.mappedValueChanged (std::nanf (""), std::nanf ("")));
}
