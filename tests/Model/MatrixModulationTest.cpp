/*
 * Checks how matrix rows change the amounts of other rows, how often stepping rows advance, and
 * when event rows pass their filter or share a target. Most tests walk a table of cases, build
 * rows from a controller snapshot and compare the results. Pattern rows write their results to a
 * separate output and compound in row order, while applying global rows changes the row array
 * itself and disables the rows that served as amount sources. In both, a full-scale controller
 * moves a target from its present amount toward the top of the range by the acting row's amount in
 * percent.
 */
#include "Model/MatrixModulation.h"
#include "Model/MatrixVocabulary.h"
#include "support/MatrixRows.h"

#include <gtest/gtest.h>

#include <memory>

// Rows aimed at other rows' amounts, the cadences of stepping rows and the rules between rows.

namespace
{
    using velto::test::controllerRow;

    // A row that advances by steps and takes its value from what it has stepped to, not from a
    // controller. Used as an amount row, it therefore needs an entry in PatternRowValues.
    MatrixRow roundRobin (int destination, int amount, int lo, int hi)
    {
        MatrixRow row;
        row.sourceId = MatrixSource::roundRobin;
        row.sourceDetailId = MatrixSource::cadenceStepQty;
        row.amount = amount;
        row.destinationId = destination;
        row.rangeMin = lo;
        row.rangeMax = hi;
        return row;
    }

    // Gives all 128 controllers the same level, so the controller number chosen for a row does not
    // affect the result.
    MatrixSourceSnapshot controllers (float value)
    {
        MatrixSourceSnapshot snapshot;

        for (int i = 0; i < 128; ++i)
            snapshot.values[(size_t) i] = value;

        return snapshot;
    }
}

TEST (PatternAmountModulation, RowsAimedAtAnotherRowsAmountCompoundInRowOrder)
{
    using namespace MatrixDestination;
    const auto full = controllers (1.0f);

    struct Case
    {
        const char* name;
        std::function<void (std::array<MatrixRow, 8>&)> rows;
        PatternRowValues values;
        int bank;
        int target;
        int expectedAmount;
        bool modulated;
    };

    PatternRowValues none;
    PatternRowValues stepped;
    // The index is the number of the row supplying the value, here row 1, and not the row it is
    // aimed at.
    stepped.value[1] = 1.0f;
    stepped.hasValue[1] = true;

    // With a start of 20 and an amount of 50, the first row gives 20 + 0.5 x 80 = 60. A second
    // such row starts from there: 60 + 0.5 x 40 = 80. The stepping row with value 1.0 goes
    // straight to 100, although its own amount is only 10.
    const Case cases[] {
        { "amount 50 at full scale moves the target halfway toward the top",
          [] (auto& r) { r[0] = controllerRow (1, velocity, 20, 0, 127); r[1] = controllerRow (1, firstPatternRowAmount, 50, -100, 100); },
          none, 0, 0, 60, true },
        { "a second row starts from the first one's result",
          [] (auto& r) {
        r[0] = controllerRow (1, velocity, 20, 0, 127);
        r[1] = controllerRow (1, firstPatternRowAmount, 50, -100, 100);
        r[2] = controllerRow (1, firstPatternRowAmount, 50, -100, 100);
         },
          none, 0, 0, 80, true },
        { "a row aimed at its own amount does nothing",
          [] (auto& r) { r[0] = controllerRow (1, firstPatternRowAmount, 100, -100, 100); },
          none, 0, 0, 100, false },
        { "a stepping amount row without a value leaves its target",
          [] (auto& r) { r[0] = controllerRow (1, velocity, 20, 0, 127); r[1] = roundRobin (firstPatternRowAmount, 10, -100, 100); },
          none, 0, 0, 20, false },
        { "a stepping amount row with a value sets it at full depth",
          [] (auto& r) { r[0] = controllerRow (1, velocity, 20, 0, 127); r[1] = roundRobin (firstPatternRowAmount, 10, -100, 100); },
          stepped, 0, 0, 100, true },
        { "a Round Robin target on the stack bank (0..11) is limited to 6",
          [] (auto& r) { r[0] = roundRobin (stackBank, 1, 0, 11); r[1] = controllerRow (1, firstPatternRowAmount, 100, -100, 100); },
          none, 0, 0, 6, true },
        { "an amount row for bank 2 does not act for bank 0",
          [] (auto& r) {
        r[0] = controllerRow (1, velocity, 20, 0, 127);
        r[1] = controllerRow (1, firstPatternRowAmount, 100, -100, 100);
        // The row's bank target counts from 1 and the bank argument from 0, so 2 does not match
        // bank 0. In the next case target 1 matches a bank of -1, because a negative bank is
        // treated as bank A.
        r[1].destinationBankTargetId = 2;
         },
          none, 0, 0, 20, false },
        { "with a bank below 0, rows for bank A act",
          [] (auto& r) {
        r[0] = controllerRow (1, velocity, 20, 0, 127);
        r[1] = controllerRow (1, firstPatternRowAmount, 100, -100, 100);
        r[1].destinationBankTargetId = 1;
         },
          none, -1, 0, 100, true },
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rows = std::make_unique<std::array<MatrixRow, 8>>();
        c.rows (*rows);
        auto out = std::make_unique<ModulatedPatternRows>();
        applyPatternRowAmountModulation (*rows, full, c.values, c.bank, *out);
        EXPECT_EQ (out->rows[(size_t) c.target].amount, c.expectedAmount);
        // The flag tells a target that was really modulated from one that merely kept its amount,
        // as with the self-aimed row that stays at 100.
        EXPECT_EQ (out->amountModulated[(size_t) c.target], c.modulated);
    }
}

