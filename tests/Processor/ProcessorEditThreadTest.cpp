#include <gtest/gtest.h>

#include "Model/MatrixVocabulary.h"
#include "Model/XYLoaderBlock.h"
#include "Processor/VeltoAudioProcessor.h"
#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/LoaderList.h"
#include "support/Waiting.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using velto::test::loaderListOf;

/*  The editor's panels edit the blocks' records in place on the message thread, without the
    audio thread's lock, and then commit the edit through the processor. What the audio thread
    needs of those records (the chain routing, the clock-sync mode, the Void patterns'
    channels, which blocks are active Void patterns) it reads as the last commit left it; the
    live note that the global matrix gives a block it hands to the message thread. */

namespace
{
    constexpr double rate = 48000.0;

    PatternBlock& blockOf (VeltoAudioProcessor& processor, int index)
    {
        return *processor.getBlock (index);
    }

    void feed (PatternBlock& block, int source)
    {
        block.stepFx.midiInChannel = MidiChannelCode::internalBlock;
        block.stepFx.internalMidiSourceBlock = source;
        block.internalMidiSourceBlock = source;
    }

    /** Every record edit below is committed as the editor commits it. */
    void commitAll (VeltoAudioProcessor& processor)
    {
        for (int i = 0; i < processor.getNumBlocks(); ++i)
        {
            blockOf (processor, i).initialiseSequenceLayers();
            processor.applySequenceSettingsToEngines (i);
            processor.recompileWithDefaultRequest (i, false);
        }

        processor.rebuildRoutingAndPublish();
    }

    template <typename Kind>
    int countOnChannel (const juce::MidiBuffer& midi, int channel, Kind&& isOfKind)
    {
        int count = 0;

        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            count += (message.getChannel() == channel && isOfKind (message)) ? 1 : 0;
        }

        return count;
    }
}

