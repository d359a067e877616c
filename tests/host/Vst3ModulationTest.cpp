#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/HostedPlugin.h"
#include "support/PluginState.h"
#include "support/Waiting.h"

#include <thread>
#include <vector>

// The global matrix in the built bundle: a row from controller 1 to the step velocity changes
// the velocities the host receives once the controller has arrived.

TEST (Vst3Modulation, AGlobalControllerRowSetsTheVelocitiesAfterTheController)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    velto::test::HostedVelto hosted (rate, blockSize);
    ASSERT_NE (hosted.plugin, nullptr) << hosted.error;
    auto& plugin = hosted.plugin;

    ASSERT_TRUE (velto::test::editPluginState (*plugin, [] (juce::ValueTree& state) {
        // Bank A of the first block gets four steps of its own ...
        auto stepFx = velto::test::findNode (state, "StepFx");

        for (auto bank : stepFx)
        {
            if (! bank.hasType ("Bank") || (int) bank.getProperty ("index", -1) != 0)
                continue;

            auto entries = bank.getOrCreateChildWithName ("PatternEntries", nullptr);

            for (int i = 0; i < 4; ++i)
                entries.appendChild (juce::ValueTree ("Entry"), nullptr);
        }

        // ... and global row 0 follows controller 1 into the velocity of every pattern.
        auto matrix = velto::test::findNode (state, "GlobalModMatrix");
        matrix.appendChild (velto::test::modWheelToVelocityRow(), nullptr);
    }));

    std::vector<int> velocities;

    auto run = [&] (const juce::MidiBuffer& input) {
        const auto midi = hosted.play (input);

        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                velocities.push_back (m.getMessage().getVelocity());

        // The plug-in's message thread serves what the block queued.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };

    juce::MidiBuffer key;
    key.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    run (key);

    for (int i = 0; i < 200; ++i)
        run ({});

    velto::test::repeatUntil ([&] { run ({}); }, [&] { return velocities.size() > 2; });
    ASSERT_GT (velocities.size(), 2u);

    for (const auto v : velocities)
        EXPECT_EQ (v, 1) << "the controller at 0 gives the lowest velocity";

    juce::MidiBuffer controller;
    controller.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    run (controller);

    // The notes of the blocks until the message thread has served the controller may keep
    // the old velocity, however long a loaded machine takes; a few blocks after the first
    // note with the new one, every note has it.
    velocities.clear();
    ASSERT_TRUE (velto::test::repeatUntil ([&] { run ({}); }, [&] { return ! velocities.empty() && velocities.back() == 127; }));

    for (int i = 0; i < 20; ++i)
        run ({});

    velocities.clear();

    for (int i = 0; i < 200; ++i)
        run ({});

    velto::test::repeatUntil ([&] { run ({}); }, [&] { return velocities.size() > 2; });
    ASSERT_GT (velocities.size(), 2u);

    for (const auto v : velocities)
        EXPECT_EQ (v, 127);

    plugin->releaseResources();
}
