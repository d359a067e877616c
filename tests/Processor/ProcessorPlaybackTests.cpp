#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "support/AllocationCounter.h"
#include "support/BlockRunner.h"
#include "support/RandomKeys.h"
#include "support/Waiting.h"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <utility>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** Runs audio blocks through a processor and keeps every MIDI message it sends, by absolute sample. */
    struct Session : velto::test::BlockRunner
    {
        using BlockRunner::BlockRunner;

        int soundingNotes() const { return notes.sounding(); }

        /** The samples of the note-ons (true) or note-offs (false) sent so far. */
        std::vector<juce::int64> samplesOf (bool noteOns) const
        {
            std::vector<juce::int64> out;

            for (const auto& [sample, message] : heard)
                if (message.isNoteOnOrOff() && message.isNoteOn() == noteOns)
                    out.push_back (sample);

            return out;
        }

        /** Runs blocks until `sample` lies in the next one, `serve` as in run(). */
        void runUpTo (juce::int64 sample, bool serve = true)
        {
            while (played + blockSize <= sample)
                run ({}, serve);
        }
    };

    /** Runs one block on an audio thread of its own, as in a host (from there the requests wait
        for the message thread's poll instead of posting a message), and counts its allocations. */
    size_t allocationsOfABlockOnAnAudioThread (VeltoAudioProcessor& processor, juce::AudioBuffer<float>& audio,
                                               juce::MidiBuffer& midi)
    {
        size_t allocations = 0;

        std::thread audioThread ([&] {
            velto::test::AllocationCounter counter;
            processor.processBlock (audio, midi);
            allocations = counter.count();
        });

        audioThread.join();
        return allocations;
    }

    /** The Init block takes its notes into its banks. */
    void playInBankMode (VeltoAudioProcessor& processor)
    {
        processor.getBlock (0)->stepFx.midiInputHandling = 1;
        processor.getBlock (0)->initialiseSequenceLayers();
        processor.applySequenceSettingsToEngines (0);
        processor.recompileWithDefaultRequest (0, false);
        processor.rebuildRoutingAndPublish();
    }

    juce::MidiBuffer noteOn (int note, int sample = 0, int channel = 1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), sample);
        return midi;
    }
}

TEST (ProcessorPlayback, SixtyFourPlayingBlocksProcessOnAnAudioThreadWithoutAllocating)
{
    Session session;
    auto& processor = session.processor;

    while (processor.getNumBlocks() < 64)
        processor.addBlock (21, 108);

    // Every other block plays one fast pass and stops on the audio thread.
    for (int i = 1; i < 64; i += 2)
    {
        auto& settings = processor.getBlock (i)->seqSettings;
        settings.sustainState = 1;
        settings.clkBanks[0].clockResolutionValue = 7;
        processor.getBlock (i)->initialiseSequenceLayers();
    }

    session.run (noteOn (60));
    session.run();

    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (processor.getBlock (i)->primaryEngine->isPlaying()) << i;

    juce::MidiBuffer midi;
    midi.ensureSize (1 << 20);

    for (int warmUp = 0; warmUp < 8; ++warmUp)
        session.run();

    // Between blocks the message thread serves the requests, which rebuilds
    // the patterns the engines then take up: only processBlock is counted. The host loops
    // over a little more than four beats and wraps inside its blocks, which are then
    // rendered in two parts.
    size_t allocations = 0;
    session.head.looping = true;
    session.head.loopStart = 0.0;
    session.head.loopEnd = 4.1;
    const juce::uint8 timeCodeFullFrame[] = { 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xf7 };

    for (int block = 0; block < 400; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 3);
        midi.addEvent (timeCodeFullFrame, (int) sizeof (timeCodeFullFrame), 5);

        if (block % 50 == 25 && block < 200)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 40, (juce::uint8) 90), 7);

        session.head.ppq += 512.0 / 24000.0;

        if (session.head.ppq >= session.head.loopEnd)
            session.head.ppq -= session.head.loopEnd - session.head.loopStart;

        allocations += allocationsOfABlockOnAnAudioThread (processor, session.audio, midi);

        processor.handleAsyncUpdate();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (processor.getBlock (0)->primaryEngine->isPlaying());
    EXPECT_FALSE (processor.getBlock (1)->primaryEngine->isPlaying());
}

TEST (ProcessorPlayback, ABankFirstUsedWhilePlayingGetsItsEnginesOffTheAudioThread)
{
    // Block 1 plays while the window puts the Init block, silent so far, in bank mode: only its
    // records change. The host's next note for it finds bank engines that the message thread
    // made before routing it: the audio thread allocates nothing and the note sounds.
    Session session;
    auto& processor = session.processor;
    processor.addBlock (21, 59);
    auto& init = *processor.getBlock (0);
    init.noteMin = 60;
    init.stepFx.midiOutChannel = 2;

    for (auto& bank : init.stepFx.banks)
        bank.midiOutChannel = 2;

    processor.rebuildRoutingAndPublish();
    session.run (noteOn (40));
    session.run();
    ASSERT_TRUE (processor.getBlock (1)->primaryEngine->isPlaying());
    ASSERT_FALSE (init.hasBankEngines());

    init.stepFx.midiInputHandling = 1;
    init.initialiseSequenceLayers();

    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);
    size_t allocations = 0;
    int bankNoteOns = 0;

    for (int block = 0; block < 200; ++block)
    {
        midi.clear();

        if (block == 2)
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 11);

        session.head.ppq = (double) session.played / (rate * 60.0 / session.head.bpm);
        allocations += allocationsOfABlockOnAnAudioThread (processor, session.audio, midi);
        session.played += session.blockSize;

        for (const auto m : midi)
            bankNoteOns += m.getMessage().isNoteOn() && m.getMessage().getChannel() == 2 ? 1 : 0;

        processor.handleAsyncUpdate();
    }

    EXPECT_EQ (allocations, 0u);
    ASSERT_TRUE (init.hasBankEngines());
    EXPECT_GT (bankNoteOns, 1);
    EXPECT_TRUE (processor.getBlock (1)->primaryEngine->isPlaying());
}

