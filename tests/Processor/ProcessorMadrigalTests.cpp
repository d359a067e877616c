#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "Processor/PoolTestAccess.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"

#include <algorithm>
#include <vector>

// Madrigals through the plug-in processor: the list they are given, the members
// their notes go to, and the shaping of Void patterns' notes by the global rows.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    struct Madrigals : ::testing::Test
    {
        Madrigals()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, blockSize);
        }

        void addBlocks (int count)
        {
            for (int i = 0; i < count; ++i)
                processor.addBlock (21, 108);
        }

        PatternBlock& block (int index)
        {
            auto* b = processor.getBlock (index);
            EXPECT_NE (b, nullptr);
            return *b;
        }

        juce::int64 id (int index) { return block (index).blockId; }

        juce::MidiBuffer run (juce::MidiBuffer midi = {})
        {
            head.ppq = (double) played / (rate * 60.0 / head.bpm);
            processor.processBlock (audio, midi);
            played += blockSize;

            for (const auto m : midi)
            {
                notes.track (m.getMessage());
                heard.push_back (m.getMessage());
            }

            return midi;
        }

        /** The channels (11 and up) that note-ons, or note-offs, reached, in order. */
        std::vector<int> channelsOf (bool noteOns) const
        {
            std::vector<int> channels;

            for (const auto& m : heard)
                if (m.isNoteOnOrOff() && m.isNoteOn() == noteOns && m.getChannel() > 10)
                    channels.push_back (m.getChannel());

            return channels;
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::int64 played = 0;
        velto::test::NoteBalance notes;
        std::vector<juce::MidiMessage> heard;
    };

    /** The fixture as a value, for the tests that run it once per case. */
    struct MadrigalRig : Madrigals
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

