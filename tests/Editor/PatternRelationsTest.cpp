/*
 * Checks what can be read from block records about MIDI routing: whether one block takes its input
 * from another, which channels a bank hears and whether a block's output is off. An in-memory
 * block list and three small helpers set up the routing. Each follow case gets a fresh list,
 * changes it and puts both the pairwise and the any-follower question to it. The second test keeps
 * one record and alters it step by step, so its later expectations rest on earlier settings.
 */
#include <gtest/gtest.h>

#include "Editor/PatternRelations.h"

#include <functional>
#include <vector>

// Which blocks feed which, read from the routing records alone.

namespace
{
    struct Blocks final : BlockListView
    {
        std::vector<PatternBlockState> records_ = std::vector<PatternBlockState> (3);
        std::vector<bool> active = { true, true, true };

        int size() const override { return (int) records_.size(); }
        // An index outside the list gives null, which is what the case with source 7 meets.
        const PatternBlockState* records (int i) const override { return i >= 0 && i < size() ? &records_[(size_t) i] : nullptr; }
        // The index isn't checked here, so a caller has to rule out a bad one first.
        bool isActive (int i) const override { return active[(size_t) i]; }
    };

    // The channel code selects another block as the input and the index says which one, so both
    // are set together.
    void fromBlock (StepFxPattern& fx, int source)
    {
        fx.midiInChannel = MidiChannelCode::internalBlock;
        fx.internalMidiSourceBlock = source;
    }

    // The override channel and source count only while separateMidiInput is set; without it the
    // bank takes the block's own input.
    void bankFromBlock (StepFxBank& bank, int source)
    {
        bank.separateMidiInput = true;
        bank.midiInOverrideChannel = MidiChannelCode::internalBlock;
        bank.internalMidiSourceBlock = source;
    }

    void bankFromChannel (StepFxBank& bank, int channel)
    {
        bank.separateMidiInput = true;
        bank.midiInOverrideChannel = channel;
    }
}

TEST (PatternRelations, ABlockFollowsTheBlockItsLiveInputOrAnActiveBankListensTo)
{
    struct Case
    {
        const char* what;
        std::function<void (Blocks&)> setUp;
        int follower, source;
        bool follows;
    };

    // The cases lean on the records' defaults: bank 0 is the live one and banks start out active
    // with no input of their own. A changed default would alter what several of these cases test.
    const Case cases[] = {
        { "own input from block 0", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 0); }, 1, 0, true },
        { "own input from block 2", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 2); }, 1, 0, false },
        { "the live bank is off", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 0);
                                                   // With bank 0 off, nothing plays from the block's
                                                   // own input, so the route to block 0 has no effect.
                                                   // The other banks are still active but aren't live.
                                                   b.records_[1].stepFx.banks[0].patternBankActive = false; }, 1, 0, false },
        { "the live bank listens to a channel", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 0);
                                                                 // Bank 0 now hears channel 3 instead of the block's
                                                                 // input, which again leaves the block's route
                                                                 // unused.
                                                                 bankFromChannel (b.records_[1].stepFx.banks[0], 3); }, 1, 0, false },
        { "the live bank listens to block 0 too", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 0);
                                                                   bankFromBlock (b.records_[1].stepFx.banks[0], 0); }, 1, 0, true },
        { "another active bank listens to block 0", [] (Blocks& b) { bankFromBlock (b.records_[1].stepFx.banks[2], 0); }, 1, 0, true },
        { "an inactive bank listens to block 0", [] (Blocks& b) { bankFromBlock (b.records_[1].stepFx.banks[2], 0);
                                                                  b.records_[1].stepFx.banks[2].patternBankActive = false; }, 1, 0, false },
        { "polyphonic, one bank takes the block's input", [] (Blocks& b) {
             auto& fx = b.records_[1].stepFx;
             fromBlock (fx, 0);
             // With this value any bank may take the block's input, not just the live one. That is
             // why bank 3 alone is enough here.
             fx.midiInputHandling = 1;
             for (auto& bank : fx.banks)
                 bankFromChannel (bank, 3);
             // Clearing the flag hands bank 3 back to the block's input even though its override
             // channel still reads 3.
             fx.banks[3].separateMidiInput = false;
         },
          1, 0, true },
        { "polyphonic, every bank listens elsewhere", [] (Blocks& b) {
             auto& fx = b.records_[1].stepFx;
             fromBlock (fx, 0);
             fx.midiInputHandling = 1;
             for (auto& bank : fx.banks)
                 bankFromChannel (bank, 3);
         },
          1, 0, false },
        { "a Void pattern ignores its banks", [] (Blocks& b) {
             // The same inactive bank 0 ended the relation in the third case; for this pattern
             // type it makes no difference.
             b.records_[1].patternType = patternTypeVoid;
             fromBlock (b.records_[1].stepFx, 0);
             b.records_[1].stepFx.banks[0].patternBankActive = false;
         },
          1, 0, true },
        { "the source does not play", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 0); b.active[0] = false; }, 1, 0, false },
        { "the follower does not play", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 0); b.active[1] = false; }, 1, 0, false },
        { "a block never follows itself", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 1); }, 1, 1, false },
        { "no such source", [] (Blocks& b) { fromBlock (b.records_[1].stepFx, 7); }, 1, 7, false },
    };

    for (const auto& c : cases)
    {
        Blocks blocks;
        c.setUp (blocks);
        EXPECT_EQ (PatternRelations::follows (blocks, c.follower, c.source), c.follows) << c.what;
        // Block 1 is the only one given a route, so whether the source has any follower must match
        // the pairwise answer.
        EXPECT_EQ (PatternRelations::hasFollowers (blocks, c.source), c.follows) << c.what;
    }
}

