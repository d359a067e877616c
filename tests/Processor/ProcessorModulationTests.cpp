#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "Model/XYLoaderBlock.h"
#include "support/AllocationCounter.h"
#include "support/FakePlayHead.h"
#include "support/MatrixRows.h"
#include "support/StateRoundTrip.h"
#include "support/Waiting.h"

#include <atomic>
#include <thread>
#include <vector>

// The modulation matrices end to end: MIDI goes into processBlock, the message thread serves
// what it queued, and the MIDI the host receives shows the rows' effect.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    struct Session
    {
        Session()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, blockSize);
            processor.getModulation().seedMatrixRandom (42);
        }

        /** One block; returns the velocities of the note-ons it sent. */
        std::vector<int> run (const juce::MidiBuffer& input = {})
        {
            juce::MidiBuffer midi (input);
            head.ppq = (double) played / (rate * 60.0 / head.bpm);
            processor.processBlock (audio, midi);
            played += blockSize;
            processor.handleUpdateNowIfNeeded();

            std::vector<int> velocities;

            for (const auto m : midi)
                if (m.getMessage().isNoteOn())
                    velocities.push_back (m.getMessage().getVelocity());

            return velocities;
        }

        std::vector<int> runFor (int count, const juce::MidiBuffer& first = {})
        {
            auto all = run (first);

            for (int i = 1; i < count; ++i)
            {
                const auto more = run();
                all.insert (all.end(), more.begin(), more.end());
            }

            return all;
        }

        PatternBlock& block (int index) { return *processor.getBlock (index); }

        /** Gives block `index` a step list of its own in bank A, so that step records exist. */
        void giveSteps (int index, int count)
        {
            auto& b = block (index);
            b.stepFx.banks[0].PatternEntries.assign ((size_t) count, IntervalEntry());
            b.seqSettings.clkBanks[0].clockResolutionValue = 7;   // 1/64 notes
            b.initialiseSequenceLayers();
            processor.recompileWithDefaultRequest (index, false);
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::int64 played = 0;
    };

    juce::MidiBuffer message (const juce::MidiMessage& m)
    {
        juce::MidiBuffer midi;
        midi.addEvent (m, 0);
        return midi;
    }

    using velto::test::controllerRow;
}

