#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "support/BlockRunner.h"
#include "support/FakePlayHead.h"

#include <atomic>
#include <thread>

// A pattern's own MIDI input and output, changed on the message thread while the
// audio thread routes notes by them.

TEST (ProcessorPatternRoutes, InputsAndOutputsChangeWhileTheAudioThreadRoutesNotes)
{
    velto::test::FakePlayHead head;
    VeltoAudioProcessor processor;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 64);

    while (processor.getNumBlocks() < 3)
        processor.addBlock (21, 108);

    // Block 1 edits bank C, which has an input and an output of its own; block 2 is a Void pattern.
    auto& banked = processor.getBlock (1)->stepFx;
    banked.cueBank = 2;
    banked.banks[2].separateMidiInput = true;
    banked.banks[2].separateMidiOutput = true;
    processor.getBlock (2)->patternType = patternTypeVoid;
    processor.getBlock (2)->stepFx.cueBank = 2;
    processor.getBlock (2)->stepFx.banks[2] = banked.banks[2];

    std::atomic<bool> running { true };

    std::thread audioThread ([&] {
        juce::AudioBuffer<float> audio (2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 14);
        int i = 0;

        while (running.load())
        {
            midi.clear();
            const auto note = 48 + (i % 24);
            midi.addEvent (juce::MidiMessage::noteOn (1 + (i % 3), note, (juce::uint8) 90), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1 + (i % 3), note), 32);
            processor.processBlock (audio, midi);
            ++i;
        }
    });

    for (int i = 0; i < 600; ++i)
    {
        const auto block = i % 3;
        const auto fromBlock = i % 5 == 0 && block != 2;   // fed by block 2, which no block feeds
        processor.setBlockMidiInput (block, fromBlock ? MidiChannelCode::internalBlock : i % 4, fromBlock ? 2 : 7);
        processor.setBlockMidiOutput (block, 1 + i % 16);
        processor.rebuildRoutingAndPublish();

        if (i % 50 == 49)
            processor.handleAsyncUpdate();
    }

    running = false;
    audioThread.join();

    ASSERT_TRUE (processor.setBlockMidiInput (2, MidiChannelCode::internalBlock, 0));
    EXPECT_FALSE (processor.setBlockMidiInput (3, 1, -1));
    EXPECT_FALSE (processor.setBlockMidiOutput (-1, 1));

    // The last choices: block 0 took its channel on the pattern's input; every bank follows it.
    const auto& plain = processor.getBlock (0)->stepFx;
    EXPECT_EQ (plain.midiInChannel, 597 % 4);
    EXPECT_EQ (plain.internalMidiSourceBlock, -1);

    for (const auto& bank : plain.banks)
        EXPECT_EQ (bank.midiInChannel, 597 % 4);

    // Block 1's bank C took them and the pattern's own stayed; the Void pattern took its own.
    EXPECT_EQ (banked.midiInChannel, 0);
    EXPECT_EQ (banked.midiOutChannel, 1);
    EXPECT_EQ (banked.banks[2].midiInOverrideChannel, 598 % 4);
    EXPECT_EQ (banked.banks[2].midiOutChannel, 1 + 598 % 16);
    const auto& voidFx = processor.getBlock (2)->stepFx;
    EXPECT_EQ (voidFx.midiInChannel, MidiChannelCode::internalBlock);
    EXPECT_EQ (voidFx.banks[2].midiInOverrideChannel, 0);

    for (const auto& bank : voidFx.banks)
        EXPECT_EQ (bank.midiInChannel, MidiChannelCode::noInput);

    EXPECT_EQ (voidFx.internalMidiSourceBlock, 0);
    EXPECT_EQ (processor.getBlock (2)->internalMidiSourceBlock, 0);
    EXPECT_EQ (voidFx.midiOutChannel, 1 + 599 % 16);

    processor.releaseResources();
}


TEST (ProcessorPatternRoutes, AKeyHeldWhileTheInputChangesEndsItsPatternAsItsReleaseWould)
{
    // The key's release comes by the old input, which the pattern no longer hears: the change
    // releases the key itself. Choosing the input it already has releases nothing.
    struct Case
    {
        const char* what;
        int input;
        bool inBanks;
        bool playsOn;
    };

    const Case cases[] = {
        { "to another channel", 2, false, false },
        { "to a pool", MidiChannelCode::firstPool + 4, false, false },
        { "to no input", MidiChannelCode::noInput, false, false },
        { "to another channel, in banks", 2, true, false },
        { "to the channel it has", 1, false, true },
    };

    for (const auto& c : cases)
    {
        for (const auto offline : { false, true })
        {
            velto::test::BlockRunner rig;
            rig.processor.setNonRealtime (offline);
            auto& block = rig.block (0);
            block.stepFx.midiInChannel = 1;
            block.stepFx.midiInputHandling = c.inBanks ? 1 : 0;
            block.initialiseSequenceLayers();
            rig.processor.applySequenceSettingsToEngines (0);
            rig.processor.rebuildRoutingAndPublish();

            const auto playing = [&block] {
                bool any = false;
                block.forEachEngine ([&any] (PlaybackEngine& engine) { any = any || engine.isPlaying(); });
                return any;
            };

            juce::MidiBuffer on, off;
            on.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 10);
            off.addEvent (juce::MidiMessage::noteOff (1, 65), 10);
            rig.run (on);

            for (int b = 0; b < 8; ++b)
                rig.run();

            ASSERT_TRUE (playing()) << c.what;

            rig.processor.setBlockMidiInput (0, c.input, -1);
            rig.processor.rebuildRoutingAndPublish();

            for (int b = 0; b < 4; ++b)
                rig.run();

            EXPECT_EQ (playing(), c.playsOn) << c.what << (offline ? ", offline" : ", real time");

            rig.run (off);

            for (int b = 0; b < 8; ++b)
                rig.run();

            EXPECT_FALSE (playing()) << c.what << (offline ? ", offline" : ", real time");
            EXPECT_EQ (rig.notes.sounding(), 0) << c.what << ":" << rig.notes.describeSounding();
        }
    }
}
