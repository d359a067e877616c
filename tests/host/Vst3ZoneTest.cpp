#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/HostedPlugin.h"
#include "support/NoteBalance.h"
#include "support/PluginState.h"
#include "support/Waiting.h"

#include <set>
#include <thread>

// A zone's handling in the built bundle: three blocks over the same keys, the
// third switched off, the zone (keyed by all three, as the loader keys it) set
// to Round Robin. Each host note plays one of the two active blocks in turn.

TEST (Vst3Zones, AZoneWithAnInactiveBlockPlaysItsActiveBlocksInTurn)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    velto::test::HostedVelto hosted (rate, blockSize);
    ASSERT_NE (hosted.plugin, nullptr) << hosted.error;
    auto& plugin = hosted.plugin;

    ASSERT_TRUE (velto::test::editPluginState (*plugin, [] (juce::ValueTree& state) {
        velto::test::copyFirstBlock (state, 3);
        auto blocks = velto::test::findNode (state, "Block").getParent();
        juce::StringArray key;
        int index = 0;

        for (auto block : blocks)
        {
            if (! block.hasType ("Block"))
                continue;

            block.setProperty ("noteMin", 40, nullptr);
            block.setProperty ("noteMax", 80, nullptr);
            block.setProperty ("active", index < 2, nullptr);
            key.add (block.getProperty ("blockId").toString());

            auto stepFx = velto::test::findNode (block, "StepFx");
            stepFx.setProperty ("midiOutChannel", index + 1, nullptr);

            for (auto child : stepFx)
                if (child.hasType ("Bank"))
                    child.setProperty ("midiOutChannel", index + 1, nullptr);

            ++index;
        }

        velto::test::setSingleZone (state, key, 3);
    }));

    std::set<int> channels;
    velto::test::NoteBalance notes;

    auto run = [&] (const juce::MidiBuffer& input) {
        const auto midi = hosted.play (input);

        for (const auto m : midi)
        {
            notes.track (m.getMessage());

            if (m.getMessage().isNoteOn())
                channels.insert (m.getMessage().getChannel());
        }

        // The plug-in's message thread serves what the block queued.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };

    std::vector<std::set<int>> heard;

    for (int note = 0; note < 4; ++note)
    {
        channels.clear();
        juce::MidiBuffer key;
        key.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        run (key);

        // However long a loaded machine takes to serve the key and its release, each note
        // has sounded and ended before the next key.
        for (int i = 0; i < 40; ++i)
            run ({});

        velto::test::repeatUntil ([&] { run ({}); }, [&] { return ! channels.empty(); });

        juce::MidiBuffer release;
        release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        run (release);

        for (int i = 0; i < 20; ++i)
            run ({});

        velto::test::repeatUntil ([&] { run ({}); }, [&] { return notes.sounding() == 0; });

        heard.push_back (channels);
    }

    EXPECT_EQ (heard, (std::vector<std::set<int>> { { 1 }, { 2 }, { 1 }, { 2 } }));
    plugin->releaseResources();
}