TEST (GlobalAmountModulation, TheLastRowWinsAndAmountRowsComeOutDisabled)
{
    using namespace MatrixDestination;
    auto rows = std::make_unique<std::array<MatrixRow, 64>>();
    auto& r = *rows;
    r[0] = controllerRow (1, velocity, 20, 0, 127);
    r[1] = controllerRow (1, firstGlobalRowAmount, 50, -100, 100);
    r[2] = controllerRow (1, firstGlobalRowAmount, 100, -100, 100);
    // Row 3 points at itself. Its amount stays at 100, yet it still comes out disabled like the
    // other amount rows.
    r[3] = controllerRow (1, firstGlobalRowAmount + 3, 100, -100, 100);   // its own amount

    // Works in place: row 0 receives the new amount, 20 + 1.0 x 80 = 100, and the amount rows are
    // switched off in the same array.
    applyGlobalRowAmountModulation (r.data(), controllers (1.0f), nullptr, 0);
    EXPECT_EQ (r[0].amount, 100) << "the later row decides, from the target's own amount";
    EXPECT_FALSE (r[1].enabled);
    EXPECT_FALSE (r[2].enabled);
    EXPECT_FALSE (r[3].enabled);
    EXPECT_EQ (r[3].amount, 100);
}

TEST (GlobalAmountModulation, AnAmountRowActsWithTheAmountAnEarlierRowGaveIt)
{
    using namespace MatrixDestination;
    auto rows = std::make_unique<std::array<MatrixRow, 64>>();
    auto& r = *rows;
    r[0] = controllerRow (1, velocity, 20, 0, 127);
    r[1] = controllerRow (1, firstGlobalRowAmount + 2, 10, -100, 100);
    // This row is a target and a source at once. Row 1 comes before it, so its new amount is
    // settled by the time it acts on row 0.
    r[2] = controllerRow (1, firstGlobalRowAmount + 0, 20, -100, 100);

    std::array<const MatrixRow*, 64> refs;

    for (size_t i = 0; i < refs.size(); ++i)
        refs[i] = &r[i];

    std::array<int, 64> amounts;
    // Only fills the amounts array. Row 2 gets 20 + 0.10 x 80 = 28, then row 0 gets 20 + 0.28 x 80
    // = 42.4, stored as 42; with its own 20, row 2 would have given 36.
    computeGlobalRowAmounts (refs, controllers (1.0f), nullptr, 0, amounts);
    EXPECT_EQ (amounts[2], 28) << "row 1 moves row 2 a tenth of the way from 20 to 100";
    EXPECT_EQ (amounts[0], 42) << "row 2 acts at 28, not at its own 20";
    EXPECT_EQ (r[2].amount, 20) << "the rows stay as they are";
    EXPECT_TRUE (r[2].enabled);

    // Applying must agree with the amounts just computed, but this time the rows are changed. Row
    // 2 keeps its new 28 and is disabled, while row 0, which is no amount row, stays enabled.
    applyGlobalRowAmountModulation (r.data(), controllers (1.0f), nullptr, 0);
    EXPECT_EQ (r[0].amount, 42);
    EXPECT_EQ (r[2].amount, 28);
    EXPECT_FALSE (r[1].enabled);
    EXPECT_FALSE (r[2].enabled);
    EXPECT_TRUE (r[0].enabled);
}