TEST (ProcessorPlayback, ChainedAndMatrixRoutedBlocksProcessOnAnAudioThreadWithoutAllocating)
{
    Session session;
    auto& processor = session.processor;

    while (processor.getNumBlocks() < 22)
        processor.addBlock (21, 108);

    auto block = [&] (int index) -> PatternBlock& { return *processor.getBlock (index); };

    auto feed = [&] (int index, int source) {
        block (index).stepFx.midiInChannel = MidiChannelCode::internalBlock;
        block (index).stepFx.internalMidiSourceBlock = source;
        block (index).internalMidiSourceBlock = source;
    };

    auto route = [&] (int row, int source, int target) {
        auto& r = processor.globalMatrixRows[(size_t) row];
        r = MatrixRow();
        r.sourceId = MatrixSource::firstPatternNote + source;
        r.sourceDetailId = 1;
        r.sourceBlockId = block (source).blockId;
        r.destinationId = MatrixDestination::firstBlockMidiIn + target;
        r.destinationBlockId = block (target).blockId;
        r.rangeMin = 48;
        r.rangeMax = 72;
    };

    // Blocks 0..15: eight chained pairs, 2k feeding 2k + 1. Blocks 16 and 17 send into the
    // matrix, which plays block 18 and the bank-mode block 19. Block 20 is in bank mode, two
    // of its banks fed by blocks 0 and 2; block 21 is a Void pattern fed by block 4. The
    // sources hear channel 1, where a key stays down, except blocks 2 and 17, which hear
    // channel 2, where keys come and go.
    for (int i = 0; i < processor.getNumBlocks(); ++i)
        block (i).stepFx.midiInChannel = (i == 2 || i == 17) ? 2 : 1;

    for (int k = 0; k < 8; ++k)
        feed (2 * k + 1, 2 * k);

    for (const int source : { 16, 17 })
        block (source).stepFx.midiOutChannel = MidiChannelCode::globalMatrix;

    for (const int target : { 18, 19 })
        block (target).stepFx.midiInChannel = MidiChannelCode::globalMatrix;

    route (0, 16, 18);
    route (1, 17, 19);

    for (const int banked : { 19, 20 })
        block (banked).stepFx.midiInputHandling = 1;

    for (const auto& [bank, source] : { std::pair { 1, 0 }, std::pair { 2, 2 } })
    {
        auto& b = block (20).stepFx.banks[(size_t) bank];
        b.separateMidiInput = true;
        b.midiInOverrideChannel = MidiChannelCode::internalBlock;
        b.internalMidiSourceBlock = source;
    }

    block (21).patternType = patternTypeVoid;
    feed (21, 4);

    for (int i = 0; i < processor.getNumBlocks(); ++i)
    {
        block (i).initialiseSequenceLayers();
        processor.applySequenceSettingsToEngines (i);
        processor.recompileWithDefaultRequest (i, false);
    }

    processor.rebuildRoutingAndPublish();

    auto keys = noteOn (60);
    keys.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 0);
    session.run (keys);

    for (int i = 0; i < 8; ++i)
        session.run();

    auto anyEnginePlays = [&] (int index) {
        bool playing = false;
        block (index).forEachEngine ([&] (PlaybackEngine& engine) { playing = playing || engine.isPlaying(); });
        return playing;
    };

    for (const int index : { 1, 3, 15, 18, 19, 20 })
        ASSERT_TRUE (anyEnginePlays (index)) << index;

    juce::MidiBuffer midi;
    midi.ensureSize (1 << 20);

    // Key 60 stays down throughout; on channel 2 keys come and go, stopping and starting
    // blocks 2 and 17, and with them the blocks they feed and route to.
    size_t allocations = 0;
    const std::array<int, 2> comeAndGo { 3, 19 };
    std::array<bool, 2> wasPlaying { true, true };
    std::array<int, 2> changes {};

    for (int b = 0; b < 400; ++b)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), 3);

        if (b == 5)
            midi.addEvent (juce::MidiMessage::noteOff (2, 62), 5);

        if (b % 40 == 10)
            midi.addEvent (juce::MidiMessage::noteOn (2, 40 + b % 30, (juce::uint8) 90), 7);

        if (b % 40 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (2, 40 + (b - 20) % 30), 11);

        session.head.ppq += 512.0 / 24000.0;

        if (session.head.ppq >= session.head.loopEnd)
            session.head.ppq -= session.head.loopEnd - session.head.loopStart;

        allocations += allocationsOfABlockOnAnAudioThread (processor, session.audio, midi);

        processor.handleAsyncUpdate();

        for (size_t i = 0; i < comeAndGo.size(); ++i)
        {
            const auto playing = anyEnginePlays (comeAndGo[i]);
            changes[i] += playing != wasPlaying[i] ? 1 : 0;
            wasPlaying[i] = playing;
        }
    }

    EXPECT_EQ (allocations, 0u);

    for (size_t i = 0; i < comeAndGo.size(); ++i)
        EXPECT_GE (changes[i], 6) << "block " << comeAndGo[i] << " did not keep stopping and starting";

    for (const int index : { 1, 15, 18, 20 })
        EXPECT_TRUE (anyEnginePlays (index)) << index;

    // The audio thread's own passes through the lock (a matrix-routed note among them) are not
    // the waits of other threads: blocks alone record no hold of it.
    std::array<AudioLockHolds::Hold, AudioLockHolds::kept> holds;
    AudioLockHolds::wholeProcess().take (holds.data(), (int) holds.size());

    for (int b = 0; b < 100; ++b)
    {
        midi.clear();
        session.head.ppq += 512.0 / 24000.0;
        allocationsOfABlockOnAnAudioThread (processor, session.audio, midi);
    }

    const auto recorded = AudioLockHolds::wholeProcess().take (holds.data(), (int) holds.size());
    EXPECT_EQ (recorded, 0) << (recorded > 0 ? juce::String (holds[0].file) + ":" + juce::String (holds[0].line) : juce::String());
}

