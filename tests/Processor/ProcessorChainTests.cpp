#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "support/BlockRunner.h"
#include "Processor/PoolTestAccess.h"
#include "support/LoaderList.h"

#include <functional>
#include <utility>
#include <vector>

// Blocks that feed blocks, through the plug-in processor's own calls.

namespace
{

    struct Chains : ::testing::Test, velto::test::BlockRunner
    {
        int noteOnsOnChannel (int channel) const
        {
            int count = 0;

            for (const auto& [sample, message] : heard)
                count += (message.isNoteOn() && message.getChannel() == channel) ? 1 : 0;

            return count;
        }

        /** Block `index` takes its notes from the global matrix, through its banks or not. */
        void listenToMatrix (int index, bool inBanks)
        {
            block (index).stepFx.midiInChannel = MidiChannelCode::globalMatrix;
            block (index).stepFx.midiInputHandling = inBanks ? 1 : 0;
            block (index).initialiseSequenceLayers();
            processor.applySequenceSettingsToEngines (index);
        }

        /** Global row `index` plays every note of block `source` on block `target`, in keys 48..72. */
        void routeThroughMatrix (int index, int source, int target)
        {
            auto& row = processor.globalMatrixRows[(size_t) index];
            row = MatrixRow();
            row.sourceId = MatrixSource::firstPatternNote;
            row.sourceDetailId = 1;   // every note
            row.sourceBlockId = block (source).blockId;
            row.destinationId = MatrixDestination::firstBlockMidiIn + target;
            row.destinationBlockId = block (target).blockId;
            row.rangeMin = 48;
            row.rangeMax = 72;
        }

        /** Queues a note that block 0 passed on to block `target`, as an engine would. */
        void queueChainedNote (int target, bool on, int note, int voice = -1, juce::int64 playedAt = -1)
        {
            PoolTestAccess::queueChainedNote (processor, target, 0, on, note, voice, playedAt);
        }

        /** Records each delivery while alive: a note-on shows as the note received, a note-off
            as a latch report; both name their target. */
        struct Deliveries
        {
            explicit Deliveries (VeltoAudioProcessor& p) : processor (p)
            {
                processor.onBlockNoteReceived = [this] (int b, int note) { list.push_back ("on " + juce::String (b) + " " + juce::String (note)); };
                processor.onBankLatchChanged = [this] (int b) { list.push_back ("latch " + juce::String (b)); };
            }

            ~Deliveries()
            {
                processor.onBlockNoteReceived = nullptr;
                processor.onBankLatchChanged = nullptr;
            }

            VeltoAudioProcessor& processor;
            std::vector<juce::String> list;
        };
    };

    struct ChainRig : Chains
    {
        void TestBody() override {}
    };

    juce::MidiBuffer single (const juce::MidiMessage& message)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        return midi;
    }
}

TEST_F (Chains, ABlockFedByAnotherPlaysWhileItsSourcePlaysAndStopsWithIt)
{
    processor.addBlock (21, 108);
    feed (1, 0);
    sendTo (1, 2);

    run (single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));

    for (int i = 0; i < 200; ++i)
        run();

    EXPECT_GT (noteOnsOnChannel (1), 2);
    EXPECT_GT (noteOnsOnChannel (2), 2);
    EXPECT_TRUE (block (1).primaryEngine->isPlaying());

    run (single (juce::MidiMessage::noteOff (1, 60)));

    for (int i = 0; i < 20; ++i)
        run();

    EXPECT_FALSE (block (1).primaryEngine->isPlaying());
    EXPECT_EQ (notes.sounding(), 0);
}

TEST_F (Chains, EachBatchDeliversNoteOffsFirstGroupedByTarget)
{
    for (int i = 1; i <= 2; ++i)
    {
        processor.addBlock (21, 108);
        feed (i, 0);
    }

    Deliveries deliveries (processor);

    queueChainedNote (2, true, 60);
    queueChainedNote (1, false, 61);
    queueChainedNote (1, true, 62);
    queueChainedNote (2, false, 63);
    processor.handleUpdateNowIfNeeded();

    // A note-on reports the note, then the latch; a note-off only the latch.
    EXPECT_EQ (deliveries.list, (std::vector<juce::String> { "latch 1", "latch 2", "on 1 62", "latch 1", "on 2 60", "latch 2" }));

    // A note whose note-on and note-off wait together ends after it started.
    deliveries.list.clear();
    queueChainedNote (1, true, 64);
    queueChainedNote (2, false, 65);
    queueChainedNote (1, false, 64);
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (deliveries.list, (std::vector<juce::String> { "latch 2", "on 1 64", "latch 1", "latch 1" }));
}