TEST (GlobalAmountModulation, AToggleTargetTakesAOneBasedChoice)
{
    using namespace MatrixDestination;

    struct Case
    {
        int choices;
        int amount;
        float controller;
        int expected;
    };

    // The amount of such a row is a choice number, so the range from -100 to 100 is spread over 1
    // to the choice count. With five choices, a controller at 0.5 lands in the middle of the
    // range, which is choice 3.
    const Case cases[] {
        { 1, 3, 1.0f, 1 },   // one choice: always 1
        { 3, 1, 1.0f, 3 },   // the top of the range picks the last choice
        { 3, 1, 0.0f, 1 },
        { 5, 3, 0.5f, 3 },   // the middle stays the middle
    };

    for (const auto& c : cases)
    {
        auto rows = std::make_unique<std::array<MatrixRow, 64>>();
        auto& r = *rows;
        r[0].sourceId = MatrixSource::firstPatternNote + 2;
        r[0].sourceDetailId = MatrixSource::noteDetailAny;
        // This behavior together with eventChoiceCount makes the amount a choice and not a depth;
        // without it the target would be treated like the percentages in the tests above.
        r[0].eventBehaviorId = 3;
        r[0].eventChoiceCount = c.choices;
        r[0].amount = c.amount;
        r[0].destinationId = velocity;
        r[1] = controllerRow (1, firstGlobalRowAmount, 100, -100, 100);

        applyGlobalRowAmountModulation (r.data(), controllers (c.controller), nullptr, 0);
        EXPECT_EQ (r[0].amount, c.expected) << c.choices << " choices at " << c.controller;
    }
}