TEST (ProcessorPlayback, PoolsAndMadrigalsInPlayProcessOnAnAudioThreadWithoutAllocating)
{
    Session session;
    auto& processor = session.processor;

    while (processor.getNumBlocks() < 10)
        processor.addBlock (21, 108);

    auto block = [&] (int index) -> PatternBlock& { return *processor.getBlock (index); };

    // Blocks 0 and 5 hear the keys. A Round Robin madrigal of blocks 1..4 takes what block 0
    // plays, a Random madrigal of blocks 6 and 7 what block 5 plays: both choose on the audio
    // thread, where the engines report their notes. An event pool in Round Robin gathers
    // blocks 0 and 5 and MIDI channels 1 and 2, sends to the host on channel 3 and feeds
    // block 8 and the Void pattern 9.
    for (int i = 0; i < processor.getNumBlocks(); ++i)
        block (i).stepFx.midiInChannel = (i == 5) ? 2 : 1;

    block (8).stepFx.midiInChannel = MidiChannelCode::firstPool;
    block (9).stepFx.midiInChannel = MidiChannelCode::firstPool;
    block (9).patternType = patternTypeVoid;

    std::vector<MadrigalState> madrigals (2);
    madrigals[0].members = { block (1).blockId, block (2).blockId, block (3).blockId, block (4).blockId };
    madrigals[0].midiInChannel = MidiChannelCode::internalBlock;
    madrigals[0].internalSourceBlockId = block (0).blockId;
    madrigals[0].behaviourId = 2;
    madrigals[0].midiOutChannel = 4;
    madrigals[1].members = { block (6).blockId, block (7).blockId };
    madrigals[1].midiInChannel = MidiChannelCode::internalBlock;
    madrigals[1].internalSourceBlockId = block (5).blockId;
    madrigals[1].behaviourId = 3;
    madrigals[1].midiOutChannel = 5;
    processor.setMadrigals (madrigals);

    auto pool = processor.midiPools[0];
    pool.sources = { block (0).blockId, block (5).blockId };
    pool.sourceExternalChannelMask = 0b11;
    pool.evaluation = 1;
    pool.outputBehaviour = 2;
    pool.midiOutChannel = 3;
    ASSERT_TRUE (processor.setMidiPool (0, pool));

    for (int i = 0; i < processor.getNumBlocks(); ++i)
    {
        block (i).initialiseSequenceLayers();
        processor.applySequenceSettingsToEngines (i);
        processor.recompileWithDefaultRequest (i, false);
    }

    processor.rebuildRoutingAndPublish();

    auto keys = noteOn (60);
    keys.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 0);
    session.run (keys);

    for (int i = 0; i < 8; ++i)
        session.run();

    juce::MidiBuffer midi;
    midi.ensureSize (1 << 20);
    size_t allocations = 0;
    int poolNotes = 0, madrigalNotes = 0, mostPending = 0;

    for (int b = 0; b < 400; ++b)
    {
        midi.clear();

        if (b % 40 == 10)
            midi.addEvent (juce::MidiMessage::noteOn (2, 40 + b % 30, (juce::uint8) 90), 7);

        if (b % 40 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (2, 40 + (b - 20) % 30), 11);

        session.head.ppq += 512.0 / 24000.0;

        if (session.head.ppq >= session.head.loopEnd)
            session.head.ppq -= session.head.loopEnd - session.head.loopStart;

        allocations += allocationsOfABlockOnAnAudioThread (processor, session.audio, midi);

        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            session.notes.track (message);
            poolNotes += message.isNoteOn() && message.getChannel() == 3 ? 1 : 0;
            madrigalNotes += message.isNoteOn() && (message.getChannel() == 4 || message.getChannel() == 5) ? 1 : 0;
        }

        mostPending = juce::jmax (mostPending, processor.getNumPendingMadrigalNotes());
        processor.handleAsyncUpdate();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (poolNotes, 10);
    EXPECT_GT (madrigalNotes, 4);   // fewer than played: members on one channel merge their notes of a key
    EXPECT_GT (mostPending, 0);
}

