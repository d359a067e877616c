/*
 * Checks how a processor turns its blocks and global matrix rows into a published route table,
 * describes its blocks as matrix ports, and restarts its round robins. Route tests write a row
 * straight into the live processor, cause a new table to be published and read the targets back
 * from it. Port tests change live block fields and ask for the ports again, with no publishing
 * step between. The round-robin test plays notes and records which block each one triggers.
 */
#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"

#include <memory>

namespace
{
    // Each test gets a fresh processor that starts with one block, so the first added block has
    // index 1.
    struct ProcessorRoutes : ::testing::Test
    {
        // The index must be that of an existing block: a failed expectation does not stop the
        // helper, which dereferences the pointer next.
        PatternBlock& block (int index)
        {
            auto* b = processor.getBlock (index);
            EXPECT_NE (b, nullptr);
            return *b;
        }

        /** Global row `row` plays block `source`'s note `note` on block `target`, both named by id. */
        void routeByIds (int row, int source, int target, int note)
        {
            auto& r = processor.globalMatrixRows[(size_t) row];
            // Starting from a default row keeps settings of an earlier use out of the route.
            // Writing the row publishes nothing by itself.
            r = MatrixRow();
            r.sourceId = MatrixSource::firstPatternNote + source;
            r.sourceDetailId = MatrixSource::firstNoteDetail + note;
            // The row holds the block's id beside its index, so the route can still find the block
            // after removals shift the indices.
            r.sourceBlockId = block (source).blockId;
            r.destinationId = MatrixDestination::firstBlockMidiIn + target;
            r.destinationBlockId = block (target).blockId;
            r.rangeMin = 21;
            r.rangeMax = 108;
        }

        /** The target blocks of the routes of (source, note), in order. */
        std::vector<int> targetsOf (const MatrixMidiRouteTable& table, int source, int note) const
        {
            std::vector<int> targets;

            for (const auto& entry : table.getRoutes (source, note))
                targets.push_back (entry.targetBlock);

            return targets;
        }

        VeltoAudioProcessor processor;
    };
}

TEST_F (ProcessorRoutes, RebuildingTheRoutingPublishesANewTableFromTheGlobalRows)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    routeByIds (3, 0, 2, 60);

    // The row is already written, yet this table has no route for it: edits to the rows show only
    // in a table published later.
    const auto before = processor.getRouteTable();
    ASSERT_NE (before, nullptr);
    EXPECT_TRUE (before->getRoutes (0, 60).empty());

    // The old table goes once no audio block can read it: only the pointers are compared below.
    processor.rebuildRoutingAndPublish();
    const auto after = processor.getRouteTable();

    ASSERT_NE (after, nullptr);
    EXPECT_NE (after, before);
    EXPECT_EQ (targetsOf (*after, 0, 60), std::vector<int> { 2 });
    // The mask has one bit per target block: target 2 gives 1 << 2, which is 0b100.
    EXPECT_EQ (after->getTargetMask (0), 0b100u);

    // Removing a block moves the others up; the routes follow their blocks at once.
    processor.removeBlock (1);
    // No rebuild is called here, so removeBlock itself must publish. The row still says target 2,
    // but its block id now belongs to index 1.
    const auto moved = processor.getRouteTable();
    EXPECT_EQ (targetsOf (*moved, 0, 60), std::vector<int> { 1 });
    EXPECT_EQ (moved->getTargetMask (0), 0b10u);

    // With the target gone the row routes nothing.
    processor.removeBlock (1);
    EXPECT_EQ (processor.getRouteTable()->getNumRoutes(), 0);
}

TEST_F (ProcessorRoutes, AnAppliedPresetRoutesByItsOwnRows)
{
    processor.addBlock (21, 108);
    routeByIds (0, 1, 0, 64);

    // The row travels in the snapshot as captured from the live rows; this processor never
    // rebuilds its own table for it.
    const auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);

    auto other = std::make_unique<VeltoAudioProcessor>();
    // Shows that the route found below can come only from the applied preset.
    ASSERT_EQ (other->getRouteTable()->getNumRoutes(), 0);
    other->applyPresetSnapshot (*snapshot);

    const auto table = other->getRouteTable();
    EXPECT_EQ (targetsOf (*table, 1, 64), std::vector<int> { 0 });
    EXPECT_EQ (table->getNumRoutes(), 1);
}

TEST_F (ProcessorRoutes, PortsDescribeTheFirst64Blocks)
{
    // 70 blocks exceed the 64 ports, so the last six must be left out.
    while (processor.getNumBlocks() < 70)
        processor.addBlock (21, 108);

    const auto ports = processor.getMatrixPorts();
    ASSERT_EQ (ports.size(), 64u);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (ports[(size_t) i].index, i);
        EXPECT_EQ (ports[(size_t) i].blockId, block (i).blockId);
        EXPECT_TRUE (ports[(size_t) i].valid);
    }

    EXPECT_EQ (ports[0].label, "Init");
    // The number in the name counts from one: index 5 gives 6.
    EXPECT_EQ (ports[5].label, "New Pattern 6");
}