TEST_F (Chains, NotesAreDeliveredInTheOrderTheySoundedWhateverStretchesTheEnginesPlayedThemIn)
{
    for (int i = 1; i <= 2; ++i)
    {
        processor.addBlock (21, 108);
        feed (i, 0);
    }

    Deliveries deliveries (processor);

    struct Played
    {
        int target;
        bool on;
        int note;
        int voice;
        juce::int64 at;
    };

    // Two voices of block 0 play to blocks 2 and 1: a note to block 2 at 100 that ends at 130, and
    // one to block 1 at 120. The engines render a stretch voice by voice, so one stretch queues
    // them as listed; a host block ending at 125 cuts it in two and queues the note-off last.
    const std::vector<Played> oneStretch { { 2, true, 60, 0, 100 }, { 2, false, 60, 0, 130 }, { 1, true, 62, 1, 120 } };
    const std::vector<Played> twoStretches { { 2, true, 60, 0, 100 }, { 1, true, 62, 1, 120 }, { 2, false, 60, 0, 130 } };

    auto deliver = [&] (const std::vector<Played>& queued) {
        deliveries.list.clear();

        for (const auto& note : queued)
            queueChainedNote (note.target, note.on, note.note, note.voice, note.at);

        processor.handleUpdateNowIfNeeded();
        return deliveries.list;
    };

    const auto fromOneStretch = deliver (oneStretch);
    EXPECT_EQ (fromOneStretch, (std::vector<juce::String> { "on 1 62", "latch 1", "on 2 60", "latch 2", "latch 2" }));
    EXPECT_EQ (deliver (twoStretches), fromOneStretch);
}

TEST_F (Chains, VoidPatternsInARingPassANoteOnOnceAndReleaseWhatTheyPlayed)
{
    // Blocks 1 and 2 are Void patterns, each the other's source.
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    for (int i = 1; i <= 2; ++i)
    {
        block (i).patternType = patternTypeVoid;
        block (i).seqSettings.voidSemitoneShift = 12;   // clamped to 7
    }

    feed (1, 2);
    feed (2, 1);
    sendTo (1, 3);
    sendTo (2, 4);

    std::vector<int> voidNotes;
    processor.onVoidPatternNote = [&] (int b) { voidNotes.push_back (b); };
    run();   // the engines meet the host's transport

    // The note reaches block 2 once and does not come back to block 1.
    processor.handleVoidPatternNote (1, true, 60, 90);
    EXPECT_EQ (voidNotes, (std::vector<int> { 2, 1 }));

    run();
    EXPECT_EQ (notes.sounding(), 2);

    for (const auto& [sample, message] : heard)
    {
        if (message.isNoteOn())
        {
            EXPECT_EQ (message.getNoteNumber(), message.getChannel() == 3 ? 67 : 74) << message.getDescription();
        }
    }

    // The shift changes before the release: the note-off still ends what the note-on played.
    block (1).seqSettings.voidSemitoneShift = -3;
    processor.handleVoidPatternNote (1, false, 60, 0);
    run();
    EXPECT_EQ (notes.sounding(), 0);
    processor.onVoidPatternNote = nullptr;
}

TEST (ChainedVoidNotes, AVoidPatternsNoteOffReachesTheBlocksItsNoteOnReachedWhateverItAnswersOnByThen)
{
    // Block 0, a Void pattern, feeds block 1, a Void pattern too; a note reaches block 0
    // outside any host key (as one passed on by another block). Between its note-on and its
    // note-off block 0's MIDI Out changes: the note-off reaches block 1 when the note-on did,
    // and block 1's answer ends with it.
    for (const auto& [before, after] : { std::pair { 3, (int) MidiChannelCode::globalMatrix },
                                         std::pair { (int) MidiChannelCode::globalMatrix, 3 },
                                         std::pair { 3, 4 } })
    {
        SCOPED_TRACE (juce::String (before) + " to " + juce::String (after));
        ChainRig rig;
        rig.processor.addBlock (21, 108);

        for (int b = 0; b < 2; ++b)
            rig.block (b).patternType = patternTypeVoid;

        rig.sendTo (0, before);
        rig.feed (1, 0);
        rig.sendTo (1, 2);
        rig.processor.rebuildRoutingAndPublish();
        rig.run();

        rig.processor.handleVoidPatternNote (0, true, 60, 90);
        rig.run();
        EXPECT_EQ (rig.noteOnsOnChannel (2), before == MidiChannelCode::globalMatrix ? 0 : 1);

        ASSERT_TRUE (rig.processor.setBlockMidiOutput (0, after));
        rig.processor.handleVoidPatternNote (0, false, 60, 0);
        rig.run();

        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
    }
}