TEST (ProcessorPlayback, PanicEndsTheEnginesNotesWithItsOwnMessages)
{
    Session session;
    session.run (noteOn (60));

    for (int i = 0; i < 60; ++i)
        session.run();

    session.processor.panic();
    const auto out = session.run();

    std::vector<juce::MidiMessage> messages;

    for (const auto m : out)
    {
        EXPECT_EQ (m.samplePosition, 0);
        messages.push_back (m.getMessage());
    }

    constexpr size_t panicCount = 16 * 131;
    ASSERT_GE (messages.size(), panicCount);
    const auto first = messages.size() - panicCount;

    for (size_t i = 0; i < first; ++i)
        EXPECT_TRUE (messages[i].isNoteOff()) << messages[i].getDescription();

    size_t index = first;

    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto& sustain = messages[index++];
        EXPECT_TRUE (sustain.isControllerOfType (64) && sustain.getControllerValue() == 0 && sustain.getChannel() == channel);

        for (int note = 0; note < 128; ++note)
        {
            const auto& off = messages[index++];
            ASSERT_TRUE (off.isNoteOff() && off.getNoteNumber() == note && off.getChannel() == channel);
        }

        for (const auto controller : { 120, 123 })
        {
            const auto& message = messages[index++];
            EXPECT_TRUE (message.isControllerOfType (controller) && message.getControllerValue() == 0
                         && message.getChannel() == channel)
                << message.getDescription();
        }
    }

    EXPECT_EQ (index, messages.size());

    EXPECT_EQ (session.soundingNotes(), 0);

    for (int i = 0; i < 60; ++i)
        for (const auto m : session.run())
            EXPECT_FALSE (m.getMessage().isNoteOn());
}

TEST (ProcessorPlayback, AHostBufferOfTwoKilobytesTakesAWholePanicWithoutGrowing)
{
    // A host that starts its MIDI buffer at 2048 bytes and keeps it from block to block,
    // as JUCE's VST3 wrapper does; a panic alone takes about 19 KB.
    Session session;
    session.run (noteOn (60));

    for (int i = 0; i < 8; ++i)
        session.run();

    juce::MidiBuffer hostBuffer;
    hostBuffer.ensureSize (2048);
    std::vector<juce::MidiMessage> messages;
    size_t allocations = 0;

    for (int block = 0; block < 4; ++block)
    {
        if (block == 1)
            session.processor.panic();

        hostBuffer.clear();
        hostBuffer.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);

        allocations += allocationsOfABlockOnAnAudioThread (session.processor, session.audio, hostBuffer);

        if (block == 1)
            for (const auto m : hostBuffer)
                messages.push_back (m.getMessage());
    }

    EXPECT_EQ (allocations, 0u);

    constexpr size_t panicCount = 16 * 131;
    ASSERT_GE (messages.size(), panicCount);
    size_t index = messages.size() - panicCount;

    for (int channel = 1; channel <= 16; ++channel)
    {
        EXPECT_TRUE (messages[index++].isControllerOfType (64));

        for (int note = 0; note < 128; ++note, ++index)
            EXPECT_TRUE (messages[index].isNoteOff() && messages[index].getNoteNumber() == note
                         && messages[index].getChannel() == channel);

        EXPECT_TRUE (messages[index++].isControllerOfType (120));
        EXPECT_TRUE (messages[index++].isControllerOfType (123));
    }
}

TEST (ProcessorPlayback, ARemovedBlockStillSendsTheNoteOffsItOwes)
{
    Session session;
    session.processor.setBlockNoteRange (0, 21, 50);
    session.processor.addBlock (60, 70);
    session.run (noteOn (64));

    for (int i = 0; i < 10; ++i)
        session.run();

    ASSERT_GT (session.notes.noteOnsSeen(), 0);
    ASSERT_GT (session.soundingNotes(), 0);

    session.processor.removeBlock (1);
    session.run();

    EXPECT_EQ (session.soundingNotes(), 0);
    EXPECT_EQ (session.processor.getNumBlocks(), 1);
}

