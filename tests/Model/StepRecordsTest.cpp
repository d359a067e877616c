/*
 * Tests how interval input rows become the entries that a pattern steps through.
 * intervalEntriesFromInput puts the fundamental first and then appends the active rows in their
 * order, converting the gate on the way. activeRowIntervals gives the row intervals directly from
 * the input and has to agree with what collectEntryIntervals reads back from the built entries.
 * The last test compares the default controller lanes of steps and banks.
 */
#include <gtest/gtest.h>

#include "Model/StepFxRecords.h"
#include "Model/StepRecords.h"

namespace
{
    IntervalInputRow makeRow (bool active, int semitones)
    {
        IntervalInputRow row;
        row.active = active;
        row.semitones = semitones;
        return row;
    }
}   // namespace

TEST (IntervalEntriesFromInput, FundamentalAlwaysFirstThenOnlyActiveRowsInOrder)
{
    IntervalInputState input;
    // The fundamental ignores its active flag when steps are built, while for the other rows the
    // flag decides. Of 7, 3, -5 and 1 only 7 and -5 remain, which makes three entries.
    input.fundamental = makeRow (false, 0);
    input.rows = { makeRow (true, 7), makeRow (false, 3), makeRow (true, -5), makeRow (false, 1) };

    const auto entries = intervalEntriesFromInput (input);

    // An ASSERT ends the test here if the size is wrong, before the lines below index past the
    // end.
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_FALSE (entries[0].active);   // an inactive Fundamental still gives the first step
    EXPECT_EQ (entries[0].semitones, 0);
    EXPECT_TRUE (entries[1].active);
    EXPECT_EQ (entries[1].semitones, 7);
    EXPECT_EQ (entries[2].semitones, -5);
}

TEST (IntervalEntriesFromInput, AllRowsInactiveGivesOnlyTheFundamental)
{
    IntervalInputState input;
    input.rows = { makeRow (false, 4), makeRow (false, 2) };

    const auto entries = intervalEntriesFromInput (input);

    ASSERT_EQ (entries.size(), 1u);
    // The fundamental was left untouched, so this also shows that a new input row starts out
    // active.
    EXPECT_TRUE (entries[0].active);
}

TEST (IntervalEntriesFromInput, ActiveRowIntervalsMatchTheBuiltSteps)
{
    // The last list has a zero and a repeated 12, so either function would be caught dropping them
    // on its own.
    const std::vector<std::vector<IntervalInputRow>> cases {
        {},
        { makeRow (false, 4), makeRow (false, 2) },
        { makeRow (true, 7), makeRow (false, 3), makeRow (true, -5), makeRow (false, 1) },
        { makeRow (true, 0), makeRow (true, 12), makeRow (true, 12), makeRow (true, -24) },
    };

    for (const auto& rows : cases)
    {
        IntervalInputState input;
        // The fundamental is not a row interval. Giving it 3 makes it show up if
        // collectEntryIntervals failed to leave out the first entry.
        input.fundamental = makeRow (false, 3);
        input.rows = rows;
        EXPECT_EQ (activeRowIntervals (input), collectEntryIntervals (intervalEntriesFromInput (input)));
    }

    // The loop only compares the two functions with each other, and both could be wrong in the
    // same way; this fixed list rules that out.
    IntervalInputState input;
    input.rows = { makeRow (true, 7), makeRow (false, 3), makeRow (true, -5) };
    EXPECT_EQ (activeRowIntervals (input), (std::vector<int> { 7, -5 }));
}