TEST_F (Madrigals, TheListIsMadeConsistentAndTheMembersFollowTheirMadrigal)
{
    addBlocks (5);   // blocks 0..5

    // Block 4 plays what block 3 plays; block 2 feeds pool 2.
    block (4).stepFx.midiInChannel = MidiChannelCode::internalBlock;
    block (4).stepFx.internalMidiSourceBlock = 3;
    block (1).stepFx.midiInChannel = 3;
    block (1).stepFx.banks[2].separateMidiInput = true;
    auto pool = processor.midiPools[2];
    pool.sources = { id (2) };
    ASSERT_TRUE (processor.setMidiPool (2, pool));

    std::vector<MadrigalState> given (5);
    given[0].members = { id (1), id (2), id (1), 999999, id (3), id (4), id (5) };
    given[0].inputExcluded = { id (2), id (5) };
    given[0].outputExcluded = { id (3) };
    given[0].midiOutChannel = 30;
    given[0].toggleMemberIndex = 7;
    given[0].midiInChannel = MidiChannelCode::firstPool + 2;   // a pool that a member feeds

    given[1].madrigalId = 5000;
    given[1].members = { id (2), id (5) };
    given[1].toggleMemberIndex = 1;
    given[1].midiInChannel = MidiChannelCode::internalBlock;   // a member of a madrigal as source
    given[1].internalSourceBlockId = id (1);

    given[2].madrigalId = 5000;
    given[2].midiInChannel = MidiChannelCode::internalBlock;
    given[2].internalSourceBlockId = id (0);
    given[2].midiOutChannel = 18;

    given[3].name = "Mine";
    given[3].midiInChannel = MidiChannelCode::internalBlock;   // a source that is not there

    processor.setMadrigals (given);
    const auto& list = processor.madrigals;
    ASSERT_EQ (list.size(), 4u);

    EXPECT_EQ (list[0].members, (std::vector<juce::int64> { id (1), id (2), id (3), id (4) }));
    EXPECT_TRUE (list[0].inputExcluded.empty()) << "members that take the madrigal's input are not excluded from it";
    EXPECT_EQ (list[0].outputExcluded, (std::vector<juce::int64> { id (3) }));
    EXPECT_EQ (list[0].midiOutChannel, 16);
    EXPECT_EQ (list[0].toggleMemberIndex, 3);
    EXPECT_EQ (list[0].midiInChannel, -1);
    EXPECT_EQ (list[0].name, "Madrigal 1");
    EXPECT_GT (list[0].madrigalId, 0);

    EXPECT_EQ (list[1].members, (std::vector<juce::int64> { id (5) }));
    EXPECT_EQ (list[1].toggleMemberIndex, 0);
    EXPECT_EQ (list[1].midiInChannel, -1);
    EXPECT_EQ (list[1].internalSourceBlockId, 0);
    EXPECT_EQ (list[1].madrigalId, 5000);

    EXPECT_NE (list[2].madrigalId, 5000);
    EXPECT_NE (list[2].madrigalId, list[0].madrigalId);
    EXPECT_EQ (list[2].midiInChannel, MidiChannelCode::internalBlock);
    EXPECT_EQ (list[2].midiOutChannel, 18);
    EXPECT_EQ (list[3].name, "Mine");
    EXPECT_EQ (list[3].midiInChannel, -1);

    // Block 4 stays behind block 3; the other members take the madrigal's input.
    EXPECT_EQ (block (4).stepFx.midiInChannel, MidiChannelCode::internalBlock);
    EXPECT_EQ (block (4).stepFx.internalMidiSourceBlock, 3);

    for (const int b : { 1, 2, 3, 5 })
        EXPECT_EQ (block (b).stepFx.midiInChannel, -1) << b;

    for (const int b : { 1, 2, 4 })
        EXPECT_EQ (block (b).stepFx.midiOutChannel, 16) << b;

    EXPECT_EQ (block (3).stepFx.midiOutChannel, 18);
    EXPECT_FALSE (block (1).stepFx.banks[2].separateMidiInput);
    EXPECT_EQ (block (1).stepFx.banks[2].midiInChannel, -1);

    EXPECT_EQ (processor.findMadrigalOfBlock (1), 0);
    EXPECT_EQ (processor.findMadrigalOfBlock (5), 1);
    EXPECT_EQ (processor.findMadrigalOfBlock (0), -1);
    EXPECT_EQ (processor.findMadrigalOfBlock (9), -1);

    block (0).blockId = 0;
    EXPECT_EQ (processor.findMadrigalOfBlock (0), -1);
}

TEST_F (Madrigals, EachNoteOffReachesTheMembersItsNoteOnWentTo)
{
    // Blocks 1..3 are Void patterns that play what reaches them, each on a channel of its own.
    addBlocks (3);

    for (int b = 1; b <= 3; ++b)
        block (b).patternType = patternTypeVoid;

    std::vector<MadrigalState> given (1);
    given[0].members = { id (1), id (2), id (3) };
    given[0].midiInChannel = 1;
    given[0].behaviourId = 2;   // Round Robin
    processor.setMadrigals (given);

    for (int b = 1; b <= 3; ++b)
        block (b).stepFx.midiOutChannel = 10 + b;

    std::vector<int> triggered;
    processor.onBlockTriggered = [&] (int b) { triggered.push_back (b); };

    // Overlapping notes, the same note twice.
    for (const int note : { 60, 62, 64, 60 })
    {
        run (single (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)));
        processor.handleUpdateNowIfNeeded();
    }

    // The members' notes reach the host before the first release, which ends its own note there.
    run();
    EXPECT_EQ (processor.getNumPendingMadrigalNotes(), 4);

    for (const int note : { 60, 62, 64, 60 })
    {
        run (single (juce::MidiMessage::noteOff (1, note)));
        processor.handleUpdateNowIfNeeded();
    }

    run();
    processor.onBlockTriggered = nullptr;

    // The second 60 goes to member 1 again, whose channel sounds 60 still: the host hears one
    // note there, struck by the first note-on and ended by the last note-off.
    EXPECT_EQ (channelsOf (true), (std::vector<int> { 11, 12, 13 }));
    EXPECT_EQ (channelsOf (false), (std::vector<int> { 12, 13, 11 }));
    EXPECT_EQ (triggered, (std::vector<int> { 1, 2, 3, 1 }));
    EXPECT_EQ (processor.getNumPendingMadrigalNotes(), 0);

    // A note-off without its note-on goes nowhere.
    heard.clear();
    run (single (juce::MidiMessage::noteOff (1, 70)));
    processor.handleUpdateNowIfNeeded();
    run();
    EXPECT_TRUE (channelsOf (false).empty());
}