//==============================================================================
namespace
{
    /** One random stream of host MIDI, transport changes, panics and block edits. */
    int playRandomStream (int seed)
    {
        juce::Random random (seed);
        Session session (64 << random.nextInt (4));
        auto& processor = session.processor;
        auto& head = session.head;
        std::map<std::pair<int, int>, int> heldKeys;

        for (int block = 0; block < 48; ++block)
        {
            juce::MidiBuffer input;

            for (const auto sample : velto::test::randomSamples (random, random.nextInt (4), session.blockSize))
            {
                const auto channel = 1 + random.nextInt (3);
                const auto note = 48 + random.nextInt (24);
                auto& held = heldKeys[{ channel, note }];

                if (held > 0 && random.nextBool())
                {
                    input.addEvent (random.nextBool() ? juce::MidiMessage::noteOff (channel, note)
                                                      : juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0),
                                    sample);
                    --held;
                }
                else
                {
                    input.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))), sample);
                    ++held;
                }
            }

            switch (random.nextInt (24))
            {
                case 0: head.playing = ! head.playing; break;
                case 1: head.bpm = 60.0 + random.nextInt (140); break;
                case 2: processor.panic(); break;
                case 3:
                    if (processor.getNumBlocks() < 6) processor.addBlock (36 + random.nextInt (24), 60 + random.nextInt (30));
                    break;
                case 4:
                    if (processor.getNumBlocks() > 0)
                    {
                        const auto index = random.nextInt (processor.getNumBlocks());
                        processor.stopBlockNotes (index);
                        processor.removeBlock (index);
                    }
                    break;
                case 5:
                {
                    const auto index = random.nextInt (juce::jmax (1, processor.getNumBlocks()));

                    if (auto* b = processor.getBlock (index))
                    {
                        b->stepFx.midiInputHandling = random.nextInt (2);
                        b->seqSettings.sustainState = random.nextInt (5);
                        b->initialiseSequenceLayers();
                        processor.applySequenceSettingsToEngines (index);
                    }
                    break;
                }
                case 6: processor.setBankActive (random.nextInt (4), random.nextInt (4), random.nextBool()); break;
                case 7: processor.stopBlock (random.nextInt (4)); break;
                case 8: processor.setBlockNoteRange (random.nextInt (4), 40 + random.nextInt (20), 60 + random.nextInt (20)); break;
                case 9: processor.resetBlockContent (random.nextInt (4)); break;
                case 10:
                {
                    const auto index = random.nextInt (4);

                    if (auto* b = processor.getBlock (index))
                    {
                        processor.stopBlockNotes (index);
                        b->patternType = b->isVoidPattern() ? patternTypeOrdinary : patternTypeVoid;
                    }
                    break;
                }
                default: break;
            }

            session.run (input, random.nextInt (3) != 0);
        }

        // Let go of every key, silence the blocks from the message thread and let the last note-offs out.
        juce::MidiBuffer release;

        for (const auto& [key, held] : heldKeys)
            for (int i = 0; i < held; ++i)
                release.addEvent (juce::MidiMessage::noteOff (key.first, key.second), 0);

        session.run (release);
        processor.resetNoteState();

        for (int i = 0; i < 4; ++i)
            session.run();

        EXPECT_EQ (session.soundingNotes(), 0) << "seed " << seed;
        return session.notes.noteOnsSeen();
    }
}

TEST (ProcessorPlayback, EveryNoteOnSentGetsItsNoteOffInRandomStreams)
{
    int noteOns = 0;

    for (int seed = 1; seed <= 2000; ++seed)
    {
        noteOns += playRandomStream (seed);

        if (::testing::Test::HasFailure())
            break;
    }

    EXPECT_GT (noteOns, 20000);
}

TEST (ProcessorPlayback, ReleasedKeysLeaveTheInitBlockSilent)
{
    // Without a latching play mode, letting go of every key ends the pattern:
    // nothing is left to the message thread's own silencing here.
    for (int seed = 1; seed <= 2000; ++seed)
    {
        juce::Random random (seed);
        Session session;
        velto::test::RandomKeys keys;

        for (int block = 0; block < 40; ++block)
        {
            const auto input = keys.nextBlock (random, session.blockSize);

            if (random.nextInt (12) == 0)
                session.head.playing = ! session.head.playing;

            session.run (input, random.nextInt (3) != 0);
        }

        session.run (keys.releaseAll());

        for (int i = 0; i < 4; ++i)
            session.run();

        ASSERT_EQ (session.soundingNotes(), 0) << "seed " << seed;
    }
}

TEST (ProcessorPlayback, KeyboardNotesOnTheMessageThreadWhileTheAudioThreadPlays)
{
    // The editor's keyboards play the engines directly on the message thread,
    // and its block operations stop them, while the block scheduler moves the
    // same engines on the audio thread.
    Session session (64);
    auto& processor = session.processor;
    processor.addBlock (21, 108);

    // The keyboard's notes also reach a madrigal of blocks 2 and 3 directly, while a madrigal
    // of blocks 4 and 5 takes what block 0 plays on the audio thread: both choose their
    // members and note down where each note went in the same records. A pool gathers
    // block 0's notes and the keyboard's.
    while (processor.getNumBlocks() < 6)
        processor.addBlock (21, 108);

    std::vector<MadrigalState> madrigals (2);
    madrigals[0].members = { processor.getBlock (2)->blockId, processor.getBlock (3)->blockId };
    madrigals[0].midiInChannel = 0;
    madrigals[0].behaviourId = 3;
    madrigals[1].members = { processor.getBlock (4)->blockId, processor.getBlock (5)->blockId };
    madrigals[1].midiInChannel = MidiChannelCode::internalBlock;
    madrigals[1].internalSourceBlockId = processor.getBlock (0)->blockId;
    madrigals[1].behaviourId = 2;
    processor.setMadrigals (madrigals);

    auto pool = processor.midiPools[0];
    pool.sources = { processor.getBlock (0)->blockId };
    pool.sourceExternalChannelMask = 1;
    pool.outputBehaviour = 2;
    pool.midiOutChannel = 9;
    ASSERT_TRUE (processor.setMidiPool (0, pool));

    std::atomic<bool> running { true };
    std::atomic<int> blocksPlayed { 0 };
    velto::test::NoteBalance notes;

    std::thread audioThread ([&] {
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        juce::int64 played = 0;

        while (running.load())
        {
            midi.clear();
            session.head.ppq = (double) played / (rate * 0.5);
            processor.processBlock (session.audio, midi);
            played += 64;
            ++blocksPlayed;

            for (const auto m : midi)
                notes.track (m.getMessage());
        }
    });

    juce::Random random (7);

    for (int i = 0; i < 3000; ++i)
    {
        const auto note = 48 + random.nextInt (24);

        if (random.nextBool())
            processor.receiveNoteOn (note, 1 + random.nextInt (127), 0);
        else
            processor.receiveNoteOff (note, 0);

        if (i % 100 == 99)
            processor.handleAsyncUpdate();

        // The editor also stops blocks and switches banks while they play.
        if (i % 250 == 125)
            processor.stopBlockNotes (random.nextInt (2));

        if (i % 250 == 200)
            processor.setBankActive (random.nextInt (2), random.nextInt (4), random.nextBool());
    }

    for (int note = 48; note < 72; ++note)
        processor.receiveNoteOff (note, 0);

    // The panic's note-offs go out with the blocks that follow it.
    processor.panic();
    const auto blocksBefore = blocksPlayed.load();
    EXPECT_TRUE (velto::test::sleepUntil ([&] { return blocksPlayed.load() >= blocksBefore + 32; }));
    running = false;
    audioThread.join();

    EXPECT_EQ (notes.sounding(), 0);
    EXPECT_EQ (processor.getNumPendingMadrigalNotes(), 0);
}