TEST (ProcessorEditThreads, PanelEditsOfChainsSyncAndVoidPatternsNeverRaceTheAudioThread)
{
    VeltoAudioProcessor processor;
    velto::test::FakePlayHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (rate, 64);

    constexpr int numBlocks = 7;

    while (processor.getNumBlocks() < numBlocks)
        processor.addBlock (21, 108);

    // Block 0 hears channel 1 and feeds block 1 (which plays on channel 3), the Void pattern 2
    // and bank 1 of the bank-mode block 3. The Void pattern 4 passes channel 1's controllers
    // on to channel 5; block 5 hears channel 1 as well and plays block 6 through the global matrix.
    for (int i = 0; i < processor.getNumBlocks(); ++i)
        blockOf (processor, i).stepFx.midiInChannel = 1;

    blockOf (processor, 5).stepFx.midiOutChannel = MidiChannelCode::globalMatrix;
    blockOf (processor, 6).stepFx.midiInChannel = MidiChannelCode::globalMatrix;
    blockOf (processor, 6).stepFx.midiOutChannel = 7;
    auto& row = processor.globalMatrixRows[0];
    row.sourceId = MatrixSource::firstPatternNote + 5;
    row.sourceDetailId = 1;
    row.sourceBlockId = blockOf (processor, 5).blockId;
    row.destinationId = MatrixDestination::firstBlockMidiIn + 6;
    row.destinationBlockId = blockOf (processor, 6).blockId;
    row.rangeMin = 48;
    row.rangeMax = 72;

    feed (blockOf (processor, 1), 0);
    blockOf (processor, 1).stepFx.midiOutChannel = 3;
    blockOf (processor, 2).patternType = patternTypeVoid;
    feed (blockOf (processor, 2), 0);
    blockOf (processor, 3).stepFx.midiInputHandling = 1;
    auto& bank = blockOf (processor, 3).stepFx.banks[1];
    bank.separateMidiInput = true;
    bank.midiInOverrideChannel = MidiChannelCode::internalBlock;
    bank.internalMidiSourceBlock = 0;
    blockOf (processor, 4).patternType = patternTypeVoid;
    blockOf (processor, 4).stepFx.midiOutChannel = 5;
    commitAll (processor);

    std::atomic<bool> running { true };
    std::atomic<int> blocksPlayed { 0 };
    velto::test::NoteBalance notes;
    std::atomic<int> chainedNoteOns { 0 }, matrixNoteOns { 0 }, forwardedControllers { 0 };

    std::thread audioThread ([&] {
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        juce::AudioBuffer<float> audio (2, 64);
        juce::int64 played = 0;

        for (int block = 0; running.load(); ++block)
        {
            midi.clear();

            // Each note is held for 24 blocks: long enough for the message thread to start
            // the patterns it feeds before the release ends them at its own sample.
            if (block % 32 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (block / 32) % 24, (juce::uint8) 100), 3);

            if (block % 32 == 24)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block / 32) % 24), 3);

            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 9);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 97) % 16384), 11);
            head.ppq = (double) played / (rate * 0.5);
            processor.processBlock (audio, midi);
            played += 64;

            for (const auto m : midi)
                notes.track (m.getMessage());

            chainedNoteOns += countOnChannel (midi, 3, [] (const juce::MidiMessage& m) { return m.isNoteOn(); });
            matrixNoteOns += countOnChannel (midi, 7, [] (const juce::MidiMessage& m) { return m.isNoteOn(); });
            forwardedControllers += countOnChannel (midi, 5, [] (const juce::MidiMessage& m) { return m.isController(); });
            ++blocksPlayed;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The panels' edits, each followed by the commit the editor makes for it.
    auto recompile = [&] (int index) { processor.recompileBlockPattern (index, true, {}, nullptr, true); };

    const std::array<std::function<void (int)>, 10> edits {
        [&] (int i)   // the header's transpose knob
        {
        processor.setTranspose (i % 15 - 7);
        },
        [&] (int i)   // the sequence controls' clock-sync choice
        {
        blockOf (processor, i % numBlocks).seqSettings.clockSyncMode = i % 3;
        processor.applySequenceSettingsToEngines (i % numBlocks);
    },
        [&] (int)   // the transpose mode of the matrix-played block 6 switched off
    {
        blockOf (processor, 6).runtimeState.currentNote = -1;
        processor.applySequenceSettingsToEngines (6);
        processor.recompileBlockPattern (6, false, {}, nullptr, true);
        },
        [&] (int i)   // the step effects' input of block 1: block 0's notes, or a silent channel
    {
        auto& fx = blockOf (processor, 1).stepFx;
        fx.midiInChannel = i % 2 == 0 ? 2 : MidiChannelCode::internalBlock;
        recompile (1);
        },
        [&] (int i)   // a bank switched on or off
    {
        auto& b = blockOf (processor, 3).stepFx.banks[(size_t) (i % 4)];
        b.patternBankActive = ! b.patternBankActive;
        processor.setBankActive (3, i % 4, b.patternBankActive);
        },
        [&] (int)   // bank 1 takes its own input or the pattern's
    {
        auto& b = blockOf (processor, 3).stepFx.banks[1];
        b.separateMidiInput = ! b.separateMidiInput;
        recompile (3);
        },
        [&] (int i)   // mono or poly input, and the live bank
    {
        auto& fx = blockOf (processor, 3).stepFx;
        fx.midiInputHandling = i % 2;
        fx.liveBank = fx.cueBank = (i / 2) % 4;
        recompile (3);
        },
        [&] (int i)   // the loader turns block 2 into a Void pattern or back
    {
        processor.stopBlockNotes (2);
        blockOf (processor, 2).patternType = i % 2 == 0 ? patternTypeVoid : patternTypeOrdinary;
        auto list = loaderListOf (processor);
        processor.syncBlocksFromLoader (list);
        },
        [&] (int i)   // the Void pattern 4's input and output channels
    {
        auto& fx = blockOf (processor, 4).stepFx;
        fx.midiInChannel = std::array<int, 3> { 0, 1, 2 }[(size_t) (i % 3)];
        fx.midiOutChannel = i % 4 == 3 ? MidiChannelCode::noOutput : 5;
        recompile (4);
        },
        [&] (int i)   // a block comes and goes behind the others
    {
        if (i % 2 == 0)
            processor.addBlock (21, 108);
        else if (processor.getNumBlocks() > numBlocks)
            processor.removeBlock (processor.getNumBlocks() - 1);
        }
    };

    for (int i = 0; i < 300; ++i)
    {
        edits[(size_t) (i % (int) edits.size())](i / (int) edits.size());
        processor.handleAsyncUpdate();
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    // The edits end as they began, and the blocks play on a while.
    feed (blockOf (processor, 1), 0);
    blockOf (processor, 4).stepFx.midiInChannel = 0;
    blockOf (processor, 4).stepFx.midiOutChannel = 5;
    commitAll (processor);

    const auto editsEnded = blocksPlayed.load();

    EXPECT_TRUE (velto::test::sleepUntil ([&] {
        processor.handleAsyncUpdate();
        return blocksPlayed.load() >= editsEnded + 128 && chainedNoteOns.load() > 0 && matrixNoteOns.load() > 0
            && forwardedControllers.load() > 0;
    }));

    running = false;
    audioThread.join();

    EXPECT_GT (notes.noteOnsSeen(), 0);
    EXPECT_GT (chainedNoteOns, 0);
    EXPECT_GT (matrixNoteOns, 0);
    EXPECT_GT (forwardedControllers, 0);
}

