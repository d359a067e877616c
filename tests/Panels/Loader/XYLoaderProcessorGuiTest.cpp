/*
 * Tests that what the user draws, picks from a menu, deletes or drags in the loader decides which
 * blocks answer a host note. The fixture passes the loader's callbacks on to the processor; a test
 * then edits the loader, sends notes through processBlock and compares the block numbers that
 * onBlockNoteReceived recorded, or reads the processor's blocks directly. After setRanges the
 * tests sync the blocks by hand, so both sides hold the same list before the edit under test.
 */
#include "Panels/Loader/XYLoaderTestSupport.h"

#include "Processor/VeltoAudioProcessor.h"
#include "support/FakePlayHead.h"

// The loader driving a real processor, connected as the editor connects them:
// the block list through the processor's synchronisation, the region map
// whenever the zones change.

using namespace velto::test;

namespace
{
    struct LoaderAndProcessor : ::testing::Test
    {
        LoaderAndProcessor()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (48000.0, 512);
            processor.onBlockNoteReceived = [this] (int block, int note) { received.emplace_back (block, note); };

            // Gives the loader's first block the id of the processor's block 0, so both sides name
            // the same block before the first sync.
            loader.setBlockId (0, processor.getBlock (0)->blockId);
            loader.onBlocksChanged = [this] { processor.syncBlocksFromLoader (loader.getBlocks()); };
            // The three arguments are not needed: the whole block list is sent again.
            loader.onBlockRangeChanged = [this] (int, int, int) { processor.syncBlocksFromLoader (loader.getBlocks()); };
            loader.onZonesChanged = [this] { processor.setMultiPatternMap (loader.getRegionMap()); };
        }

        ~LoaderAndProcessor() override
        {
            // The callback writes to received, which is declared after the processor and so
            // destroyed before it; clearing it keeps a late note from reaching a dead vector.
            processor.onBlockNoteReceived = nullptr;
            processor.releaseResources();
        }

        void run (const juce::MidiMessage& message)
        {
            juce::MidiBuffer midi;
            midi.addEvent (message, 0);
            audio.clear();
            processor.processBlock (audio, midi);
            // An AsyncUpdater normally waits for the message loop; handling the pending update
            // here means its effects are in place when run returns.
            processor.handleUpdateNowIfNeeded();
        }

        /** The blocks that a host note reached. */
        std::vector<int> blocksPlayedBy (int note)
        {
            received.clear();
            run (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
            run (juce::MidiMessage::noteOff (1, note));

            std::vector<int> blocks;

            // A block appears once for each time it reported the note, so the exact comparisons in
            // the tests also fail on a note delivered twice.
            for (const auto& [block, n] : received)
                if (n == note)
                    blocks.push_back (block);

            return blocks;
        }

        juce::Point<float> at (int note) const
        {
            // The middle of the key across, and 13 pixels into the lane area down, which lies in
            // the first lane.
            return { loader.getGeometry().getKeyBounds (note).getCentreX(), (float) loader.getGeometry().getLaneAreaBounds().getY() + 13.0f };
        }

        FakePlayHead head;
        VeltoAudioProcessor processor;
        juce::AudioBuffer<float> audio { 2, 512 };
        TestLoader loader;
        OnDesktop desktop { loader, { 10, 10, loaderWidth, loaderHeight } };
        MouseDriver mouse { loader };
        std::vector<std::pair<int, int>> received;
    };
}

