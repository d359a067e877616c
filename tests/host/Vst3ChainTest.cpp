#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/HostedPlugin.h"
#include "support/NoteBalance.h"
#include "support/PluginState.h"
#include "support/Waiting.h"

#include <thread>

// Blocks that feed blocks, in the built bundle: a host note plays block 0, whose notes play
// block 1 (its input is block 0's notes), which answers on channel 2.

TEST (Vst3Chains, ABlockFedByAnotherPlaysOnItsOwnChannelAndEndsWithIt)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    velto::test::HostedVelto hosted (rate, blockSize);
    ASSERT_NE (hosted.plugin, nullptr) << hosted.error;
    auto& plugin = hosted.plugin;

    ASSERT_TRUE (velto::test::editPluginState (*plugin, [] (juce::ValueTree& state) {
        velto::test::copyFirstBlock (state, 2);
        auto second = velto::test::findNode (state, "Block").getParent().getChildWithProperty ("blockId", (juce::int64) 1001);
        second.setProperty ("patternMidiInChannel", 1000, nullptr);
        second.setProperty ("internalMidiSourceBlock", 0, nullptr);

        auto stepFx = velto::test::findNode (second, "StepFx");
        stepFx.setProperty ("midiOutChannel", 2, nullptr);

        for (auto child : stepFx)
            if (child.hasType ("Bank"))
                child.setProperty ("midiOutChannel", 2, nullptr);
    }));

    velto::test::NoteBalance notes;
    int onsPerChannel[17] {};

    auto run = [&] (const juce::MidiBuffer& input) {
        const auto midi = hosted.play (input);

        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            notes.track (message);

            if (message.isNoteOn())
                ++onsPerChannel[message.getChannel()];
        }

        // The plug-in's message thread serves what the block queued.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };

    juce::MidiBuffer key;
    key.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    run (key);

    // The chain's notes pass through the plug-in's message thread: the blocks go on until
    // both channels have played a few, however long a loaded machine takes to serve them.
    velto::test::repeatUntil ([&] { run ({}); }, [&] { return onsPerChannel[1] > 2 && onsPerChannel[2] > 2; });

    EXPECT_GT (onsPerChannel[1], 2);
    EXPECT_GT (onsPerChannel[2], 2) << onsPerChannel[1] << " on channel 1, " << onsPerChannel[3] << " on 3";

    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    run (release);

    velto::test::repeatUntil ([&] { run ({}); }, [&] { return notes.sounding() == 0; });

    const auto onsAfterRelease = onsPerChannel[2];

    for (int i = 0; i < 100; ++i)
        run ({});

    EXPECT_EQ (notes.sounding(), 0);
    EXPECT_EQ (onsPerChannel[2], onsAfterRelease);
    plugin->releaseResources();
}
