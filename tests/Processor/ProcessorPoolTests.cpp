#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "Processor/PoolTestAccess.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// MIDI pools through the plug-in processor: notes in through the host's MIDI,
// the pool's own output back at the host.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int poolChannel = 5;

    struct Pools : ::testing::Test
    {
        Pools()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, blockSize);
        }

        /** Pool 0 over MIDI input channels 1 and 2, sending on its own channel. */
        MidiPoolState twoChannelPool (int evaluation, int rule, int behaviour) const
        {
            auto pool = processor.midiPools[0];
            pool.evaluation = evaluation;
            pool.inputRule = rule;
            pool.outputBehaviour = behaviour;
            pool.sourceExternalChannelMask = 0b11;
            pool.midiOutChannel = poolChannel;
            return pool;
        }

        /** One audio block carrying `input`, the message thread's update, and the next block:
            what the pool sent, as "+note" / "-note" in order. A released key ends the pool's
            notes it started in its own block, at its sample; the rest comes at the next block's start. */
        juce::String playBatch (const juce::MidiBuffer& input)
        {
            const auto atReleases = releasesOf (run (input), input);
            processor.handleUpdateNowIfNeeded();
            const auto next = poolOutputOf (run ({}));
            return atReleases.isEmpty() ? next : next.isEmpty() ? atReleases : atReleases + " " + next;
        }

        /** The pool's notes in the block that carried `input`: note-offs only, each at the sample
            of a released key (a sample later for a key released at the block's start, where a
            note-on may still go out). */
        juce::String releasesOf (const juce::MidiBuffer& output, const juce::MidiBuffer& input)
        {
            juce::StringArray out;

            for (const auto m : output)
            {
                const auto message = m.getMessage();

                if (! message.isNoteOnOrOff() || message.getChannel() != poolChannel)
                    continue;

                out.add ("-" + juce::String (message.getNoteNumber()));
                EXPECT_TRUE (message.isNoteOff());
                EXPECT_TRUE (std::any_of (input.begin(), input.end(), [&] (const juce::MidiMessageMetadata& in) {
                    return juce::jmax (1, in.samplePosition) == m.samplePosition && in.getMessage().isNoteOff();
                })) << "a note-off at " << m.samplePosition;
            }

            return out.joinIntoString (" ");
        }

        juce::MidiBuffer run (juce::MidiBuffer midi)
        {
            head.ppq = (double) played / (rate * 60.0 / head.bpm);
            processor.processBlock (audio, midi);
            played += blockSize;

            for (const auto m : midi)
                notes.track (m.getMessage());

            return midi;
        }

        juce::String poolOutputOf (const juce::MidiBuffer& midi)
        {
            juce::StringArray out;

            for (const auto m : midi)
            {
                const auto message = m.getMessage();

                if (message.isNoteOnOrOff() && message.getChannel() == poolChannel)
                {
                    out.add ((message.isNoteOn() ? "+" : "-") + juce::String (message.getNoteNumber()));

                    // A note-off that would end a note-on of the same sample comes a sample later.
                    EXPECT_EQ (m.samplePosition, message.isNoteOff() ? m.samplePosition : 0);
                    EXPECT_LE (m.samplePosition, 1);
                }
            }

            return out.joinIntoString (" ");
        }

        /** "+1:60 -2:62": note-on of 60 on channel 1, note-off of 62 on channel 2, in one block. */
        static juce::MidiBuffer batch (const juce::String& text)
        {
            juce::MidiBuffer midi;
            int sample = 0;

            for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
            {
                const auto channel = token.substring (1).upToFirstOccurrenceOf (":", false, false).getIntValue();
                const auto note = token.fromFirstOccurrenceOf (":", false, false).getIntValue();

                midi.addEvent (token.startsWith ("+") ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100)
                                                      : juce::MidiMessage::noteOff (channel, note),
                               sample++);
            }

            return midi;
        }

        /** Holds key 60 on channel 1, lets the message thread route it, and plays blocks until a
            pattern's note waits in the queue for the pools (at most 400): how many wait. */
        int holdKeyUntilPoolEventsWait()
        {
            juce::MidiBuffer key;
            key.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            run (key);
            processor.handleUpdateNowIfNeeded();

            for (int i = 0; i < 400 && PoolTestAccess::queuedPoolEvents (processor) == 0; ++i)
                run ({});

            return PoolTestAccess::queuedPoolEvents (processor);
        }

        PatternBlock& block (int index)
        {
            auto* b = processor.getBlock (index);
            EXPECT_NE (b, nullptr);
            return *b;
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::int64 played = 0;
        velto::test::NoteBalance notes;
    };

    using namespace MidiPoolCode;
}