TEST_F (Chains, ABlockSendingIntoTheGlobalMatrixPlaysTheBlocksItsRowsRouteTo)
{
    // Block 0 sends its notes into the global matrix; a row plays them on block 1, whose input
    // is the matrix, mapped into keys 48..72. Block 2 is routed too but does not listen.
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    sendTo (0, MidiChannelCode::globalMatrix);
    sendTo (1, 2);
    sendTo (2, 3);
    block (1).stepFx.midiInChannel = MidiChannelCode::globalMatrix;
    block (2).stepFx.midiInChannel = 16;   // hears neither the key nor the matrix

    for (const int target : { 1, 2 })
        routeThroughMatrix (target, 0, target);

    processor.rebuildRoutingAndPublish();

    run (single (juce::MidiMessage::noteOn (1, 21, (juce::uint8) 100)));

    for (int i = 0; i < 200; ++i)
        run();

    EXPECT_EQ (noteOnsOnChannel (1), 0);   // block 0 itself sends nothing to the host
    EXPECT_GT (noteOnsOnChannel (2), 2);
    EXPECT_EQ (noteOnsOnChannel (3), 0);

    // Key 21 is the bottom of the keyboard: it lands at the bottom of 48..72.
    for (const auto& [sample, message] : heard)
        if (message.isNoteOn() && message.getChannel() == 2)
        {
            EXPECT_GE (message.getNoteNumber(), 48);
            break;
        }

    run (single (juce::MidiMessage::noteOff (1, 21)));

    for (int i = 0; i < 20; ++i)
        run();

    EXPECT_FALSE (block (1).primaryEngine->isPlaying());
    EXPECT_EQ (notes.sounding(), 0);
}

TEST (MatrixRouteEdits, ABlockCutOffFromTheBlockThatPlayedItStopsAtTheEditElseWithItsSource)
{
    // Block 0 plays block 1 through the matrix while key 60 is down; block 2 hears the same key
    // and may route to block 1 as well. Block 3 listens to the matrix too.
    struct Case
    {
        const char* edit;
        bool secondSource;
        std::function<void (std::array<MatrixRow, 64>&, ChainRig&)> apply;
        bool playsOnAfterTheEdit;
    };

    const std::vector<Case> cases {
        { "the row removed", false, [] (auto& rows, ChainRig&) { rows[1] = MatrixRow(); }, false },
        { "the row sent to another block", false, [] (auto& rows, ChainRig& r) {
              rows[1].destinationId = MatrixDestination::firstBlockMidiIn + 3;
              rows[1].destinationBlockId = r.block (3).blockId; }, false },
        { "the row's range edited", false, [] (auto& rows, ChainRig&) { rows[1].rangeMin = 60; }, true },
        { "the row removed while another block routes there", true, [] (auto& rows, ChainRig&) { rows[1] = MatrixRow(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.edit);
        ChainRig r;

        for (int i = 1; i < 4; ++i)
            r.processor.addBlock (21, 108);

        for (const int source : { 0, 2 })
            r.sendTo (source, MidiChannelCode::globalMatrix);

        for (const int target : { 1, 3 })
        {
            r.sendTo (target, target + 1);
            r.block (target).stepFx.midiInChannel = MidiChannelCode::globalMatrix;
        }

        r.routeThroughMatrix (1, 0, 1);

        if (c.secondSource)
            r.routeThroughMatrix (2, 2, 1);

        r.processor.rebuildRoutingAndPublish();

        r.run (single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));

        for (int i = 0; i < 100; ++i)
            r.run();

        auto& target = *r.block (1).primaryEngine;
        ASSERT_TRUE (target.isPlaying());

        auto rows = r.processor.globalMatrixRows;
        c.apply (rows, r);
        r.processor.setGlobalMatrixRows (rows);

        for (int i = 0; i < 10; ++i)
            r.run();

        EXPECT_EQ (target.isPlaying(), c.playsOnAfterTheEdit);

        r.run (single (juce::MidiMessage::noteOff (1, 60)));

        for (int i = 0; i < 50; ++i)
            r.run();

        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE (r.block (i).anyEnginePlays()) << i;

        EXPECT_EQ (r.notes.sounding(), 0);
    }
}

TEST (ChainedShortNotes, ATakerStopsWithASourceThatPlayedOnlyOneNote)
{
    // A key held for one or two audio blocks: the source plays a single note, which its taker
    // hears in the same message-thread batch as the host's note-off that stops the source.
    // The taker starts and is released with its source.
    enum Taker
    {
        chained,
        matrixPlain,
        matrixBanks
    };

    for (const auto taker : { chained, matrixPlain, matrixBanks })
    {
        for (const int heldBlocks : { 1, 2 })
        {
            for (const bool servedWhileHeld : { true, false })
            {
                SCOPED_TRACE (juce::String ("taker ") + juce::String ((int) taker) + ", held for "
                              + juce::String (heldBlocks) + " blocks, served while held: "
                              + juce::String (servedWhileHeld ? "yes" : "no"));

                ChainRig rig;
                auto& processor = rig.processor;
                processor.addBlock (21, 108);
                rig.sendTo (1, 2);

                if (taker == chained)
                {
                    rig.feed (1, 0);
                }
                else
                {
                    rig.sendTo (0, MidiChannelCode::globalMatrix);
                    rig.listenToMatrix (1, taker == matrixBanks);
                    rig.routeThroughMatrix (0, 0, 1);
                    processor.rebuildRoutingAndPublish();
                }

                rig.run();
                rig.run (single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)), servedWhileHeld);

                for (int i = 1; i < heldBlocks; ++i)
                    rig.run ({}, servedWhileHeld);

                rig.run (single (juce::MidiMessage::noteOff (1, 60)));

                for (int i = 0; i < 20; ++i)
                    rig.run();

                bool takerPlays = false;
                rig.block (1).forEachEngine ([&] (PlaybackEngine& engine) { takerPlays = takerPlays || engine.isPlaying(); });

                EXPECT_FALSE (takerPlays);
                EXPECT_EQ (rig.notes.sounding(), 0);
            }
        }
    }
}