TEST (ProcessorPlayback, RefreshesAndHostThreadRestoresWhileTheAudioThreadPlays)
{
    // The message thread rebuilds every block's pattern without the audio thread's lock, and
    // a host thread restores and saves a state of several blocks beside it, while the audio
    // thread plays on: nothing races, and whatever sounded when a state came in still gets
    // its note-off.
    Session session (64);
    auto& processor = session.processor;

    while (processor.getNumBlocks() < 6)
        processor.addBlock (21, 108);

    for (int i = 1; i < 6; i += 2)
        processor.getBlock (i)->stepFx.midiInputHandling = 1;

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    std::atomic<bool> playing { true };
    std::atomic<int> blocksPlayed { 0 };
    velto::test::NoteBalance notes;

    std::thread audioThread ([&] {
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        juce::int64 played = 0;

        for (int block = 0; playing.load(); ++block)
        {
            midi.clear();

            if (block % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (block / 8) % 24, (juce::uint8) 100), 3);

            if (block % 8 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block / 8) % 24), 3);

            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 9);
            session.head.ppq = (double) played / (rate * 0.5);
            processor.processBlock (session.audio, midi);
            played += 64;

            for (const auto m : midi)
                notes.track (m.getMessage());

            ++blocksPlayed;

            // At about the pace of a real audio thread: a host note every eighth block reaches
            // the message thread a few at a time, as it would in a host.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread hostThread ([&] {
        juce::MemoryBlock saved;

        for (int i = 0; i < 8; ++i)
        {
            processor.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            processor.getStateInformation (saved);
        }
    });

    juce::Random random (3);

    for (int i = 0; i < 50; ++i)
    {
        const auto note = 48 + random.nextInt (24);

        if (random.nextBool())
            processor.receiveNoteOn (note, 100, 2);
        else
            processor.receiveNoteOff (note, 2);

        processor.notifyValuesChanged();
        processor.handleAsyncUpdate();
    }

    hostThread.join();

    // A last restore releases what still plays; its note-offs go out with the next blocks.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    const auto blocksBefore = blocksPlayed.load();
    EXPECT_TRUE (velto::test::sleepUntil ([&] { return blocksPlayed.load() >= blocksBefore + 32; }));
    playing = false;
    audioThread.join();

    EXPECT_EQ (processor.getNumBlocks(), 6);
    EXPECT_GT (notes.noteOnsSeen(), 0);
    EXPECT_EQ (notes.sounding(), 0);
}

TEST (ProcessorPlayback, AHostNoteServedLateKeepsTheGridOfItsOwnSample)
{
    // The Init block steps every beat (24000 samples). The message thread comes to the note
    // within the first step, after two steps, or after five: the steps that follow the first
    // lie on the note's grid, and a note served later than a step sounds on that grid too.
    constexpr juce::int64 beat = 24000;

    for (const auto& [lateBlocks, banked] : { std::pair { 10, false }, { 100, false }, { 240, false }, { 100, true } })
    {
        Session session;

        if (banked)
            playInBankMode (session.processor);

        session.run();
        const auto noteSample = session.played + 100;
        session.run (noteOn (60, 100), false);

        for (int i = 0; i < lateBlocks; ++i)
            session.run ({}, false);

        const auto servedAt = session.played;
        session.runUpTo (servedAt + 6 * beat);

        const auto ons = session.samplesOf (true);
        ASSERT_GE (ons.size(), 4u) << lateBlocks;
        EXPECT_GE (ons[0], servedAt) << lateBlocks;

        for (size_t i = 0; i < ons.size(); ++i)
        {
            if (i == 0 && servedAt < noteSample + beat)
                continue;   // within the first step it sounds at once

            EXPECT_EQ ((ons[i] - noteSample) % beat, 0) << "served " << lateBlocks << " blocks late, note " << i << " at " << ons[i]
                                                        << (banked ? ", bank mode" : "");
        }
    }
}