TEST (ProcessorEdits, AnEditReachesPlaybackWithTheCommitThatFollowsIt)
{
    // A Void pattern passes the controllers of the channel it hears on to its output channel:
    // an edit of the output channel reaches the audio thread with the commit that follows it,
    // whichever it is, and not before.
    VeltoAudioProcessor processor;
    velto::test::FakePlayHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (rate, 64);
    processor.addBlock (21, 108);

    auto& voidPattern = blockOf (processor, 0);
    voidPattern.patternType = patternTypeVoid;
    voidPattern.stepFx.midiInChannel = 0;
    voidPattern.stepFx.midiOutChannel = 2;
    commitAll (processor);

    juce::AudioBuffer<float> audio (2, 64);

    auto forwardedChannel = [&] {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
        processor.processBlock (audio, midi);

        for (const auto m : midi)
            if (m.getMessage().isController())
                return m.getMessage().getChannel();

        return 0;
    };

    ASSERT_EQ (forwardedChannel(), 2);

    const std::vector<std::pair<const char*, std::function<void()>>> commits {
        { "sequence settings", [&] { processor.applySequenceSettingsToEngines (0); } },
        { "pattern rebuild", [&] { processor.recompileBlockPattern (0, true, {}, nullptr, true); } },
        { "bank switch", [&] { processor.setBankActive (0, 2, false); } },
        { "publishing the records", [&] { processor.publishBlockRecords(); } },
        { "loader", [&] { auto list = loaderListOf (processor); processor.syncBlocksFromLoader (list); } },
        { "block added", [&] { processor.addBlock (21, 108); } },
        { "block removed", [&] { processor.removeBlock (processor.getNumBlocks() - 1); } },
        { "block reset", [&] { processor.resetBlockContent (1); } },
    };

    int channel = 2;

    for (const auto& [name, commit] : commits)
    {
        blockOf (processor, 0).stepFx.midiOutChannel = ++channel;
        EXPECT_EQ (forwardedChannel(), channel - 1) << name;

        commit();
        EXPECT_EQ (forwardedChannel(), channel) << name;
    }

    // A preset brings its own records.
    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    snapshot->blocks.front().stepFx.midiOutChannel = 16;
    processor.applyPresetSnapshot (*snapshot);
    EXPECT_EQ (forwardedChannel(), 16);
}