TEST_F (Madrigals, ABlocksOwnNotesReachTheMadrigalThatHearsIt)
{
    // Block 1 plays its pattern from a held key; blocks 2 and 3 are Void patterns, members of a
    // madrigal that hears block 1. Nothing else hears it: no pool names a member, no block is
    // chained, so every note block 1 plays has only the madrigal to go to.
    addBlocks (3);

    for (int b = 2; b <= 3; ++b)
        block (b).patternType = patternTypeVoid;

    std::vector<MadrigalState> given (1);
    given[0].members = { id (2), id (3) };
    given[0].midiInChannel = MidiChannelCode::internalBlock;
    given[0].internalSourceBlockId = id (1);
    given[0].behaviourId = 2;   // Round Robin
    processor.setMadrigals (given);
    ASSERT_EQ (processor.madrigals[0].midiInChannel, MidiChannelCode::internalBlock);

    std::vector<int> triggered;
    processor.onBlockTriggered = [&] (int b) { triggered.push_back (b); };

    run (single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));

    for (int i = 0; i < 400 && triggered.size() < 3; ++i)
    {
        processor.handleUpdateNowIfNeeded();
        run();
    }

    processor.onBlockTriggered = nullptr;
    ASSERT_GE (triggered.size(), 3u);
    EXPECT_EQ (std::vector<int> (triggered.begin(), triggered.begin() + 3), (std::vector<int> { 2, 3, 2 }));
}

TEST (MadrigalMembersAndHostKeys, AMembersNoteOffEndsItsOwnNoteWhereAKeysAnswerSoundedTheSameKey)
{
    // Block 0 plays its pattern from the host's key and feeds a madrigal whose one member,
    // block 2, is a Void pattern on channel 7. The key is answered on channel 7 as well, by the
    // Void pattern block 1 or by a pool over channel 1. The key's release ends that answer on
    // the audio thread, and block 0's note with it: the member's note-on and note-off reach the
    // message thread before the release does, and that note-off ends the member's own note,
    // not the answer a second time.
    constexpr int channel = 7, key = 61;

    for (const bool answerFromPool : { false, true })
    {
        SCOPED_TRACE (answerFromPool ? "a pool answers the key" : "a Void pattern answers the key");
        MadrigalRig rig;
        auto& processor = rig.processor;
        rig.addBlocks (2);
        rig.block (0).stepFx.midiInChannel = 1;
        rig.block (1).patternType = patternTypeVoid;
        rig.block (1).stepFx.midiInChannel = answerFromPool ? MidiChannelCode::noInput : 1;
        rig.block (1).stepFx.midiOutChannel = channel;
        rig.block (2).patternType = patternTypeVoid;

        if (answerFromPool)
        {
            auto pool = processor.midiPools[0];
            pool.sourceExternalChannelMask = 1;
            pool.midiOutChannel = channel;
            ASSERT_TRUE (processor.setMidiPool (0, pool));
        }

        std::vector<MadrigalState> given (1);
        given[0].members = { rig.id (2) };
        given[0].midiInChannel = MidiChannelCode::internalBlock;
        given[0].internalSourceBlockId = rig.id (0);
        given[0].midiOutChannel = channel;
        processor.setMadrigals (given);
        processor.rebuildRoutingAndPublish();

        rig.run (single (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100)));
        processor.handleUpdateNowIfNeeded();

        juce::MidiBuffer release;
        release.addEvent (juce::MidiMessage::noteOff (1, key), 100);
        rig.run (release);

        for (int b = 0; b < 4; ++b)
        {
            processor.handleUpdateNowIfNeeded();
            rig.run();
        }

        const auto noteOnsOnChannel = std::count_if (rig.heard.begin(), rig.heard.end(), [] (const juce::MidiMessage& m) {
            return m.isNoteOn() && m.getChannel() == channel;
        });

        EXPECT_EQ (noteOnsOnChannel, 2) << "the answer, then the member's note";
        EXPECT_EQ (processor.getNumPendingMadrigalNotes(), 0);
        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
    }
}