TEST_F (LoaderAndProcessor, ABlockDrawnOverItsKeysPlaysForThemAlone)
{
    // The Init block goes; the empty loader draws.
    pressKey (loader, juce::KeyPress (juce::KeyPress::deleteKey));
    ASSERT_EQ (loader.getEditMode(), XYLoader::drawMode);

    mouse.press (at (48), juce::ModifierKeys::leftButtonModifier);
    mouse.drag (at (59));
    mouse.release (at (59));

    ASSERT_EQ (processor.getNumBlocks(), 1);
    EXPECT_EQ (processor.getBlock (0)->blockId, loader.getBlocks()[0].id);
    EXPECT_EQ (processor.getBlock (0)->noteMin, 48);
    EXPECT_EQ (processor.getBlock (0)->noteMax, 59);

    // Both ends of the range belong to the block: 48 and 59 play, their neighbours 47 and 60 stay
    // silent.
    EXPECT_EQ (blocksPlayedBy (48), std::vector<int> { 0 });
    EXPECT_EQ (blocksPlayedBy (59), std::vector<int> { 0 });
    EXPECT_TRUE (blocksPlayedBy (47).empty());
    EXPECT_TRUE (blocksPlayedBy (60).empty());
}

TEST_F (LoaderAndProcessor, AZoneWithAnInactiveBlockPlaysByTheHandlingChosenInItsMenu)
{
    // Three equal ranges make a single zone, so one menu governs all three blocks.
    loader.setRanges ({ { 40, 70 }, { 40, 70 }, { 40, 70 } });
    processor.syncBlocksFromLoader (loader.getBlocks());
    loader.setBlockActive (2, false);

    ASSERT_EQ (loader.getZoneStrip().getZones().size(), 1u);
    EXPECT_EQ (blocksPlayedBy (60), (std::vector<int> { 0, 1 }));

    loader.getZoneStrip().showZoneHandlingMenu (0, loader.getZoneStrip().getZoneButton (0));
    loader.answerMenu (XYLoader::zoneRoundRobin);

    std::vector<int> played;

    for (int i = 0; i < 4; ++i)
        for (auto block : blocksPlayedBy (60))
            played.push_back (block);

    // Four notes alternate between the two active blocks; block 2 gets no turn.
    EXPECT_EQ (played, (std::vector<int> { 0, 1, 0, 1 }));
}

TEST_F (LoaderAndProcessor, ReorderingAndDeletingKeepAPatternInputOnItsSource)
{
    loader.setRanges ({ { 21, 40 }, { 50, 70 }, { 80, 100 } });
    processor.syncBlocksFromLoader (loader.getBlocks());
    const auto ids = loader.ids();

    // Block 2 takes the notes of block 1.
    auto& follower = *processor.getBlock (2);
    follower.stepFx.midiInChannel = 1000;
    follower.stepFx.internalMidiSourceBlock = 1;
    follower.internalMidiSourceBlock = 1;

    // Follows the stored source index to a block id. Indices shift with every edit: the source is
    // at 1 at first, at 0 once block 0 is deleted and at 1 again after the drag, while its id
    // stays ids[1]. A result of 0 means that no source was found.
    const auto sourceIdOf = [this] (juce::int64 id) -> juce::int64 {
        for (int i = 0; i < processor.getNumBlocks(); ++i)
            if (auto* block = processor.getBlock (i); block->blockId == id)
                if (auto* source = processor.getBlock (block->stepFx.internalMidiSourceBlock))
                    return source->blockId;

        return 0;
    };

    // Deleting block 0 moves the others up; the input still names its source.
    loader.deleteBlock (0, true);
    ASSERT_EQ (processor.getNumBlocks(), 2);
    EXPECT_EQ (processor.getBlock (1)->blockId, ids[2]);
    EXPECT_EQ (sourceIdOf (ids[2]), ids[1]);

    // The source dragged one lane down comes after its follower.
    const auto start = at (60);
    mouse.press (start, juce::ModifierKeys::leftButtonModifier);
    mouse.drag (start.translated (0.0f, (float) XYLoader::laneHeight));
    mouse.release (start.translated (0.0f, (float) XYLoader::laneHeight));

    ASSERT_EQ (loader.ids(), (std::vector<juce::int64> { ids[2], ids[1] }));
    EXPECT_EQ (processor.getBlock (0)->blockId, ids[2]);
    EXPECT_EQ (sourceIdOf (ids[2]), ids[1]);
}
