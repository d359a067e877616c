#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Processor/PatternBlock.h"

TEST (PatternBlock, ANewBlockCoversTheKeyboardWithItsLayersFilled)
{
    PatternBlock block;

    EXPECT_GT (block.blockId, 0);
    EXPECT_EQ (block.noteMin, 21);
    EXPECT_EQ (block.noteMax, 108);
    EXPECT_EQ (block.laneIndex, 0);
    EXPECT_TRUE (block.active);
    EXPECT_TRUE (block.stepFxBankSequenceLayersInitialised);
    EXPECT_NE (block.primaryEngine, nullptr);

    // Bank engines come only once the block uses banks.
    EXPECT_FALSE (block.usesBankEngines());

    for (const auto& engine : block.bankEngines)
        EXPECT_EQ (engine, nullptr);

    // Idle values: -1 for a note slot and -2 for a source bank. Resetting the slots returns to the
    // same ones.
    EXPECT_EQ (block.bankSlotNote, (std::array<int, 4> { -1, -1, -1, -1 }));
    EXPECT_EQ (block.chainedSlotSourceBank, (std::array<int, 4> { -2, -2, -2, -2 }));

    PatternBlock next;
    EXPECT_GT (next.blockId, block.blockId);
}

TEST (PatternBlock, EnginesTakeTheClockMultiplierOfTheBlockThatFeedsThem)
{
    PatternBlock block;
    block.stepFx.midiInputHandling = 1;
    // The new engines wait in this local until the swap puts them into the block. The lambda below
    // dereferences all the bank engines, which are null before that.
    auto engines = block.makeBankEngines();
    block.swapBankEngines (engines);
    auto multipliers = [&block] {
        std::vector<int> out { block.primaryEngine->getClockMultiplier() };

        for (const auto& engine : block.bankEngines)
            out.push_back (engine->getClockMultiplier());

        return out;
    };

    // No other block feeds this one yet, so the 8 has no effect and all engines stay at 1.
    block.stepFx.internalMidiClockMultiplier = 8;
    block.applyClockMultipliers();
    EXPECT_EQ (multipliers(), (std::vector<int> { 1, 1, 1, 1, 1 }));

    block.stepFx.midiInChannel = 1000;
    block.stepFx.internalMidiSourceBlock = 2;
    block.stepFx.internalMidiClockMultiplier = 3;
    auto& bank = block.stepFx.banks[2];
    bank.separateMidiInput = true;
    bank.midiInOverrideChannel = 1000;
    bank.internalMidiSourceBlock = 0;
    bank.internalMidiClockMultiplier = 100;
    block.stepFx.liveBank = 2;

    block.applyClockMultipliers();
    // Primary engine first, then banks 0 to 3. Bank 2 has its own input, so its 100 counts and
    // comes out as 8; the other banks take the block's 3, which comes out as 2. The primary engine
    // follows the live bank, here bank 2.
    EXPECT_EQ (multipliers(), (std::vector<int> { 8, 2, 2, 8, 2 }));
}

TEST (PatternBlock, BankEnginesComeForBanksInUseAndPlayAsThePrimaryEngine)
{
    struct Case
    {
        const char* name;
        int inputHandling;
        int bankWithOwnInput;
        bool uses;
    };

    for (const auto& c : { Case { "plain", 0, -1, false }, Case { "bank mode", 1, -1, true },
                           Case { "bank 3 with its own input", 0, 3, true } })
    {
        PatternBlock block;
        block.stepFx.midiInputHandling = c.inputHandling;

        // -1 stands for no bank; cast to size_t it would index far outside the array.
        if (c.bankWithOwnInput >= 0)
            block.stepFx.banks[(size_t) c.bankWithOwnInput].separateMidiInput = true;

        EXPECT_EQ (block.usesBankEngines(), c.uses) << c.name;
    }

    PatternBlock block;
    // Set before the bank engines are made, because they take these values over from the primary
    // engine at that moment.
    block.primaryEngine->setSampleRate (96000.0);
    block.primaryEngine->setHostDriven (true);
    block.primaryEngine->setTempo (150);
    // This goes into the block's settings and not to the primary engine, and the new engines still
    // have to start with it.
    block.seqSettings.clockSyncMode = 2;

    auto engines = block.makeBankEngines();
    EXPECT_FALSE (block.hasBankEngines());
    block.swapBankEngines (engines);
    ASSERT_TRUE (block.hasBankEngines());

    for (const auto& engine : block.bankEngines)
    {
        EXPECT_EQ (engine->getSampleRate(), 96000.0);
        EXPECT_TRUE (engine->isHostDriven());
        EXPECT_EQ (engine->getTempo(), 150);
        EXPECT_EQ (PlaybackEngineProbe::config (*engine).clockSyncMode, 2);
        EXPECT_EQ (engine->getSineSynth(), nullptr);   // as the primary engine outside the standalone program
    }
}

TEST (PatternBlock, ResettingTheSlotsKeepsTheBuildGenerations)
{
    PatternBlock block;
    // Each value differs from its idle one, so a field the reset passed over would show.
    block.bankSlotNote[1] = 60;
    block.bankSlotByChannelNote[3][60] = 1;
    block.chainedSlotSourceBank[1] = 0;
    block.bankStepCount[1] = 4;
    block.bankBuildGeneration[1] = 7;

    block.resetBankSlots();

    EXPECT_EQ (block.bankSlotNote[1], -1);
    EXPECT_EQ (block.bankSlotByChannelNote[3][60], -1);
    EXPECT_EQ (block.chainedSlotSourceBank[1], -2);
    EXPECT_EQ (block.bankStepCount[1].load(), 0);
    EXPECT_EQ (block.bankBuildGeneration[1].load(), 7);
}

TEST (PatternBlock, AStandInCarriesTheRecordsButNoEnginesAndTakesNoId)
{
    // A stand-in shows the audio thread a block's records while the block is worked on
    // elsewhere: it must forward what the records say, play nothing, and leave the ids of
    // the blocks that are added meanwhile as they would have been.
    PatternBlock block;
    block.patternType = patternTypeVoid;
    block.stepFx.midiInChannel = 3;
    block.stepFx.midiOutChannel = 9;
    block.seqSettings.clockSyncMode = 2;
    block.bankSlotNote[1] = 60;

    // Drawing an id before and after the copy shows whether the copy took one: after would then be
    // before + 2.
    const auto before = takeNextBlockId();
    const auto standIn = PatternBlock::makeStandIn (block);
    const auto after = takeNextBlockId();

    EXPECT_EQ (after, before + 1);
    EXPECT_EQ (standIn->blockId, block.blockId);
    EXPECT_TRUE (standIn->isVoidPattern());
    EXPECT_EQ (standIn->stepFx.midiInChannel, 3);
    EXPECT_EQ (standIn->stepFx.midiOutChannel, 9);
    EXPECT_EQ (standIn->seqSettings.clockSyncMode, 2);
    EXPECT_EQ (standIn->bankSlotNote[1], -1);   // the slots are the block's own, not records

    int engines = 0;
    standIn->forEachEngine ([&engines] (PlaybackEngine&) { ++engines; });
    EXPECT_EQ (engines, 0);
}