TEST_F (Madrigals, BehavioursPickTheirTargets)
{
    addBlocks (3);

    struct Case
    {
        const char* name;
        int behaviour, toggleIndex;
        bool excludeSecond, secondInactive;
        std::vector<int> expected;   // targets of successive note-ons, as lists of block indices
    };

    const std::vector<Case> cases {
        { "Combine: every receiving member", 0, 0, false, false, { 1, 2, 3 } },
        { "Combine leaves out members excluded from the input", 0, 0, true, false, { 1, 3 } },
        { "Combine leaves out inactive members", 0, 0, false, true, { 1, 3 } },
        { "Toggle: the member at the index, kept within the members", 1, 5, false, false, { 3 } },
        { "Toggle on an excluded member: nobody", 1, 1, true, false, {} },
        { "Round Robin over the receiving members", 2, 0, true, false, { 1 } },
        { "Random: one receiving member", 3, 0, false, true, { -1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<MadrigalState> given (1);
        given[0].members = { id (1), id (2), id (3) };
        given[0].behaviourId = c.behaviour;
        given[0].toggleMemberIndex = c.toggleIndex;

        if (c.excludeSecond)
            given[0].inputExcluded = { id (2) };

        processor.setMadrigals (given);

        // setMadrigals lets every member take the madrigal's input: exclusions are set afterwards.
        processor.madrigals[0].inputExcluded = given[0].inputExcluded;
        block (2).active = ! c.secondInactive;

        const auto targets = processor.selectMadrigalTargets (0);
        std::vector<int> chosen (targets.blocks.begin(), targets.blocks.begin() + targets.count);

        if (c.behaviour == 3)
        {
            ASSERT_EQ (chosen.size(), 1u);
            EXPECT_TRUE (chosen[0] == 1 || chosen[0] == 3);
        }
        else
        {
            EXPECT_EQ (chosen, c.expected);
        }
    }

    // Round Robin walks on from where it was; a new list starts it afresh.
    std::vector<MadrigalState> given (1);
    given[0].members = { id (1), id (2), id (3) };
    given[0].behaviourId = 2;
    processor.setMadrigals (given);
    block (2).active = true;

    std::vector<int> order;

    for (int i = 0; i < 4; ++i)
        order.push_back (processor.selectMadrigalTargets (0)[0]);

    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3, 1 }));
    EXPECT_TRUE (processor.selectMadrigalTargets (3).isEmpty());
}

TEST_F (Madrigals, ASelectorRowOverridesTheToggleMember)
{
    addBlocks (2);
    std::vector<MadrigalState> given (1);
    given[0].members = { id (1), id (2) };
    given[0].behaviourId = 1;
    given[0].toggleMemberIndex = 5;
    processor.setMadrigals (given);
    EXPECT_EQ (processor.selectMadrigalTargets (0)[0], 2);

    auto& row = processor.globalMatrixRows[10];
    row.sourceId = MatrixSource::midiCc;
    row.sourceDetailId = 2;   // controller 1
    row.amount = 100;
    row.destinationId = MatrixDestination::firstMadrigalToggle;
    row.rangeMin = 1;
    row.rangeMax = 2;
    processor.controllerValues[1] = 0.0f;
    PoolTestAccess::evaluateToggles (processor);
    EXPECT_EQ (processor.selectMadrigalTargets (0)[0], 1);

    row.enabled = false;
    PoolTestAccess::evaluateToggles (processor);
    EXPECT_EQ (processor.selectMadrigalTargets (0)[0], 2);
}