TEST (CadenceAdvances, QuantitiesRemaindersAndCounters)
{
    struct Case
    {
        const char* name;
        int cadence, quantity;
        bool justBound;
        juce::uint32 steps;
        int stepCount, reading, remainderBefore, lastCounter;
        bool primed;
        juce::int64 expected;
        int remainderAfter;
    };

    // Steps are added to the remainder and divided by the quantity: 2 + 5 = 7 with quantity 3
    // gives 2 advances and leaves 1. For a rotation the divisor is quantity times step count, so
    // 30 steps over 14 give 2 and leave 2.
    const Case cases[] {
        { "Step Qty 1: one per step", MatrixSource::cadenceStepQty, 1, false, 5, 8, 0, 0, 0, false, 5, 0 },
        { "Step Qty 3: the remainder carries", MatrixSource::cadenceStepQty, 3, false, 5, 8, 0, 2, 0, false, 2, 1 },
        { "Step Qty 0 counts as 1", MatrixSource::cadenceStepQty, 0, false, 2, 8, 0, 0, 0, false, 2, 0 },
        { "Rotation 2 on 7 steps: every 14 steps", MatrixSource::cadenceRotation, 2, false, 30, 7, 0, 0, 0, false, 2, 2 },
        { "a row just bound drops the steps", MatrixSource::cadenceStepQty, 1, true, 5, 8, 0, 3, 0, false, 0, 3 },
        { "Specific: the counter difference", MatrixSource::cadenceSpecific, 3, false, 0, 8, 7, 0, 4, true, 3, 0 },
        { "Specific: the first reading only primes", MatrixSource::cadenceSpecific, 3, false, 0, 8, 7, 0, 0, false, 0, 0 },
        { "Specific 65 or more never advances", MatrixSource::cadenceSpecific, 65, false, 0, 8, 7, 0, 0, true, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MatrixRow row;
        row.sourceId = MatrixSource::random;
        row.sourceDetailId = c.cadence;
        row.sourceDetail2Id = c.quantity;
        MatrixRowRuntime runtime;
        runtime.stepRemainder = c.remainderBefore;
        runtime.lastCounter = c.lastCounter;
        runtime.counterPrimed = c.primed;

        EXPECT_EQ (matrixCadenceAdvances (row, runtime, c.justBound, c.steps, c.stepCount, c.reading), c.expected);
        // The remainder is part of the result, since the next call continues from it.
        EXPECT_EQ (runtime.stepRemainder, c.remainderAfter);
    }
}

TEST (EventRows, NoteFiltersKindsAndTargets)
{
    MatrixSourceSnapshot snapshot;
    // Note levels are stored as note number / 127, and the filter has to get 64 back from this.
    // Blocks that are not set, such as block 3, count as having played nothing.
    snapshot.values[MatrixSourceSnapshot::firstNoteLevel + 2] = 64.0f / 127.0f;   // block 2 played E4

    struct Case
    {
        int source;
        int detail;
        bool passes;
    };

    // For note 64 the detail 1064 passes and 1060 does not, so these compare the exact note. 2004
    // passes because 64 mod 12 is 4, in whatever octave. Sources other than pattern notes pass
    // regardless of the detail.
    const Case cases[] {
        { MatrixSource::firstPatternNote + 2, 1, true },
        { MatrixSource::firstPatternNote + 2, 1064, true },
        { MatrixSource::firstPatternNote + 2, 1060, false },
        { MatrixSource::firstPatternNote + 2, 2004, true },
        { MatrixSource::firstPatternNote + 2, 2005, false },
        { MatrixSource::firstPatternNote + 3, 1, false },    // block 3 played nothing
        { MatrixSource::firstPatternNote + 64, 1, false },   // no block 64
        { MatrixSource::firstPatternNote + 2, 7, true },     // not a note detail
        { MatrixSource::midiCc, 2, true },
    };

    for (const auto& c : cases)
    {
        MatrixRow row;
        row.sourceId = c.source;
        row.sourceDetailId = c.detail;
        EXPECT_EQ (passesEventDetailFilter (row, snapshot), c.passes) << c.source << " " << c.detail;
    }

    MatrixRow a, b;
    a.destinationId = b.destinationId = MatrixDestination::velocity;
    a.targetTypeId = b.targetTypeId = 3;
    // Two zone blocks are in use, so the differing entries 9 and 1 at index 3 are ignored. The
    // change at index 1 further down lies inside the zone and makes the targets differ.
    a.targetZoneBlockCount = b.targetZoneBlockCount = 2;
    a.targetZoneBlocks = { 5, 6, 0, 9 };
    b.targetZoneBlocks = { 5, 6, 0, 1 };
    EXPECT_TRUE (sameMatrixTarget (a, b)) << "only the zone's own blocks count";
    b.targetZoneBlocks[1] = 7;
    EXPECT_FALSE (sameMatrixTarget (a, b));
    // Copying a again undoes the zone change, so the bank is the only difference left and must be
    // enough to separate the targets.
    b = MatrixRow (a);
    b.destinationBankTargetId = 1;
    EXPECT_FALSE (sameMatrixTarget (a, b));
}