TEST (ProcessorPlayback, AHostThatGivesNoTempoMovesAtTheTempoTheEnginesPlay)
{
    // The host plays at 200 BPM and gives its position but no tempo: Velto takes its stored
    // tempo, which the engines play in whole beats a minute from 40 to 200. Stored beyond
    // that or between two, the host's position is still expected to move as the engines do:
    // it never seems to jump, and every step lands on the note's grid of a beat.
    constexpr juce::int64 beat = 14400;

    for (const auto stored : { 250.0, 200.7 })
    {
        Session session;
        session.head.bpm = 200.0;
        session.head.givesTempo = false;
        session.processor.setTempo (stored);

        session.run();
        const auto noteSample = session.played + 100;
        session.run (noteOn (60, 100));
        session.runUpTo (noteSample + 8 * beat);

        const auto ons = session.samplesOf (true);
        ASSERT_GE (ons.size(), 6u) << stored;

        // The first sounds when the message thread serves the note, at the next block's start.
        for (size_t i = 1; i < ons.size(); ++i)
            EXPECT_EQ ((ons[i] - noteSample) % beat, 0) << "stored " << stored << ", note " << i << " at " << ons[i];
    }
}

TEST (ProcessorPlayback, AHostNoteStartsItsPatternOnItsOwnSampleFromABuildMadeAhead)
{
    // The message thread has made its builds, then serves nothing for a hundred blocks: the
    // audio thread starts the Init block at the note's sample, without allocating, and the
    // steps keep that grid once the message thread routes the note. After an edit the builds
    // are out of date until the message thread makes them again: the note waits for it.
    constexpr juce::int64 beat = 24000;

    for (const auto edited : { false, true })
    {
        Session session;
        session.run();
        session.processor.handleAsyncUpdate();   // the message thread's update makes the builds

        if (edited)
            session.processor.recompileWithDefaultRequest (0, true);

        const auto noteSample = session.played + 100;
        auto midi = noteOn (60, 100);
        midi.ensureSize (2048);   // as a host's buffer has room
        session.head.ppq = (double) session.played / (double) (beat);
        const auto allocations = allocationsOfABlockOnAnAudioThread (session.processor, session.audio, midi);
        session.played += session.blockSize;

        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                session.heard.push_back ({ noteSample - 100 + m.samplePosition, m.getMessage() });

        for (int i = 0; i < 100; ++i)
            session.run ({}, false);

        // The audio thread's requests wait for the message thread's poll: served here, late.
        const auto servedAt = session.played;
        session.processor.handleAsyncUpdate();
        session.runUpTo (servedAt + 3 * beat);

        // Served after more than two steps, the note that waited sounds on its next grid line.
        const auto ons = session.samplesOf (true);
        const auto what = edited ? "after an edit" : "builds ready";
        const auto firstLine = edited ? (servedAt - noteSample) / beat + 1 : 0;
        ASSERT_GE (ons.size(), 3u) << what;
        EXPECT_EQ (allocations, 0u) << what;

        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_EQ (ons[i], noteSample + (firstLine + (juce::int64) i) * beat) << what << ", note " << i;
    }
}

TEST (ProcessorPlayback, APatternWithoutStepsIsNeverStartedAhead)
{
    // The Init block has no intervals: its builds have no steps. However often the message
    // thread renews the builds, a host note never starts one on the audio thread.
    Session session;
    session.processor.getBlock (0)->intervalInput.rows.clear();
    session.processor.recompileWithDefaultRequest (0, true);
    session.run();

    for (int i = 0; i < 3; ++i)
        session.processor.handleAsyncUpdate();

    auto& counts = AheadStartService::hostNoteStartCounts();
    const auto before = counts.startedAhead.load();
    session.run (noteOn (60, 100), false);
    EXPECT_EQ (counts.startedAhead.load(), before);
    EXPECT_TRUE (session.samplesOf (true).empty());
}