//==============================================================================
TEST (VoidNoteModulation, VelocityAndOctaveRowsShapeTheNote)
{
    MatrixSourceSnapshot sources;

    auto row = [] (int source, int destination, int amount, int lo, int hi, std::vector<int> choices = {}) {
        MatrixRow r;
        r.sourceId = source;
        r.sourceDetailId = 1;   // controller 0, or a step count of 1
        r.destinationId = destination;
        r.amount = amount;
        r.rangeMin = lo;
        r.rangeMax = hi;
        r.eventChoiceCount = (int) choices.size();

        for (size_t i = 0; i < choices.size(); ++i)
            r.eventChoices[i] = choices[i];

        return r;
    };

    using namespace MatrixSource;
    constexpr int velocity = MatrixDestination::velocity, octave = MatrixDestination::octShift;

    struct Case
    {
        const char* name;
        MatrixRow row;
        float value;   // controller 0, or the row's stepped value for the stepping sources
        bool velocityEnabled;
        int expectedVelocity, expectedOctave, expectedSemitones;
    };

    const std::vector<Case> cases {
        { "controller at 1 on 40..100, amount 50", row (midiCc, velocity, 50, 40, 100), 1.0f, false, 70, 1, 0 },
        { "the same with amount -50", row (midiCc, velocity, -50, 40, 100), 1.0f, false, 70, 1, 0 },
        { "amount -50 at 0", row (midiCc, velocity, -50, 40, 100), 0.0f, false, 100, 1, 0 },
        { "choices 7, 12, -5, amount 100 at 1", row (midiCc, octave, 100, 0, 0, { 7, 12, -5 }), 1.0f, false, 100, 1, 12 },
        { "the same at 0.5", row (midiCc, octave, 100, 0, 0, { 7, 12, -5 }), 0.5f, false, 100, 1, 7 },
        { "amount -100 at 1", row (midiCc, octave, -100, 0, 0, { 7, 12, -5 }), 1.0f, false, 100, 1, -5 },
        { "choices outside -24..24 are ignored", row (midiCc, octave, 100, 0, 0, { 30, -40 }), 1.0f, false, 100, 1, 0 },
        { "a random row over -12, 0, 12 at 0.99", row (MatrixSource::random, octave, 100, 0, 0, { -12, 0, 12 }), 0.99f, false, 100, 1, 12 },
        { "a stepping row on the octave", row (roundRobin, octave, 100, -2, 2), 1.0f, false, 100, 2, 0 },
        { "an octave row moves halfway toward its top", row (midiCc, octave, 50, -2, 2), 1.0f, false, 100, 2, 0 },
        { "a negative octave row moves toward its bottom", row (midiCc, octave, -100, -2, 2), 1.0f, false, 100, -2, 0 },
        { "a row on another destination does nothing", row (midiCc, 5, 100, 0, 127), 1.0f, false, 100, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sources.values[0] = c.value;
        const float stepped[] { c.value };
        const auto result = modulateVoidNote (100, 1, c.velocityEnabled, { &c.row, 1, stepped, 1 }, sources);
        EXPECT_EQ (result.velocity, c.expectedVelocity);
        EXPECT_EQ (result.octaveShift, c.expectedOctave);
        EXPECT_EQ (result.semitoneOffset, c.expectedSemitones);
    }
}

TEST_F (Madrigals, AVoidPatternsNotesTakeTheGlobalRowsThatReachIt)
{
    addBlocks (1);
    auto& voidBlock = block (1);
    voidBlock.patternType = patternTypeVoid;
    voidBlock.seqSettings.voidOctaveShift = 1;
    voidBlock.seqSettings.voidVelocityEnabled = false;

    // Without rows: 100, or the note's own velocity when the block keeps it.
    auto plain = processor.computeVoidNoteModulation (1, 60, 90);
    EXPECT_EQ (std::make_tuple (plain.velocity, plain.octaveShift, plain.semitoneOffset), std::make_tuple (100, 1, 0));
    voidBlock.seqSettings.voidVelocityEnabled = true;
    EXPECT_EQ (processor.computeVoidNoteModulation (1, 60, 200).velocity, 127);
    voidBlock.seqSettings.voidVelocityEnabled = false;

    auto& row = processor.globalMatrixRows[0];
    row.sourceId = MatrixSource::midiCc;
    row.sourceDetailId = 1;
    row.destinationId = MatrixDestination::velocity;
    row.amount = 50;
    row.rangeMin = 40;
    row.rangeMax = 100;
    processor.controllerValues[0] = 1.0f;
    EXPECT_EQ (processor.computeVoidNoteModulation (1, 60, 90).velocity, 70);

    // A row aimed at another pattern leaves this one alone.
    row.targetTypeId = 1;
    row.targetBlockId = id (0);
    EXPECT_EQ (processor.computeVoidNoteModulation (1, 60, 90).velocity, 100);
    row.targetBlockId = id (1);
    EXPECT_EQ (processor.computeVoidNoteModulation (1, 60, 90).velocity, 70);
    EXPECT_EQ (processor.computeVoidNoteModulation (7, 60, 90).velocity, 100);

    // What a note-on played is what its note-off releases, though the rows changed between.
    voidBlock.stepFx.midiOutChannel = 11;
    auto& octaveRow = processor.globalMatrixRows[1];
    octaveRow.sourceId = MatrixSource::midiCc;
    octaveRow.sourceDetailId = 1;
    octaveRow.destinationId = MatrixDestination::octShift;
    octaveRow.amount = 100;
    octaveRow.rangeMin = -2;
    octaveRow.rangeMax = 2;
    run();

    processor.handleVoidPatternNote (1, true, 60, 90);
    octaveRow.enabled = false;
    processor.handleVoidPatternNote (1, false, 60, 0);
    run();
    ASSERT_EQ (heard.size(), 2u);
    EXPECT_EQ (heard[0].getNoteNumber(), 84);
    EXPECT_EQ (heard[0].getVelocity(), 70);
    EXPECT_EQ (heard[1].getNoteNumber(), 84);
    EXPECT_TRUE (heard[1].isNoteOff());
}

TEST_F (Madrigals, ApplyingAStateForgetsEveryNoteThePreviousOneHeld)
{
    // A pool over channel 1 answers on channel 5; a madrigal of two Void patterns and a Void
    // pattern of its own hear channel 1 too; a bank-mode block takes its notes in bank slots.
    addBlocks (4);

    for (const int b : { 1, 2, 3 })
    {
        block (b).patternType = patternTypeVoid;
        block (b).stepFx.midiInChannel = 1;
    }

    block (4).stepFx.midiInputHandling = 1;
    block (4).stepFx.midiInChannel = 1;

    auto pool = processor.midiPools[0];
    pool.sourceExternalChannelMask = 1;
    pool.midiOutChannel = 5;
    ASSERT_TRUE (processor.setMidiPool (0, pool));

    std::vector<MadrigalState> given (1);
    given[0].members = { id (1), id (2) };
    given[0].midiInChannel = 1;
    given[0].midiOutChannel = 12;
    processor.setMadrigals (given);
    block (3).stepFx.midiOutChannel = 13;

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::MidiBuffer keys;
    keys.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    keys.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 1);
    run (keys);
    processor.handleUpdateNowIfNeeded();
    run();

    ASSERT_EQ (processor.getNumPendingMadrigalNotes(), 2);
    ASSERT_TRUE (processor.getPoolRuntime (0).held[64]);
    ASSERT_FALSE (block (3).voidNoteQueues[60].empty());
    ASSERT_GE (block (4).bankSlotNote[0], 0);

    processor.setStateInformation (state.getData(), (int) state.getSize());
    run();

    EXPECT_EQ (processor.getNumPendingMadrigalNotes(), 0);
    EXPECT_FALSE (processor.getPoolRuntime (0).held[64]);
    EXPECT_EQ (processor.getPoolRuntime (0).heldCount[64], 0);
    EXPECT_TRUE (processor.getRouter()->getHeldVoidNotes().empty());

    for (int b = 0; b < processor.getNumBlocks(); ++b)
    {
        EXPECT_TRUE (std::all_of (block (b).voidNoteQueues.begin(), block (b).voidNoteQueues.end(),
                                  [] (const auto& q) { return q.empty(); }))
            << b;
        EXPECT_EQ (block (b).bankSlotNote, (std::array<int, 4> { -1, -1, -1, -1 })) << b;
    }

    // What sounded got its note-offs; the keys' own note-offs now find nothing to end.
    EXPECT_EQ (notes.sounding(), 0) << notes.describeSounding();
    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    release.addEvent (juce::MidiMessage::noteOff (1, 64), 1);
    const auto before = heard.size();
    run (release);
    processor.handleUpdateNowIfNeeded();
    run();

    for (size_t i = before; i < heard.size(); ++i)
        EXPECT_FALSE (heard[i].isNoteOff() && heard[i].getChannel() >= 5) << heard[i].getDescription();
}

