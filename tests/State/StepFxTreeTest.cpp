/*
 * Builds small value trees by hand, runs them through the step effect's readers and writers, and
 * checks the fields or properties that come out. The cases concentrate on stored values that are
 * out of range, absent or contradictory, because the readers must turn those into usable settings.
 * Whole patterns, single banks, entries and controller lanes are each tested at their own level,
 * so a failure points at the layer that caused it. The last test works on plain structs instead,
 * fitting a bank's step cut to the cycle formed by the interval rows.
 */
#include <gtest/gtest.h>

#include "State/TreeCompare.h"

#include "State/StateIds.h"
#include "State/StepFxTree.h"

using TreeCompare::node;

namespace
{
    // The index is set after the listed properties, so the argument wins over an "index" in the
    // list.
    juce::ValueTree bankNode (int index, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto bank = node (PatchIds::Bank, properties);
        bank.setProperty (PatchIds::index, index, nullptr);
        return bank;
    }
}

// Input and output read the same stored number by different rules. Input keeps -1, 0 and 17, while
// output turns -1 and 0 into 1 but also keeps 18, which input lowers to 16. Stored 1000 and 1103
// mean 0 for input, yet output just limits them to 16; 1108 gives 16 on both sides.
TEST (StepFxTree, ChannelRules)
{
    struct Case
    {
        int stored;
        int input;
        int output;
    };
    const Case cases[] = {
        { -1, -1, 1 },
        { 0, 0, 1 },
        { 17, 17, 17 },
        { 18, 16, 18 },
        { 1000, 0, 16 },
        { 1103, 0, 16 },
        { 1108, 16, 16 },
        { -5, 1, 1 },
        { 25, 16, 16 },
        { 9, 9, 9 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (normaliseInputChannel (c.stored), c.input) << c.stored;
        EXPECT_EQ (normaliseOutputChannel (c.stored), c.output) << c.stored;
    }
}

TEST (StepFxTree, BanksByIndexAndDerivedRouting)
{
    auto tree = node (PatchIds::StepFx, { { "liveBank", 5 } });
    // Children are deliberately out of order, so a bank's place must come from its index property
    // and not from its position. Neither the bank with index 4 nor the one without an index may
    // end up in bank 0, which stays at mode 1.
    tree.appendChild (bankNode (4, { { "mode", 3 } }), nullptr);
    tree.appendChild (node (PatchIds::Bank, { { "mode", 3 } }), nullptr);
    tree.appendChild (bankNode (1, { { "mode", 2 } }), nullptr);
    tree.appendChild (bankNode (1, { { "mode", 4 } }), nullptr);
    tree.appendChild (bankNode (3, { { "midiOutChannel", 17 }, { "separateMidiOutput", true } }), nullptr);
    tree.appendChild (bankNode (2, { { "midiInChannel", 17 } }), nullptr);

    const auto fx = readStepFxTree (tree);
    EXPECT_EQ (fx.banks[0].mode, 1);
    EXPECT_EQ (fx.banks[1].mode, 4);     // the later child wins
    EXPECT_EQ (fx.midiOutChannel, 17);   // from live bank 3 (liveBank 5 clamped): into the matrix
    EXPECT_EQ (fx.midiInChannel, 17);    // some bank listens to the matrix

    // The routing is moved up to the pattern: bank 3 was stored with a separate output and reads
    // back without it, and the input channel found in bank 2 is given to each bank.
    for (const auto& bank : fx.banks)
    {
        EXPECT_FALSE (bank.separateMidiOutput);
        EXPECT_EQ (bank.midiInChannel, 17);
        EXPECT_EQ (bank.internalMidiSourceBlock, -1);
    }

    // With no bank children there is nothing to derive the routing from, so the pattern's own
    // channels count, under the rules of ChannelRules: 1102 becomes input 0 and 0 becomes output
    // 1. The bank number 9 is held at 3, the last bank.
    auto stored = node (PatchIds::StepFx, { { "midiInChannel", 1102 }, { "midiOutChannel", 0 }, { "primeBank", 9 }, { "midiInputHandling", 4 } });
    const auto fx2 = readStepFxTree (stored);
    EXPECT_EQ (fx2.midiInChannel, 0);
    EXPECT_EQ (fx2.midiOutChannel, 1);
    EXPECT_EQ (fx2.primeBank, 3);
    EXPECT_EQ (fx2.midiInputHandling, 1);
}

TEST (StepFxTree, BankInitialisedFlagAndWrittenInput)
{
    // Without a stored flag, the content decides: a step count marks the bank as initialised, a
    // bare index does not. A stored false wins even when other settings are present.
    EXPECT_TRUE (readBankTree (bankNode (0, { { "userDefinedStepCount", 12 } })).patternBankInitialised);
    EXPECT_FALSE (readBankTree (bankNode (0, {})).patternBankInitialised);
    EXPECT_FALSE (readBankTree (bankNode (0, { { "patternBankInitialised", false }, { "mode", 2 } })).patternBankInitialised);

    // The separate flag stays true through the whole loop, so a written false can come from the
    // channel alone. Channel 1000 switches the flag off, while 1103 leaves it on; both are written
    // as channel 0, and 25 is limited to 16.
    StepFxBank bank;
    bank.separateMidiInput = true;

    struct Case
    {
        int channel;
        bool separate;
        int written;
    };
    const Case cases[] = { { 1000, false, 0 }, { 1103, true, 0 }, { 25, true, 16 }, { 5, true, 5 } };

    for (const auto& c : cases)
    {
        bank.midiInOverrideChannel = c.channel;
        const auto written = writeBankTree (bank, 0);
        EXPECT_EQ ((bool) written.getProperty (PatchIds::separateMidiInput), c.separate) << c.channel;
        EXPECT_EQ ((int) written.getProperty (PatchIds::midiInOverrideChannel), c.written) << c.channel;
    }

    // A bank without entries still writes all six lists, which read back empty.
    const auto written = writeBankTree (StepFxBank(), 2);
    int lists = 0;

    // Lists are recognised by the end of their type name, so a new child type ending in "Entries"
    // would change this count.
    for (const auto& child : written)
        if (child.getType().toString().endsWith ("Entries"))
            ++lists;

    EXPECT_EQ (lists, 6);
    EXPECT_TRUE (readBankTree (written).UserEntries.empty());
}

TEST (StepFxTree, EntryReadingRules)
{
    struct Mask
    {
        int stored;
        int expected;
    };

    // The results match limiting the mask to 0..15 and then setting its lowest bit: 6 becomes 7,
    // 16 becomes 15 and -8 becomes 1. Cutting off the high bits instead would turn 16 into 1.
    for (const auto& m : { Mask { 0, 1 }, Mask { 6, 7 }, Mask { 16, 15 }, Mask { -8, 1 } })
        EXPECT_EQ (readEntryTree (node (PatchIds::Entry, { { "alternateActiveMask", m.stored } })).alternateActiveMask, m.expected);

    EXPECT_EQ (readEntryTree (node (PatchIds::Entry, { { "alternateIndex", 0 } })).alternateIndex, 1);
    EXPECT_EQ (readEntryTree (node (PatchIds::Entry, { { "alternateIndex", 9 } })).alternateIndex, 4);

    struct Ratchet
    {
        juce::var mode, count, timing;
        int expectedMode, expectedCount, expectedTiming;
    };
    // A void count or timing means that the key is left out of the tree; it then reads as 2 here.
    // In each row the expected mode is the larger of the two expected parts, so a stored mode of 0
    // with parts 1 and 2 reads as 2.
    const Ratchet ratchets[] = {
        { 2, juce::var(), juce::var(), 2, 2, 2 },
        { 0, 1, 2, 2, 1, 2 },
        { 5, juce::var(), 0, 2, 2, 0 },
    };

    for (const auto& r : ratchets)
    {
        auto tree = node (PatchIds::Entry, { { "ratchetMode", r.mode } });

        if (! r.count.isVoid()) tree.setProperty (PatchIds::ratchetCountMode, r.count, nullptr);
        if (! r.timing.isVoid()) tree.setProperty (PatchIds::ratchetTimingMode, r.timing, nullptr);

        const auto entry = readEntryTree (tree);
        EXPECT_EQ (entry.ratchetMode, r.expectedMode);
        EXPECT_EQ (entry.ratchetCountMode, r.expectedCount);
        EXPECT_EQ (entry.ratchetTimingMode, r.expectedTiming);
    }

    // Setting the mode alone is enough for the writer to store matching count and timing modes.
    // Alternate snapshots that were not set up leave no trace in the tree, neither flag nor child.
    IntervalEntry single;
    single.ratchetMode = 1;
    const auto written = writeEntryTree (single);
    EXPECT_EQ ((int) written.getProperty (PatchIds::ratchetMode), 1);
    EXPECT_EQ ((int) written.getProperty (PatchIds::ratchetCountMode), 1);
    EXPECT_EQ ((int) written.getProperty (PatchIds::ratchetTimingMode), 1);
    EXPECT_FALSE (written.hasProperty (PatchIds::altSnapsInited));
    EXPECT_FALSE (written.getChildWithName (PatchIds::AltSnapshots).isValid());
}

TEST (StepFxTree, ControllerLanes)
{
    // 128 is kept although it lies above the ordinary limit, but 200 falls back to 127, so a plain
    // clamp to either number would fail.
    for (const auto& [stored, expected] : { std::pair { 128, 128 }, std::pair { 200, 127 }, std::pair { -5, 0 } })
        EXPECT_EQ (readCcLaneTree (node (PatchIds::CcLane, { { "ccNumber", stored } })).ccNumber, expected);

    // The named child CcB fills lane 13. The CcLane child claims index 12 with number 99, but that
    // must not reach lane 12, which reads 0.
    auto entry = juce::ValueTree (PatchIds::Entry);
    entry.appendChild (node (PatchIds::CcB, { { "ccNumber", 11 } }), nullptr);
    entry.appendChild (node (PatchIds::CcLane, { { "index", 12 }, { "ccNumber", 99 } }), nullptr);

    const auto step = readEntryTree (entry);
    EXPECT_EQ (step.ccLanes[13].ccNumber, 11);
    EXPECT_EQ (step.ccLanes[1].ccNumber, 11);   // no lanes in use: lanes 0..3 copy the named ones
    EXPECT_EQ (step.ccLanes[12].ccNumber, 0);

    // The same CcB child in a snapshot still fills lane 13, but here it is not copied to lane 1 as
    // it is for an entry.
    auto snap = juce::ValueTree (PatchIds::AltSnap);
    snap.appendChild (node (PatchIds::CcB, { { "ccNumber", 11 } }), nullptr);
    const auto snapshot = readAltSnapTree (snap);
    EXPECT_EQ (snapshot.ccLanes[13].ccNumber, 11);
    EXPECT_EQ (snapshot.ccLanes[1].ccNumber, 0);
}

TEST (StepFxTree, CutStepsFitTheCycle)
{
    // Four rows of 3 semitones: the intervals add up to 12, a cycle of 4 steps.
    IntervalInputState input;

    for (int i = 0; i < 4; ++i)
    {
        IntervalInputRow row;
        row.semitones = 3;
        input.rows.push_back (row);
    }

    struct Case
    {
        int cut;
        int source;
        int expected;
    };
    // The first two cases keep the number of steps that remain: 6 - 2 = 4 already fills the cycle,
    // so nothing is cut, and 5 - 3 = 2 leaves 4 - 2 = 2 to cut. With a source count of 0, a cut of
    // 2 stays and a cut of 3 is dropped.
    const Case cases[] = { { 2, 6, 0 }, { 3, 5, 2 }, { 3, 0, 0 }, { 2, 0, 2 }, { 0, 9, 0 } };

    for (const auto& c : cases)
    {
        // The clamp changes the pattern in place and overwrites the source count with the cycle
        // length, so each case needs a fresh pattern.
        StepFxPattern fx;
        fx.banks[1].patternCutStepCount = c.cut;
        fx.banks[1].patternCutSourceStepCount = c.source;
        clampBankStepCountsToCycle (input, fx);
        EXPECT_EQ (fx.banks[1].patternCutStepCount, c.expected) << c.cut << " of " << c.source;
        EXPECT_EQ (fx.banks[1].patternCutSourceStepCount, 4);
    }

    // Inactive rows add nothing to the cycle, which then counts as a single step and leaves no
    // room for a cut.
    for (auto& row : input.rows)
        row.active = false;

    StepFxPattern fx;
    fx.banks[0].patternCutStepCount = 2;
    clampBankStepCountsToCycle (input, fx);
    EXPECT_EQ (fx.banks[0].patternCutStepCount, 0);
    EXPECT_EQ (fx.banks[0].patternCutSourceStepCount, 1);

    // The first entry keeps its defaults and contributes no interval; the other two appear in
    // their order.
    std::vector<IntervalEntry> entries (3);
    entries[1].semitones = 4;
    entries[2].semitones = 7;
    EXPECT_EQ (collectEntryIntervals (entries), (std::vector<int> { 4, 7 }));
    EXPECT_TRUE (collectEntryIntervals (std::vector<IntervalEntry> (1)).empty());
}