TEST (ProcessorModulation, AGlobalControllerRowOnVelocityChangesTheVelocitiesAfterTheController)
{
    Session s;
    s.giveSteps (0, 4);

    std::array<MatrixRow, 64> rows;
    rows[0] = controllerRow (1, MatrixDestination::velocity, 100, 0, 127);
    s.processor.setGlobalMatrixRows (rows);
    s.processor.refreshGlobalModulation();

    const auto before = s.runFor (40, message (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    ASSERT_FALSE (before.empty());

    for (const auto v : before)
        EXPECT_LE (v, 1) << "the controller at 0 sets the lowest velocity";

    const auto after = s.runFor (40, message (juce::MidiMessage::controllerEvent (1, 1, 127)));
    ASSERT_GE (after.size(), 2u);

    // The note-ons of the block that served the controller may still be the old ones.
    for (size_t i = 1; i < after.size(); ++i)
        EXPECT_EQ (after[i], 127) << i;

    const auto half = s.runFor (40, message (juce::MidiMessage::controllerEvent (1, 1, 64)));
    ASSERT_GE (half.size(), 2u);
    EXPECT_EQ (half.back(), 64);
}

TEST (ProcessorModulation, APatternRowOnASteppingSourceChangesSuccessiveSteps)
{
    Session s;
    s.giveSteps (0, 4);

    auto& velocityRow = s.block (0).stepFx.patternMatrix[1];
    velocityRow = MatrixRow();
    velocityRow.sourceId = MatrixSource::roundRobin;
    velocityRow.sourceDetailId = MatrixSource::cadenceStepQty;
    velocityRow.sourceDetail2Id = 1;
    velocityRow.amount = 20;   // 20 % of the 101 values 20..120 per step
    velocityRow.destinationId = MatrixDestination::velocity;
    velocityRow.rangeMin = 20;
    velocityRow.rangeMax = 120;
    s.processor.recompileWithDefaultRequest (0, false);

    const auto velocities = s.runFor (120, message (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    ASSERT_GE (velocities.size(), 12u);

    // The row steps with the played steps (one step per audio block here): the host hears the
    // velocities 20, 40, 60, 81, 101 (20.2 range units per step, rounded) and round again.
    const std::vector<int> cycle { 20, 40, 60, 81, 101 };

    for (size_t i = 0; i < velocities.size(); ++i)
        EXPECT_EQ (velocities[i], cycle[i % cycle.size()]) << i;
}

TEST (ProcessorModulation, AStepResetRowRewindsItsBlockOnlyAsItStartsToFire)
{
    Session s;
    s.giveSteps (0, 16);

    auto& row = s.block (0).stepFx.patternMatrix[0];
    row = controllerRow (2, MatrixDestination::stepReset, 100, 0, 1);
    s.processor.recompileWithDefaultRequest (0, false);

    s.runFor (30, message (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    auto& engine = *s.block (0).primaryEngine;
    ASSERT_TRUE (engine.isPlaying());
    const auto playedBefore = engine.getStepCounter();
    ASSERT_GT (playedBefore, 4);

    // The controller crosses into the firing half: the block starts from its first step.
    s.run (message (juce::MidiMessage::controllerEvent (1, 2, 127)));
    EXPECT_LT (engine.getStepCounter(), 3);

    s.runFor (30);
    const auto playedSince = engine.getStepCounter();
    ASSERT_GT (playedSince, 4);

    // The row keeps firing while other values change: no second rewind.
    s.run (message (juce::MidiMessage::controllerEvent (1, 2, 120)));
    s.run (message (juce::MidiMessage::controllerEvent (1, 7, 5)));
    EXPECT_GE (engine.getStepCounter(), playedSince);

    // Off and on again: a new rising edge rewinds once more.
    s.run (message (juce::MidiMessage::controllerEvent (1, 2, 0)));
    s.runFor (4);
    s.run (message (juce::MidiMessage::controllerEvent (1, 2, 127)));
    EXPECT_LT (engine.getStepCounter(), 3);
}

TEST (ProcessorModulation, AControllerBurstRebuildsOnlyTheBlocksItsRowsReach)
{
    Session s;

    while (s.processor.getNumBlocks() < 4)
        s.processor.addBlock (21, 108);

    for (int i = 0; i < 4; ++i)
        s.giveSteps (i, 4);

    // Row 0 follows controller 1 into block 2 alone.
    std::array<MatrixRow, 64> rows;
    rows[0] = controllerRow (1, MatrixDestination::velocity);
    rows[0].targetTypeId = 1;
    rows[0].targetBlockId = s.block (2).blockId;
    s.processor.setGlobalMatrixRows (rows);
    s.processor.refreshGlobalModulation();

    std::vector<int> compiled;
    s.processor.getPatternBuilds()->onPatternCompiled = [&] (int index, const CompiledPattern&) { compiled.push_back (index); };

    s.run (message (juce::MidiMessage::controllerEvent (1, 1, 90)));
    EXPECT_EQ (compiled, std::vector<int> { 2 });

    compiled.clear();
    s.run (message (juce::MidiMessage::controllerEvent (1, 5, 90)));
    EXPECT_TRUE (compiled.empty()) << "no row reads controller 5";
}

TEST (ProcessorModulation, BlocksPlayOnAnAudioThreadWithoutAllocatingWhileRowsModulateThem)
{
    Session s;

    while (s.processor.getNumBlocks() < 8)
        s.processor.addBlock (21, 108);

    for (int i = 0; i < 8; ++i)
    {
        s.giveSteps (i, 6);
        auto& row = s.block (i).stepFx.patternMatrix[0];
        row = MatrixRow();
        row.sourceId = MatrixSource::random;
        row.sourceDetailId = MatrixSource::cadenceStepQty;
        row.sourceDetail2Id = 1;
        row.destinationId = i % 2 == 0 ? MatrixDestination::velocity : MatrixDestination::range;
        row.rangeMin = 10;
        row.rangeMax = 90;
    }

    std::array<MatrixRow, 64> rows;
    rows[0] = controllerRow (1, MatrixDestination::gateLength, 80, 10, 100);
    rows[1] = controllerRow (2, MatrixDestination::stepReset, 100, 0, 1);
    s.processor.setGlobalMatrixRows (rows);
    s.processor.refreshGlobalModulation();

    s.runFor (10, message (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));

    juce::MidiBuffer midi;
    midi.ensureSize (1 << 20);
    size_t allocations = 0;

    for (int b = 0; b < 200; ++b)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + b % 2, (b * 7) % 128), 3);
        s.head.ppq = (double) s.played / (rate * 60.0 / s.head.bpm);

        std::thread audioThread ([&] {
            velto::test::AllocationCounter counter;
            s.processor.processBlock (s.audio, midi);
            allocations += counter.count();
        });

        audioThread.join();
        s.played += blockSize;
        s.processor.handleAsyncUpdate();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (s.block (0).primaryEngine->isPlaying());
}

TEST (ProcessorModulation, RowsStepAndRebuildWhileTheAudioThreadPlaysAndTheHostThreadRestores)
{
    // The message thread steps the rows, rebuilds and rewinds while the audio thread plays and a
    // host thread restores a state with the same rows: nothing races and the rows stay.
    Session s;

    while (s.processor.getNumBlocks() < 4)
        s.processor.addBlock (21, 108);

    for (int i = 0; i < 4; ++i)
    {
        s.giveSteps (i, 6);
        s.block (i).stepFx.midiInputHandling = i % 2;
        auto& row = s.block (i).stepFx.patternMatrix[0];
        row = MatrixRow();
        row.sourceId = MatrixSource::roundRobin;
        row.sourceDetailId = MatrixSource::cadenceStepQty;
        row.sourceDetail2Id = 1;
        row.amount = 1;
        row.destinationId = i < 2 ? MatrixDestination::directionBank : MatrixDestination::ratchetCount;
        row.rangeMin = 0;
        row.rangeMax = 3;
        s.block (i).stepFx.patternMatrix[1] = controllerRow (2, MatrixDestination::stepReset, 100, 0, 1);
    }

    std::array<MatrixRow, 64> rows;
    rows[0] = controllerRow (1, MatrixDestination::velocity);
    rows[1].sourceId = MatrixSource::firstPatternNote + 1;
    rows[1].sourceDetailId = MatrixSource::noteDetailAny;
    rows[1].destinationId = MatrixDestination::gateLength;
    rows[1].eventBehaviorId = 2;
    rows[1].eventChoiceCount = 3;
    rows[1].eventChoices[0] = 20;
    rows[1].eventChoices[1] = 50;
    rows[1].eventChoices[2] = 90;
    s.processor.setGlobalMatrixRows (rows);
    s.processor.refreshGlobalModulation();

    juce::MemoryBlock state;
    s.processor.getStateInformation (state);

    std::atomic<bool> playing { true }, keys { true };
    std::atomic<int> sounding { 0 }, blocksPlayed { 0 };

    std::thread audioThread ([&] {
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        std::array<int, 16 * 128> held {};

        for (int block = 0; playing.load(); ++block)
        {
            midi.clear();

            if (block % 8 == 0 && keys.load())
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (block / 8) % 24, (juce::uint8) 100), 3);

            if (block % 8 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block / 8) % 24), 3);

            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + block % 2, (block * 5) % 128), 9);
            s.head.ppq = (double) (block * blockSize) / (rate * 0.5);
            s.processor.processBlock (s.audio, midi);

            for (const auto m : midi)
            {
                const auto message = m.getMessage();
                auto& count = held[(size_t) ((message.getChannel() - 1) * 128 + message.getNoteNumber())];

                if (message.isNoteOn())
                    ++count;
                else if (message.isNoteOff() && count > 0)
                    --count;
            }

            int total = 0;

            for (const auto c : held)
                total += c;

            sounding.store (total);
            ++blocksPlayed;

            // An audio callback comes back after a pause, as a device's would.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread hostThread ([&] {
        for (int i = 0; i < 6; ++i)
        {
            s.processor.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        s.processor.handleAsyncUpdate();
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    hostThread.join();

    // The block under way may still send a key; the next one no longer does.
    keys = false;
    const auto keysStopped = blocksPlayed.load();
    EXPECT_TRUE (velto::test::sleepUntil ([&] { return blocksPlayed.load() >= keysStopped + 2; }));
    s.processor.setStateInformation (state.getData(), (int) state.getSize());

    // A last restore releases what still plays; its note-offs go out with the next blocks,
    // and nothing sounds again in the blocks after them.
    EXPECT_TRUE (velto::test::sleepUntil ([&] { return sounding.load() == 0; }));
    const auto released = blocksPlayed.load();
    EXPECT_TRUE (velto::test::sleepUntil ([&] { return blocksPlayed.load() >= released + 32; }));
    playing = false;
    audioThread.join();

    EXPECT_EQ (sounding.load(), 0);
    EXPECT_EQ (s.processor.globalMatrixRows[0].destinationId, MatrixDestination::velocity);
    EXPECT_EQ (s.processor.globalMatrixRows[1].eventChoiceCount, 3);
    EXPECT_EQ (s.block (3).stepFx.patternMatrix[0].destinationId, MatrixDestination::ratchetCount);
}

TEST (ProcessorModulation, GlobalRowsFollowTheirBlocksWhenABlockIsRemoved)
{
    VeltoAudioProcessor processor;

    while (processor.getNumBlocks() < 3)
        processor.addBlock (21, 108);

    const auto secondId = processor.getBlock (1)->blockId;
    auto rows = processor.globalMatrixRows;
    rows[0].sourceId = MatrixSource::firstPatternNote;       // the first block's notes
    rows[1].sourceId = MatrixSource::firstPatternNote + 1;   // the second block's notes
    processor.setGlobalMatrixRows (rows);

    processor.removeBlock (0);

    // The row of the removed block hears no block at all, not the one now in its place.
    EXPECT_NE (processor.globalMatrixRows[0].sourceId, MatrixSource::firstPatternNote);
    EXPECT_EQ (processor.globalMatrixRows[1].sourceId, MatrixSource::firstPatternNote);
    EXPECT_EQ (processor.globalMatrixRows[1].sourceBlockId, secondId);
    EXPECT_EQ (velto::test::roundTripDifference (processor), juce::String());
}

TEST (ProcessorModulation, GlobalRowsOfTheLastBlockHearNoneOnceTheWindowLetsItGo)
{
    VeltoAudioProcessor processor;
    ASSERT_EQ (processor.getNumBlocks(), 1);

    auto rows = processor.globalMatrixRows;
    rows[0].sourceId = MatrixSource::firstPatternNote;   // the only block's notes
    processor.setGlobalMatrixRows (rows);
    ASSERT_EQ (processor.globalMatrixRows[0].sourceId, MatrixSource::firstPatternNote);

    // The window deletes its last pattern: the processor keeps the block as a stand-in, and a
    // saved state lists no block. The row hears none, live as after the state is read back.
    std::vector<XYLoaderBlock> noBlocks;
    processor.syncBlocksFromLoader (noBlocks);
    processor.setGlobalMatrixRows (rows);

    EXPECT_NE (processor.globalMatrixRows[0].sourceId, MatrixSource::firstPatternNote);
    EXPECT_EQ (velto::test::roundTripDifference (processor), juce::String());
}