TEST_F (Pools, InputRulesAndBehavioursDecideWhichNotesPassAndWhenThePoolReleases)
{
    struct Case
    {
        const char* name;
        int evaluation, rule, behaviour, toggleIndex;
        std::vector<const char*> batches;    // host input per audio block
        std::vector<const char*> expected;   // what the pool sends for each
    };

    const std::vector<Case> cases {
        { "held OR combine", held, ruleOr, combine, 0, { "+1:60", "+2:62", "-1:60", "-2:62" }, { "+60", "+62", "-60", "-62" } },
        { "held AND: the second member turns the input on, either release ends it", held, ruleAnd, combine, 0, { "+1:60", "+2:62", "-1:60", "-2:62" }, { "", "+62", "-62", "" } },
        { "held XOR: a second member turns the input off without sending", held, ruleXor, combine, 0, { "+1:60", "+2:62", "-2:62", "-1:60" }, { "+60", "-60", "", "" } },
        { "held Ignore passes the first active member", held, ruleOr, ignore, 0, { "+1:60", "+2:62", "-2:62", "-1:60" }, { "+60", "", "", "-60" } },
        { "held Round Robin moves to the next held member after each note", held, ruleOr, roundRobin, 0, { "+1:60", "+2:62", "+1:61", "+2:63", "-1:60 -1:61 -2:62 -2:63" }, { "+60", "", "+61", "+63", "-60 -61 -63" } },
        { "held Toggle passes only the chosen member", held, ruleToggle, combine, 1, { "+1:60", "+2:62", "-2:62", "-1:60" }, { "", "+62", "-62", "" } },
        { "event OR combine", event, ruleOr, combine, 0, { "+1:60 +2:62", "-1:60", "-2:62" }, { "+60 +62", "-60", "-62" } },
        { "event AND needs every member in one batch", event, ruleAnd, combine, 0, { "+1:60", "+2:62", "+1:61 +2:63", "-1:60 -1:61 -2:62 -2:63" }, { "", "", "+61 +63", "-61 -63" } },
        { "event XOR with Ignore fires for one member alone", event, ruleXor, ignore, 0, { "+1:60", "-1:60", "+1:61 +2:62", "-1:61 -2:62" }, { "+60", "-60", "", "" } },
        { "event Round Robin alternates over batches; the passing member's release ends the rest", event, ruleOr, roundRobin, 0, { "+1:60 +2:62", "+1:61 +2:63", "+1:64 +2:65", "-1:60 -1:61 -1:64 -2:62 -2:63 -2:65" }, { "+60", "+63", "+64", "-60 -64 -63" } },
        { "event Toggle", event, ruleToggle, ignore, 1, { "+1:60 +2:62", "-1:60 -2:62" }, { "+62", "-62" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pool = twoChannelPool (c.evaluation, c.rule, c.behaviour);
        pool.toggleSourceIndex = c.toggleIndex;
        ASSERT_TRUE (processor.setMidiPool (0, pool));

        for (size_t i = 0; i < c.batches.size(); ++i)
            EXPECT_EQ (playBatch (batch (c.batches[i])), juce::String (c.expected[i])) << "batch " << (int) i;

        EXPECT_EQ (processor.getPoolRuntime (0).heldCount[64], 0);
        EXPECT_FALSE (processor.getPoolRuntime (0).held[65]);
    }

    processor.panic();
    run ({});
    EXPECT_EQ (notes.sounding(), 0) << notes.describeSounding();
}

TEST_F (Pools, HeldCountsKeepAMemberHeldAndAStoppedPatternMemberLetsGo)
{
    // Block 0 takes no notes of its own: its pool notes come from the test alone.
    block (0).stepFx.midiInChannel = MidiChannelCode::noInput;
    auto pool = twoChannelPool (held, ruleOr, combine);
    pool.sources = { block (0).blockId };
    ASSERT_TRUE (processor.setMidiPool (0, pool));
    ASSERT_EQ (processor.getPoolMembers (0), (std::vector<int> { 0, 64, 65 }));

    // Two notes of one channel and one note-off: the channel stays held.
    EXPECT_EQ (playBatch (batch ("+1:60 +1:61")), "+60 +61");
    EXPECT_EQ (playBatch (batch ("-1:60")), "-60");
    EXPECT_EQ (processor.getPoolRuntime (0).heldCount[64], 1);
    EXPECT_TRUE (processor.getPoolRuntime (0).held[64]);
    EXPECT_EQ (playBatch (batch ("-1:61")), "-61");

    // A pattern member's notes hold it until its block stops, whatever their note-offs.
    PoolTestAccess::route (processor, 0, 1200, true, true, 70);
    PoolTestAccess::route (processor, 0, 1200, true, false, 70);
    PoolTestAccess::route (processor, 0, 1201, true, true, 72);
    EXPECT_TRUE (processor.getPoolRuntime (0).held[0]);
    EXPECT_EQ (poolOutputOf (run ({})), "+70 +72 -70");

    block (0).forEachEngine ([] (PlaybackEngine& engine) { engine.reset(); });
    PoolTestAccess::memberStopped (processor, 0);
    EXPECT_FALSE (processor.getPoolRuntime (0).held[0]);
    EXPECT_EQ (poolOutputOf (run ({})), "-72");

    // The editor's keyboards play as MIDI input channel 1: member 64.
    processor.receiveNoteOn (64, 90, 0);
    processor.receiveNoteOff (64, 0);
    EXPECT_EQ (poolOutputOf (run ({})), "+64 -64");
}

TEST_F (Pools, ABlocksNotesAreQueuedForThePoolsOnlyWhileAPoolHasMembers)
{
    // Without a member in any pool, the message thread would only take the note off the queue.
    auto queuedAfterANote = [this] {
        processor.handleEngineNote (0, -1, true, 60, 100);
        const auto queued = PoolTestAccess::queuedPoolEvents (processor);
        processor.handleUpdateNowIfNeeded();
        return queued;
    };

    EXPECT_EQ (queuedAfterANote(), 0);

    auto pool = processor.midiPools[3];
    pool.sources = { block (0).blockId };
    ASSERT_TRUE (processor.setMidiPool (3, pool));
    EXPECT_EQ (queuedAfterANote(), 1);

    // A restored state brings its pools' members with it, and so does one without any.
    juce::MemoryBlock withMember, withoutMembers;
    processor.getStateInformation (withMember);
    pool.sources.clear();
    ASSERT_TRUE (processor.setMidiPool (3, pool));
    EXPECT_EQ (queuedAfterANote(), 0);
    processor.getStateInformation (withoutMembers);

    processor.setStateInformation (withMember.getData(), (int) withMember.getSize());
    EXPECT_EQ (queuedAfterANote(), 1);
    processor.setStateInformation (withoutMembers.getData(), (int) withoutMembers.getSize());
    EXPECT_EQ (queuedAfterANote(), 0);
}

TEST_F (Pools, APlayingBlocksNotesAreQueuedForItsPool)
{
    // Block 0 plays its pattern from a held key, inside the audio blocks; its pool is all that
    // hears it (no madrigal, no chained block), and each of its notes is queued for the pool.
    auto pool = processor.midiPools[3];
    pool.sources = { block (0).blockId };
    ASSERT_TRUE (processor.setMidiPool (3, pool));

    EXPECT_GT (holdKeyUntilPoolEventsWait(), 0);
}

TEST (PoolsEnding, APanicOrARestoreDropsWhatThePoolsWereStillToHear)
{
    // Block 0 plays from a held key and feeds pool 3, which block 1 takes. Its notes still wait
    // for the message thread when a panic or a restore (of the same layout) ends every note:
    // heard after it, a note-on would start block 1 again, with no playing member left to
    // release it.
    const std::pair<const char*, std::function<void (VeltoAudioProcessor&, const juce::MemoryBlock&)>> endings[] = {
        { "a panic", [] (VeltoAudioProcessor& p, const juce::MemoryBlock&) { p.panic(); } },
        { "a restore", [] (VeltoAudioProcessor& p, const juce::MemoryBlock& state) { p.setStateInformation (state.getData(), (int) state.getSize()); } },
    };

    // The fixture's processor and helpers, afresh for each ending.
    struct Rig : Pools
    {
        void TestBody() override {}
    };

    for (const auto& [what, end] : endings)
    {
        Rig rig;
        auto& processor = rig.processor;
        processor.addBlock (21, 108);
        rig.block (1).stepFx.midiInChannel = MidiChannelCode::firstPool + 3;
        processor.recompileWithDefaultRequest (1, false);
        processor.rebuildRoutingAndPublish();

        auto pool = processor.midiPools[3];
        pool.sources = { rig.block (0).blockId };
        ASSERT_TRUE (processor.setMidiPool (3, pool));

        juce::MemoryBlock state;
        processor.getStateInformation (state);

        ASSERT_GT (rig.holdKeyUntilPoolEventsWait(), 0) << what;
        end (processor, state);

        for (int i = 0; i < 4; ++i)
        {
            processor.handleUpdateNowIfNeeded();
            rig.run ({});
        }

        for (int b = 0; b < 2; ++b)
            EXPECT_FALSE (rig.block (b).primaryEngine->isPlaying()) << what << ", block " << b;
    }
}

TEST_F (Pools, ABlockLeavingTheListDropsWhatThePoolsWereStillToHear)
{
    // Blocks 1 and 2 feed pool 3, which block 3 takes; only block 1 takes the host's keys.
    // Block 1's notes still wait for the message thread when block 0 leaves the list: they name
    // place 1, which block 2 (silent, never to stop) now holds. Heard, they would hold the pool
    // for block 2 and start block 3 with nothing to release it.
    while (processor.getNumBlocks() < 4)
        processor.addBlock (21, 108);

    block (0).stepFx.midiInChannel = MidiChannelCode::noInput;
    block (2).stepFx.midiInChannel = MidiChannelCode::noInput;
    block (3).stepFx.midiInChannel = MidiChannelCode::firstPool + 3;

    for (int b = 0; b < 4; ++b)
        processor.recompileWithDefaultRequest (b, false);

    processor.rebuildRoutingAndPublish();

    auto pool = processor.midiPools[3];
    pool.sources = { block (1).blockId, block (2).blockId };
    ASSERT_TRUE (processor.setMidiPool (3, pool));

    ASSERT_GT (holdKeyUntilPoolEventsWait(), 0);
    processor.removeBlock (0);

    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    run (release);

    for (int i = 0; i < 8; ++i)
    {
        processor.handleUpdateNowIfNeeded();
        run ({});
    }

    for (int b = 0; b < processor.getNumBlocks(); ++b)
        EXPECT_FALSE (block (b).primaryEngine->isPlaying()) << "block " << b;
}

TEST_F (Pools, APoolThatWouldFeedItselfIsRefused)
{
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    const auto id1 = block (1).blockId;

    // Block 1 takes pool 0 as its input.
    block (1).stepFx.midiInChannel = MidiChannelCode::firstPool;

    auto pool = processor.midiPools[0];
    pool.sources = { id1 };
    pool.name = {};
    EXPECT_FALSE (processor.setMidiPool (0, pool));
    EXPECT_TRUE (processor.midiPools[0].sources.empty());

    // Feeding pool 1 is fine, and the pool gets its name back.
    EXPECT_TRUE (processor.setMidiPool (1, pool));
    EXPECT_EQ (processor.midiPools[1].name, "Pool 2");
    EXPECT_EQ (processor.midiPools[1].sources, (std::vector<juce::int64> { id1 }));

    // Pool 1 holds block 1: block 1 may not take pool 1 as its input; block 2 may.
    block (1).stepFx.midiInChannel = MidiChannelCode::anyChannel;
    EXPECT_FALSE (processor.canAddBlockToPool (1, 1));
    EXPECT_TRUE (processor.canAddBlockToPool (2, 1));
    EXPECT_TRUE (processor.canAddBlockToPool (1, 0));
    EXPECT_FALSE (processor.canAddBlockToPool (1, 8));
    EXPECT_FALSE (processor.canAddBlockToPool (3, 0));
    EXPECT_FALSE (processor.setMidiPool (8, pool));

    // Through a bank's own input, and through a second pool: 1 -> pool 1 -> 2 (bank) -> pool 2 -> 1.
    auto& bank = block (2).stepFx.banks[1];
    bank.separateMidiInput = true;
    bank.midiInOverrideChannel = MidiChannelCode::firstPool + 1;
    auto second = processor.midiPools[2];
    second.sources = { block (2).blockId };
    ASSERT_TRUE (processor.setMidiPool (2, second));
    EXPECT_FALSE (processor.canAddBlockToPool (1, 2));

    // A Void pattern's banks take no input of their own.
    block (2).patternType = patternTypeVoid;
    EXPECT_TRUE (processor.canAddBlockToPool (1, 2));
}

TEST_F (Pools, LoopsThroughChainedBlocksAndMadrigalsAreRefusedToo)
{
    // A pool holds a pattern member until the member stops, and a block fed by the pool stops
    // only when the pool lets go: notes that come back round through a pool would never end.
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    // Block 2 takes pool 0; block 3 plays what block 2 plays.
    block (2).stepFx.midiInChannel = MidiChannelCode::firstPool;
    block (3).stepFx.midiInChannel = MidiChannelCode::internalBlock;
    block (3).stepFx.internalMidiSourceBlock = 2;

    auto pool = processor.midiPools[0];
    pool.sources = { block (3).blockId };
    EXPECT_FALSE (processor.setMidiPool (0, pool));

    // Through a madrigal: block 2 feeds madrigal members 1 and 3, and member 1 is a source of the pool.
    block (3).stepFx.midiInChannel = MidiChannelCode::anyChannel;
    pool.sources = { block (1).blockId };
    ASSERT_TRUE (processor.setMidiPool (0, pool));

    std::vector<MadrigalState> madrigals (1);
    madrigals[0].members = { block (1).blockId, block (3).blockId };
    madrigals[0].midiInChannel = MidiChannelCode::internalBlock;
    madrigals[0].internalSourceBlockId = block (2).blockId;
    processor.setMadrigals (madrigals);
    EXPECT_EQ (processor.madrigals[0].midiInChannel, MidiChannelCode::noInput);

    // Without the pool between them, blocks may feed each other: they stop together.
    madrigals[0].members = { block (3).blockId };
    processor.setMadrigals (madrigals);
    EXPECT_EQ (processor.madrigals[0].midiInChannel, MidiChannelCode::internalBlock);

    // Two such loops, each through a madrigal of its own (the second: block 4 takes pool 1,
    // whose source block 5 is a member of a madrigal fed by block 4). Neither input alone
    // ends both loops: both go.
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    block (4).stepFx.midiInChannel = MidiChannelCode::firstPool + 1;
    auto secondPool = processor.midiPools[1];
    secondPool.sources = { block (5).blockId };
    ASSERT_TRUE (processor.setMidiPool (1, secondPool));

    madrigals.resize (2);
    madrigals[0].members = { block (1).blockId };
    madrigals[1].members = { block (5).blockId };
    madrigals[1].midiInChannel = MidiChannelCode::internalBlock;
    madrigals[1].internalSourceBlockId = block (4).blockId;
    processor.setMadrigals (madrigals);
    EXPECT_EQ (processor.madrigals[0].midiInChannel, MidiChannelCode::noInput);
    EXPECT_EQ (processor.madrigals[1].midiInChannel, MidiChannelCode::noInput);
}

TEST_F (Pools, SelectorRowsChooseTheTogglePoolsSource)
{
    auto pool = twoChannelPool (held, ruleToggle, combine);
    pool.sourceExternalChannelMask = 0b1111;
    ASSERT_TRUE (processor.setMidiPool (0, pool));

    auto& row = processor.globalMatrixRows[3];
    row.sourceId = MatrixSource::midiCc;
    row.sourceDetailId = 8;   // controller 7
    row.destinationId = MatrixDestination::firstPoolToggle;
    row.rangeMin = 1;
    row.rangeMax = 4;

    struct Case
    {
        int amount;
        float value;
        int start;
        int expected;
    };

    for (const auto& c : { Case { 100, 1.0f, 0, 3 }, Case { 50, 1.0f, 0, 2 }, Case { -100, 1.0f, 2, 0 }, Case { 100, 0.4f, 0, 1 } })
    {
        row.amount = c.amount;
        processor.controllerValues[7] = c.value;
        pool.toggleSourceIndex = c.start;
        ASSERT_TRUE (processor.setMidiPool (0, pool));
        EXPECT_EQ (processor.getPoolRuntime (0).matrixToggleChoice, c.expected) << c.amount << " " << c.value;
        EXPECT_EQ (processor.getPoolToggleIndex (0, 4), c.expected);
    }

    // Without an acting row the pool's own index applies.
    row.enabled = false;
    PoolTestAccess::evaluateToggles (processor);
    EXPECT_EQ (processor.getPoolRuntime (0).matrixToggleChoice, -1);
    EXPECT_EQ (processor.getPoolToggleIndex (0, 4), 0);
    EXPECT_EQ (processor.getPoolToggleIndex (0, 0), 0);
}

TEST_F (Pools, AMemberThatAPassedOnNoteStopsIsHeardStoppedAfterTheNotesItPlayedBefore)
{
    // Block 0 is a Void pattern fed by block 1 and the one member of pool 1, which block 2
    // takes; block 2 is the one member of pool 0, which block 3 takes. A note-off passed on to
    // block 0 lets pool 1 go and so stops block 2, while a note block 2 played before waits
    // for the pools. Heard after the stop, that note would hold pool 0 for good, and block 3
    // would play on with nothing left to release it.
    while (processor.getNumBlocks() < 4)
        processor.addBlock (21, 108);

    block (0).patternType = patternTypeVoid;
    block (0).stepFx.midiInChannel = MidiChannelCode::internalBlock;
    block (0).stepFx.internalMidiSourceBlock = 1;
    block (0).internalMidiSourceBlock = 1;
    block (1).stepFx.midiInChannel = MidiChannelCode::noInput;
    block (2).stepFx.midiInChannel = MidiChannelCode::firstPool + 1;
    block (3).stepFx.midiInChannel = MidiChannelCode::firstPool + 0;

    for (int b = 0; b < 4; ++b)
    {
        block (b).initialiseSequenceLayers();
        processor.applySequenceSettingsToEngines (b);
        processor.recompileWithDefaultRequest (b, false);
    }

    processor.rebuildRoutingAndPublish();

    for (const auto& [p, member] : { std::pair { 0, 2 }, std::pair { 1, 0 } })
    {
        auto pool = twoChannelPool (held, ruleOr, combine);
        pool.sourceExternalChannelMask = 0;
        pool.sources = { block (member).blockId };
        ASSERT_TRUE (processor.setMidiPool (p, pool));
    }

    const auto passOnToTheVoidPattern = [this] (bool isOn) { PoolTestAccess::queueChainedNote (processor, 0, 1, isOn, 60); };

    passOnToTheVoidPattern (true);
    processor.handleUpdateNowIfNeeded();
    run ({});
    ASSERT_TRUE (block (2).primaryEngine->isPlaying());

    // Block 2's note, as its engine reports it from an audio block, then the note-off to block 0.
    processor.handleEngineNote (2, -1, true, 62, 100);
    passOnToTheVoidPattern (false);

    for (int i = 0; i < 8; ++i)
    {
        processor.handleUpdateNowIfNeeded();
        run ({});
    }

    EXPECT_FALSE (processor.getPoolRuntime (0).held[2]);

    for (int b = 0; b < 4; ++b)
        EXPECT_FALSE (block (b).primaryEngine->isPlaying()) << "block " << b;

    EXPECT_EQ (notes.sounding(), 0) << notes.describeSounding();
}

TEST_F (Pools, RemovingABlockEndsWhatThePoolsSentAndKeepsMadrigalNotesOnTheirMembers)
{
    // The pools and madrigals know blocks by their place in the list, which a removal moves.
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    for (const int b : { 0, 1, 2 })
        block (b).stepFx.midiInChannel = MidiChannelCode::noInput;

    auto pool = twoChannelPool (held, ruleOr, combine);
    pool.sources = { block (2).blockId };
    ASSERT_TRUE (processor.setMidiPool (0, pool));
    PoolTestAccess::route (processor, 2, 1200, true, true, 70);
    EXPECT_EQ (poolOutputOf (run ({})), "+70");

    // Block 3 is a Void pattern, the one member of a madrigal on channel 3.
    block (3).patternType = patternTypeVoid;
    std::vector<MadrigalState> madrigals (1);
    madrigals[0].members = { block (3).blockId };
    madrigals[0].midiInChannel = 3;
    madrigals[0].midiOutChannel = 13;
    processor.setMadrigals (madrigals);

    juce::StringArray member;
    processor.onVoidPatternNote = [&] (int b) { member.add (juce::String (b)); };
    processor.receiveNoteOn (50, 100, 3);
    processor.removeBlock (0);
    EXPECT_EQ (poolOutputOf (run ({})), "-70");

    processor.receiveNoteOff (50, 3);
    processor.onVoidPatternNote = nullptr;
    EXPECT_EQ (member.joinIntoString (" "), "3 2") << "the note-off goes to the member where it now is";
    EXPECT_EQ (processor.getNumPendingMadrigalNotes(), 0);
    run ({});
    EXPECT_EQ (notes.sounding(), 0) << notes.describeSounding();
}
