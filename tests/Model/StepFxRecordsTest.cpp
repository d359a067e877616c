/*
 * Tests which MIDI input a pattern bank answers with, and which clock multiplier follows from it.
 * A bank uses its own input fields only when separateMidiInput is set, otherwise those of the
 * pattern. The channel number then decides what kind of feed it is: 1000 stands for another block,
 * 1100 to 1107 for a pool. The source block and multiplier count only for a block feed.
 */
#include <gtest/gtest.h>

#include "Model/StepFxRecords.h"

namespace
{
    // Channel 1000 is what makes the other two fields count; with another channel they are
    // ignored.
    StepFxPattern patternFedByBlock (int sourceBlock, int multiplier)
    {
        StepFxPattern pattern;
        pattern.midiInChannel = 1000;
        pattern.internalMidiSourceBlock = sourceBlock;
        pattern.internalMidiClockMultiplier = multiplier;
        return pattern;
    }
}   // namespace

TEST (StepFxPattern, BankIndexIsClampedToTheFourBanks)
{
    StepFxPattern pattern;
    pattern.midiInChannel = 5;

    // Each bank gets its own numbers, so the answer shows which bank a clamped index reached: 7
    // becomes 3 and gives 11 + 3 = 14.
    for (int b = 0; b < 4; ++b)
    {
        pattern.banks[(size_t) b].separateMidiInput = true;
        pattern.banks[(size_t) b].midiInOverrideChannel = 11 + b;
        pattern.banks[(size_t) b].internalMidiSourceBlock = 20 + b;
    }

    EXPECT_EQ (pattern.getBankMidiInChannel (7), 14);    // bank D
    EXPECT_EQ (pattern.getBankMidiInChannel (-2), 11);   // bank A
    EXPECT_EQ (pattern.getBankInternalMidiSourceBlock (99), 23);
    EXPECT_EQ (pattern.getBankInternalMidiSourceBlock (-1), 20);
}

TEST (StepFxPattern, BankWithoutSeparateInputAnswersWithThePatternsInput)
{
    // The bank's own values are filled in from the start but must stay without effect until the
    // flag is set further down.
    StepFxPattern pattern = patternFedByBlock (2, 4);
    auto& bank = pattern.banks[1];
    bank.midiInOverrideChannel = 1103;
    bank.internalMidiSourceBlock = 6;
    bank.internalMidiClockMultiplier = 8;

    EXPECT_EQ (pattern.getBankMidiInChannel (1), 1000);
    EXPECT_EQ (pattern.getBankInternalMidiSourceBlock (1), 2);
    EXPECT_EQ (pattern.getBankClockMultiplier (1), 4);
    EXPECT_FALSE (pattern.isBankFedBy (1, -2003));
    EXPECT_TRUE (pattern.isBankFedBy (1, 2));

    // Nothing but the flag changes here, so every different answer below is due to it. The bank's
    // multiplier of 8 is still not used, because channel 1103 is a pool.
    bank.separateMidiInput = true;

    EXPECT_EQ (pattern.getBankMidiInChannel (1), 1103);
    EXPECT_EQ (pattern.getBankClockMultiplier (1), 1);   // a pool feed has no clock multiplier
    EXPECT_TRUE (pattern.isBankFedBy (1, -2003));
    EXPECT_FALSE (pattern.isBankFedBy (1, 2));
}

TEST (StepFxPattern, ClockMultiplierRoundsDownToAPowerOfTwo)
{
    struct Case
    {
        int sourceBlock;
        int multiplier;
        int expected;
    };
    // The result is 1, 2, 4 or 8: 7 rounds down to 4, 100 is capped at 8, and zero or negative
    // values give 1.
    const Case cases[] = {
        { 2, 3, 2 },
        { 2, 5, 4 },
        { 2, 100, 8 },
        { 2, 8, 8 },
        { 2, 7, 4 },
        { 2, 4, 4 },
        { 2, 2, 2 },
        { 2, 1, 1 },
        { 2, 0, 1 },
        { 2, -6, 1 },
        { 0, 8, 8 },   // block 0 is a real source
        { -1, 8, 1 },
        { -1, 3, 1 },   // no source block: always 1
    };

    for (const auto& c : cases)
        EXPECT_EQ (patternFedByBlock (c.sourceBlock, c.multiplier).getBankClockMultiplier (0), c.expected)
            << "source " << c.sourceBlock << ", multiplier " << c.multiplier;

    // The same source and multiplier give 8 on channel 1000; on channel 3 they must not count.
    StepFxPattern notFromABlock = patternFedByBlock (2, 8);
    notFromABlock.midiInChannel = 3;
    EXPECT_EQ (notFromABlock.getBankClockMultiplier (0), 1);
}

TEST (StepFxPattern, IsBankFedByTellsPoolsFromBlocks)
{
    struct Case
    {
        int channel;
        int sourceBlock;
        int source;
        bool expected;
    };
    // A source of zero or more is a block index and matches only on channel 1000. Pool n is
    // written as -2000 - n and matches channel 1100 + n, so -2003 belongs to 1103. The pools end
    // at 7, which is why 1108 and -2008 do not match although the arithmetic fits.
    const Case cases[] = {
        { 1103, -1, -2003, true },
        { 1102, -1, -2003, false },
        { 1000, 3, -2003, false },
        { 1100, -1, -2000, true },
        { 1107, -1, -2007, true },
        { 1000, 5, 5, true },
        { 1000, 4, 5, false },
        { 7, 5, 5, false },   // same source index but not a block feed
        { 1105, 5, 5, false },
        { 1108, -1, -2008, false },
    };

    for (const auto& c : cases)
    {
        StepFxPattern pattern;
        pattern.midiInChannel = c.channel;
        pattern.internalMidiSourceBlock = c.sourceBlock;
        // Bank 2 has no separate input by default, so the fields set on the pattern decide.
        EXPECT_EQ (pattern.isBankFedBy (2, c.source), c.expected)
            << "channel " << c.channel << ", block " << c.sourceBlock << ", source " << c.source;
    }
}

TEST (StepFxPattern, DefaultsOfANewPattern)
{
    const StepFxPattern pattern;

    EXPECT_EQ (pattern.midiOutChannel, 1);
    EXPECT_EQ (pattern.primeBank, -1);

    for (const auto& bank : pattern.banks)
    {
        EXPECT_TRUE (bank.patternBankActive);
        EXPECT_FALSE (bank.patternBankInitialised);
        EXPECT_TRUE (bank.PatternEntries.empty());
        EXPECT_EQ (bank.userDefinedStepCount, 8);
        EXPECT_EQ (bank.bankCcLanes.size(), 12u);
        EXPECT_EQ (bank.viewedAlternate, 1);
    }

    for (const auto& row : pattern.patternMatrix)
    {
        EXPECT_EQ (row.sourceId, 1);
        EXPECT_EQ (row.destinationId, 1);
    }
}