TEST (ChainsAtARemoval, NotesPassedOnBeforeABlockLeavesReachTheBlocksTheyWereFor)
{
    // Block 1 takes the host's key. Its notes go on to block 3, while block 4 follows block 2,
    // which nothing plays; or they go into the global matrix, whose row plays block 2, and block
    // 3 listens to the matrix too, on no row. Block 1's notes still wait for the message thread
    // when block 0 leaves the list: they name places 1 and 3 (or 2), which blocks 2 and 4 (or 3)
    // now hold. Heard there, they would start a block for a source that never releases it.
    enum Taker
    {
        chained,
        matrixBanks
    };

    const std::pair<const char*, std::function<void (VeltoAudioProcessor&)>> leavings[] = {
        { "removed", [] (VeltoAudioProcessor& p) { p.removeBlock (0); } },
        { "taken off the loader", [] (VeltoAudioProcessor& p) {
             auto list = velto::test::loaderListOf (p);
             list.erase (list.begin());
             p.syncBlocksFromLoader (list);
         } },
    };

    for (const auto taker : { chained, matrixBanks })
    {
        for (const auto& [how, leave] : leavings)
        {
            SCOPED_TRACE (juce::String (taker == chained ? "chained" : "matrix into banks") + ", block 0 " + how);

            ChainRig rig;
            auto& processor = rig.processor;

            while (processor.getNumBlocks() < 5)
                processor.addBlock (21, 108);

            for (const int b : { 0, 2, 4 })
                rig.block (b).stepFx.midiInChannel = MidiChannelCode::noInput;

            if (taker == chained)
            {
                rig.feed (3, 1);
                rig.feed (4, 2);
            }
            else
            {
                rig.sendTo (1, MidiChannelCode::globalMatrix);
                rig.listenToMatrix (2, true);
                rig.listenToMatrix (3, true);
                rig.routeThroughMatrix (0, 1, 2);
            }

            for (const int b : { 2, 3, 4 })
                rig.sendTo (b, b + 1);

            processor.rebuildRoutingAndPublish();
            rig.run();

            // The message thread routes the key, then comes late: block 1's notes wait.
            rig.run (single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));

            for (int i = 0; i < 400 && PoolTestAccess::queuedChainedAndRoutedNotes (processor) == 0; ++i)
                rig.run ({}, false);

            ASSERT_GT (PoolTestAccess::queuedChainedAndRoutedNotes (processor), 0);
            leave (processor);

            rig.run (single (juce::MidiMessage::noteOff (1, 60)));

            for (int i = 0; i < 8; ++i)
                rig.run();

            for (int b = 0; b < processor.getNumBlocks(); ++b)
                rig.block (b).forEachEngine ([b] (PlaybackEngine& engine) { EXPECT_FALSE (engine.isPlaying()) << "block " << b; });

            EXPECT_EQ (rig.notes.sounding(), 0);
        }
    }
}