TEST_F (ProcessorRoutes, APortIsLabelledByBlockThenPatternThenPosition)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    struct Case
    {
        const char* blockName;
        const char* patternName;
        const char* label;
    };

    const Case cases[] {
        { "Lead", "Bass", "Lead" },
        { "", "Bass", "Bass" },
        { "", "", "Pattern 3" },
    };

    for (const auto& c : cases)
    {
        block (2).blockName = c.blockName;
        block (2).patchName = c.patternName;
        EXPECT_EQ (processor.getMatrixPorts()[2].label, c.label);
    }
}

TEST_F (ProcessorRoutes, APortTellsItsCycleAndWhereItMeetsTheMatrix)
{
    auto& b = block (0);
    IntervalInputRow third, fourth;
    third.semitones = 4;
    fourth.semitones = 3;
    b.intervalInput.rows = { third, fourth };

    // Lanes count only below each bank's lane count, and in any bank.
    b.stepFx.banks[1].midiCcLaneCount = 3;
    b.stepFx.banks[1].bankCcLanes[2].ccNumber = MidiCcLane::matrixValue;
    b.stepFx.banks[1].bankCcLanes[5].ccNumber = MidiCcLane::matrixValue;
    b.stepFx.banks[3].midiCcLaneCount = 40;
    b.stepFx.banks[3].bankCcLanes[11].ccNumber = MidiCcLane::matrixValue;
    b.stepFx.banks[3].bankCcLanes[0].ccNumber = 127;

    auto port = processor.getMatrixPorts()[0];
    EXPECT_EQ (port.cycleLength, 24);

    // Lane 2 is below bank 1's count of 3 and lane 11 below bank 3's 40, so both show. Lane 5 is
    // set to the matrix too, but lies beyond bank 1's count.
    for (int lane = 0; lane < MatrixPort::numLanes; ++lane)
        EXPECT_EQ (port.matrixLanes[(size_t) lane], lane == 2 || lane == 11) << lane;

    struct InputCase
    {
        const char* name;
        // With 0 the pattern's input or the live bank's own input decides; with 1 the active banks
        // do.
        int handling;
        int patternInput;
        int liveBank;
        bool bank2Separate, bank2Active;
        bool expected;
    };

    const InputCase inputs[] {
        { "the pattern's input is the matrix", 0, MidiChannelCode::globalMatrix, 0, false, true, true },
        { "any channel is not the matrix", 0, MidiChannelCode::anyChannel, 0, false, true, false },
        { "the live bank's own input counts", 0, MidiChannelCode::anyChannel, 2, true, true, true },
        { "the live bank counts even when switched off", 0, MidiChannelCode::anyChannel, 2, true, false, true },
        { "a live bank out of range is clamped", 0, MidiChannelCode::anyChannel, 9, false, true, false },
        { "per bank: an active bank on the matrix", 1, MidiChannelCode::anyChannel, 0, true, true, true },
        { "per bank: a switched-off bank does not count", 1, MidiChannelCode::anyChannel, 0, true, false, false },
    };

    for (const auto& c : inputs)
    {
        SCOPED_TRACE (c.name);
        b.stepFx.midiInputHandling = c.handling;
        b.stepFx.midiInChannel = c.patternInput;
        b.stepFx.liveBank = c.liveBank;

        // Clearing every bank first keeps one case's active banks from leaking into the next.
        for (auto& bank : b.stepFx.banks)
            bank.patternBankActive = false;

        b.stepFx.banks[0].patternBankActive = true;
        b.stepFx.banks[2].separateMidiInput = c.bank2Separate;
        // The override is the matrix in every case, so whether bank 2 counts depends on the
        // separate-input flag, the live bank, the handling and its active flag.
        b.stepFx.banks[2].midiInOverrideChannel = MidiChannelCode::globalMatrix;
        b.stepFx.banks[2].patternBankActive = c.bank2Active;

        EXPECT_EQ (processor.getMatrixPorts()[0].takesMatrixInput, c.expected);
    }
}

TEST_F (ProcessorRoutes, ANewZoneMapStartsEveryRoundRobinAgain)
{
    processor.addBlock (21, 108);
    block (1).laneIndex = 0;

    // The zone's key is the ids of its blocks joined by a comma, not their indices.
    const auto zone = juce::String (block (0).blockId) + "," + juce::String (block (1).blockId);
    const std::map<juce::String, int> roundRobin { { zone, 3 } };

    std::vector<int> triggered;
    processor.onBlockTriggered = [&] (int b) { triggered.push_back (b); };

    const auto play = [&] {
        processor.receiveNoteOn (60, 100, 1);
        processor.receiveNoteOff (60, 1);
    };

    processor.setMultiPatternMap (roundRobin);
    EXPECT_EQ (processor.getMultiPatternMap(), roundRobin);

    play();
    play();
    // Asserted because the lines below index both entries; it also shows that each note triggers
    // just one block.
    ASSERT_EQ (triggered.size(), 2u);
    EXPECT_NE (triggered[0], triggered[1]);

    // The same map again still starts from the first block; so does the map handed back to itself.
    processor.setMultiPatternMap (roundRobin);
    play();
    processor.setMultiPatternMap (processor.getMultiPatternMap());
    play();

    // The fourth note is the telling one: a rotation that simply went on would reach the first
    // block on the third note too, but the second block on the fourth.
    EXPECT_EQ (triggered, (std::vector<int> { triggered[0], triggered[1], triggered[0], triggered[0] }));
    EXPECT_EQ (processor.getMultiPatternMap(), roundRobin);
}