TEST (ProcessorPlayback, NotesStartedAheadAndReleasedBeforeTheMessageThreadServesThem)
{
    // Two triggers of the Init block, each held for a beat and a half, that the message thread
    // serves only after both: of the same key (whose build the first one spent, so the second
    // goes the message thread's way) and of another key (which starts ahead too). The routing
    // of the first note, late, neither restarts nor stops the second pattern.
    constexpr juce::int64 beat = 24000;

    for (const auto secondKey : { 60, 64 })
    {
        Session session;
        session.run();
        session.processor.handleAsyncUpdate();   // the message thread's update makes the builds

        const auto first = session.played + 100;
        const auto second = first + 2 * beat;
        const std::pair<juce::int64, juce::MidiMessage> events[] = {
            { first, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
            { first + beat + beat / 2, juce::MidiMessage::noteOff (1, 60) },
            { second, juce::MidiMessage::noteOn (1, secondKey, (juce::uint8) 100) },
            { second + beat + beat / 2, juce::MidiMessage::noteOff (1, secondKey) },
        };

        for (const auto& [sample, message] : events)
        {
            session.runUpTo (sample, false);
            juce::MidiBuffer midi;
            midi.addEvent (message, (int) (sample - session.played));
            session.run (midi, false);
        }

        session.runUpTo (second + 4 * beat);

        const auto what = "second key " + std::to_string (secondKey);
        const auto ons = session.samplesOf (true);
        const auto expected = secondKey == 60 ? std::vector<juce::int64> { first, first + beat }
                                              : std::vector<juce::int64> { first, first + beat, second, second + beat };
        EXPECT_EQ (ons, expected) << what;
        EXPECT_EQ (session.soundingNotes(), 0) << what;
    }
}

TEST (ProcessorPlayback, InATriggeredPlayModeEveryHostNotePlaysItsStepOnItsOwnSample)
{
    // The Init block steps once per note. Three notes of other keys, a few thousand samples
    // apart, which the message thread serves only after all of them: each plays its step on
    // its own sample, once, whenever the message thread comes to it.
    Session session;
    session.processor.getBlock (0)->seqSettings.sustainState = 2;
    session.processor.getBlock (0)->initialiseSequenceLayers();
    session.processor.applySequenceSettingsToEngines (0);
    session.processor.recompileWithDefaultRequest (0, false);
    session.run();
    session.processor.handleAsyncUpdate();   // the message thread's update makes the builds

    std::vector<juce::int64> noteSamples;

    for (const auto key : { 60, 62, 64 })
    {
        const auto sample = session.played + 4000 + 77;
        session.runUpTo (sample, false);
        session.run (noteOn (key, (int) (sample - session.played)), false);
        noteSamples.push_back (sample);

        juce::MidiBuffer letGo;
        letGo.addEvent (juce::MidiMessage::noteOff (1, key), 0);
        session.run (letGo, false);
    }

    session.runUpTo (session.played + 48000);

    EXPECT_EQ (session.samplesOf (true), noteSamples);
    EXPECT_EQ (session.soundingNotes(), 0);
}

TEST (ProcessorPlayback, AHostReleaseEndsThePatternOnItsSampleBeforeTheMessageThreadServesIt)
{
    // The key is let go on the sample of the fourth step or in the middle of the third; the
    // message thread serves the release at once or a hundred blocks later. No step at or after
    // the release sounds, nothing sounds past it, nothing is left hanging.
    constexpr juce::int64 beat = 24000;

    for (const auto heldBeats : { 3.0, 2.5 })
    {
        for (const auto& [serveRelease, banked] : { std::pair { true, false }, { false, false }, { false, true } })
        {
            Session session;

            if (banked)
                playInBankMode (session.processor);

            session.run();
            const auto noteSample = session.played + 100;
            session.run (noteOn (60, 100));

            const auto release = noteSample + (juce::int64) (heldBeats * (double) beat);
            session.runUpTo (release);

            juce::MidiBuffer letGo;
            letGo.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (release - session.played));
            session.run (letGo, serveRelease);

            for (int i = 0; i < 100; ++i)
                session.run ({}, serveRelease);

            session.runUpTo (session.played + 4 * beat);

            const auto what = "held " + std::to_string (heldBeats) + (serveRelease ? " beats, served" : " beats, served late")
                + (banked ? ", bank mode" : "");
            EXPECT_EQ (session.samplesOf (true).size(), 3u) << what;

            for (const auto on : session.samplesOf (true))
                EXPECT_LT (on, release) << what;

            for (const auto off : session.samplesOf (false))
                EXPECT_LE (off, release) << what;

            EXPECT_EQ (session.soundingNotes(), 0) << what;
        }
    }
}

TEST (ProcessorPlayback, BlocksStrikingTogetherReachTheHostInTimeOrderAndInBlockOrderAtEqualTimes)
{
    // Each engine writes its events as a sorted run and the runs are merged: at every sample
    // the blocks' events come in the blocks' order, as if each had been added one by one.
    constexpr int numBlocks = 40;
    Session session (64);
    auto& processor = session.processor;

    while (processor.getNumBlocks() < numBlocks)
        processor.addBlock (21, 108);

    for (int i = 0; i < numBlocks; ++i)
    {
        CompiledStepSequence sequence;

        for (int s = 0; s < 4; ++s)
        {
            CompiledStep step;
            step.note = 30 + i;   // block i plays key 30 + i only
            step.gate = 0.3f + 0.1f * (float) s;
            step.ratchetCount = 1 + s % 3;
            sequence.compiledSteps.push_back (step);
        }

        auto& engine = *processor.getBlock (i)->primaryEngine;
        engine.setNoteValue (5);
        engine.setCompiledSteps (sequence, false);
        engine.start();
    }

    int mostNoteOnsAtOneSample = 0;

    for (int block = 0; block < 600; ++block)
    {
        const auto midi = session.run ({}, false);
        int lastSample = -1, lastKey = -1, noteOnsHere = 0;

        for (const auto m : midi)
        {
            ASSERT_GE (m.samplePosition, lastSample) << "block " << block;

            if (m.samplePosition != lastSample)
            {
                lastSample = m.samplePosition;
                lastKey = -1;
                noteOnsHere = 0;
            }

            // The note-ons of one sample come in block order, so their keys rise.
            if (const auto message = m.getMessage(); message.isNoteOn())
            {
                EXPECT_GT (message.getNoteNumber(), lastKey) << "block " << block << " sample " << m.samplePosition;
                lastKey = message.getNoteNumber();
                mostNoteOnsAtOneSample = juce::jmax (mostNoteOnsAtOneSample, ++noteOnsHere);
            }
        }
    }

    EXPECT_EQ (mostNoteOnsAtOneSample, numBlocks);
}
