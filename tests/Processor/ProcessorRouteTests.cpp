#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Processor/Model/MatrixVocabulary.h"

#include <memory>

namespace
{
    struct ProcessorRoutes : ::testing::Test
    {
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
            r = MatrixRow();
            r.sourceId = MatrixSource::firstPatternNote + source;
            r.sourceDetailId = MatrixSource::firstNoteDetail + note;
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

    const auto before = processor.getRouteTable();
    processor.rebuildRoutingAndRewire();
    const auto after = processor.getRouteTable();

    ASSERT_NE (after, nullptr);
    EXPECT_NE (after, before);
    EXPECT_EQ (targetsOf (*after, 0, 60), std::vector<int> { 2 });
    EXPECT_EQ (after->getTargetMask (0), 0b100u);

    // A reader that still holds the old table sees it as it was.
    ASSERT_NE (before, nullptr);
    EXPECT_TRUE (before->getRoutes (0, 60).empty());

    // Removing a block moves the others up; the routes follow their blocks at once.
    processor.removeBlock (1);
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

    const auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);

    auto other = std::make_unique<VeltoAudioProcessor>();
    ASSERT_EQ (other->getRouteTable()->getNumRoutes(), 0);
    other->applyPresetSnapshot (*snapshot);

    const auto table = other->getRouteTable();
    EXPECT_EQ (targetsOf (*table, 1, 64), std::vector<int> { 0 });
    EXPECT_EQ (table->getNumRoutes(), 1);
}