TEST (IntervalEntriesFromInput, GateTenthsBecomeSinglePrecisionFractionsExceptTheDefaultTen)
{
    // The fraction is tenths x 0.1 multiplied in single precision, so some
    // results sit one float above the float nearest to the decimal value
    // (9 gives 0.900000036, where 0.9f is 0.899999976). The values are exact.
    struct Case
    {
        int tenths;
        float expected;
    };
    // Ten tenths is the one value that is not converted: it gives -1 instead of 1.0, while its
    // neighbours 9 and 12 are multiplied as usual.
    const Case cases[] = {
        { 10, -1.0f },   // the pattern's own gate
        { 9, 0.900000036f },
        { 13, 1.30000007f },
        { 21, 2.10000014f },
        { 5, 0.5f },
        { 12, 1.20000005f },   // no clamp above the full gate
        { 20, 2.0f },
        { 0, 0.0f },
        { -9, -0.900000036f },   // nor below
        { -3, -0.300000012f },
    };

    for (const auto& c : cases)
    {
        IntervalInputState input;
        input.fundamental.gateTenths = c.tenths;
        // The same row goes in twice, as the fundamental and as an ordinary active row, so both
        // ways into the result must convert the gate alike.
        input.rows.push_back (input.fundamental);
        const auto entries = intervalEntriesFromInput (input);

        ASSERT_EQ (entries.size(), 2u);
        // EXPECT_EQ is needed here: EXPECT_FLOAT_EQ accepts floats a few steps apart and would not
        // notice a change to double precision.
        EXPECT_EQ (entries[0].noteLengthOverride, c.expected) << "gateTenths " << c.tenths;
        EXPECT_EQ (entries[1].noteLengthOverride, c.expected) << "gateTenths " << c.tenths;
    }

    EXPECT_NE (0.900000036f, 0.9f);   // the table tells single from double precision
}

TEST (IntervalEntriesFromInput, CarriesTheRowFieldsAndLeavesTheRestAtDefaults)
{
    IntervalInputState input;
    IntervalInputRow row = makeRow (true, 14);
    row.portamento = 30;
    row.velocity = 77;
    row.durationValue = 6;
    row.stackBankA = 4;
    row.ratchetCount = 3;
    row.ratchetTiming = 2;
    input.rows.push_back (row);

    // Entry 0 is the fundamental, so the row is entry 1. The entry is copied, since the vector it
    // comes from is gone after this statement.
    const auto step = intervalEntriesFromInput (input)[1];
    const IntervalEntry defaults;

    EXPECT_EQ (step.semitones, 14);
    EXPECT_EQ (step.portamento, 30);
    EXPECT_EQ (step.velocity, 77);
    // The duration only changes type, from 6 to 6.0f; it is not scaled by a tenth as the gate is.
    EXPECT_EQ (step.noteDurationOverride, 6.0f);
    EXPECT_EQ (step.stackBankA, 4);
    EXPECT_EQ (step.ratchetCount, 3);
    EXPECT_EQ (step.ratchetTiming, 2);
    EXPECT_EQ (step.skipRest, 0);
    EXPECT_EQ (step.stackBankB, defaults.stackBankB);
    EXPECT_EQ (step.stepDirection, defaults.stepDirection);
    EXPECT_EQ (step.midiOutChannel, 1);
    EXPECT_EQ (step.arpMsOverride, 1001);   // the stack bank's own spread until the matrix sets one
    EXPECT_FALSE (step.altSnapsInited);
}

TEST (StepRecordDefaults, StepAndBankControllerLanesDiffer)
{
    const IntervalEntry entry;
    const StepFxBank bank;

    for (const auto& lane : entry.ccLanes)
    {
        EXPECT_EQ (lane.ccNumber, 0);
        EXPECT_EQ (lane.ccValue, 64);
        EXPECT_EQ (lane.ccProb, 1.0f);
    }

    // Bank lanes start at controller number 1 and step lanes at 0, so the two cannot share one set
    // of defaults.
    for (const auto& lane : bank.bankCcLanes)
    {
        EXPECT_EQ (lane.ccNumber, 1);
        EXPECT_EQ (lane.ccSlew, 0);
    }

    for (const auto& snapshot : entry.altSnapshots)
    {
        EXPECT_EQ (snapshot.velocity, 100);
        EXPECT_EQ (snapshot.clockRelation, -1);
        EXPECT_EQ (snapshot.probStackBanks[3], 1.0f);
    }
}