TEST (MadrigalEdits, NotesHeldThroughAnEditEndAtTheirKeysReleaseOrAtTheEditWhereTheyCouldNot)
{
    // A Void pattern and a pattern, both members of a madrigal over channel 1 that hands every
    // note to both and answers on channel 12; offline, where only the key's note-off ends what
    // it started. The madrigals are edited while the key is held: a madrigal that still hears
    // the key keeps its notes until the key's release; one that is gone or hears another input
    // now ends them at once. Either way nothing sounds on after the key's release.
    struct Case
    {
        const char* name;
        void (*edit) (std::vector<MadrigalState>&);
        bool soundsUntilRelease;
    };

    const Case cases[] {
        { "another behaviour", [] (std::vector<MadrigalState>& list) { list[0].behaviourId = 2; }, true },
        { "the same list again", [] (std::vector<MadrigalState>&) {}, true },
        { "another input", [] (std::vector<MadrigalState>& list) { list[0].midiInChannel = 2; }, false },
        { "the madrigal removed", [] (std::vector<MadrigalState>& list) { list.clear(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MadrigalRig rig;
        rig.addBlocks (2);
        rig.block (0).stepFx.midiInChannel = MidiChannelCode::noInput;
        rig.block (1).patternType = patternTypeVoid;
        rig.processor.rebuildRoutingAndPublish();
        rig.processor.setNonRealtime (true);

        std::vector<MadrigalState> given (1);
        given[0].members = { rig.id (1), rig.id (2) };
        given[0].midiInChannel = 1;
        given[0].midiOutChannel = 12;
        given[0].behaviourId = 0;
        rig.processor.setMadrigals (given);

        rig.run (single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
        rig.processor.handleUpdateNowIfNeeded();

        for (int b = 0; b < 40; ++b)
            rig.run();

        ASSERT_FALSE (rig.channelsOf (true).empty());

        given = rig.processor.madrigals;
        c.edit (given);
        rig.processor.setMadrigals (given);
        rig.run();
        rig.run();
        EXPECT_EQ (rig.notes.sounding() > 0, c.soundsUntilRelease) << rig.notes.describeSounding();

        rig.run (single (juce::MidiMessage::noteOff (1, 60)));
        rig.processor.handleUpdateNowIfNeeded();

        for (int b = 0; b < 40; ++b)
            rig.run();

        rig.heard.clear();

        for (int b = 0; b < 200; ++b)
            rig.run();

        EXPECT_TRUE (rig.channelsOf (true).empty());
        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
    }
}