TEST (PatternRelations, ChannelsReceivedAndSilentOutputsFollowTheBanksOwnSettings)
{
    PatternBlockState block;
    auto& fx = block.stepFx;

    struct Case
    {
        // Zero works as "any" on both sides: input 0 hears channel 9, and input 5 says yes to
        // channel 0. The global matrix and internal block codes refuse even channel 0.
        int input, channel;
        bool received;
    };

    for (const auto& c : { Case { 0, 9, true }, Case { 5, 5, true }, Case { 5, 6, false }, Case { 5, 0, true },
                           Case { MidiChannelCode::globalMatrix, 0, false }, Case { MidiChannelCode::internalBlock, 0, false },
                           Case { MidiChannelCode::noInput, 1, false } })
    {
        fx.midiInChannel = c.input;
        EXPECT_EQ (PatternRelations::receivesChannel (block, 0, c.channel), c.received) << c.input << " / " << c.channel;
    }

    // A bank with an input of its own hears its own channel, not the block's.
    fx.midiInChannel = 5;
    bankFromChannel (fx.banks[3], 7);
    EXPECT_TRUE (PatternRelations::receivesChannel (block, 3, 7));
    EXPECT_FALSE (PatternRelations::receivesChannel (block, 3, 5));
    EXPECT_TRUE (PatternRelations::receivesChannel (block, 2, 5));
    // Only bank 3 hears channel 7, so index 9 must have landed on the last bank.
    EXPECT_TRUE (PatternRelations::receivesChannel (block, 9, 7)) << "the bank is clamped";

    fx.midiOutChannel = MidiChannelCode::noOutput;
    // The live bank decides about the output, so the bank settings below are made on bank 1.
    fx.liveBank = 1;
    EXPECT_TRUE (PatternRelations::isOutputOff (block));
    fx.banks[1].separateMidiOutput = true;
    fx.banks[1].midiOutChannel = 3;
    EXPECT_FALSE (PatternRelations::isOutputOff (block)) << "the live bank sends on its own channel";
    // The reverse case: the bank's own "no output" wins although the block itself now sends on
    // channel 1.
    fx.banks[1].midiOutChannel = MidiChannelCode::noOutput;
    fx.midiOutChannel = 1;
    EXPECT_TRUE (PatternRelations::isOutputOff (block));
}
