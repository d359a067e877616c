#include <gtest/gtest.h>

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Panels/Displays/KbDisplayPiano.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/PresetSnapshot.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <set>
#include <thread>

// The host plays the processor on its own thread while the editor's timer polls
// the engines on the message thread, as in a running plug-in.
TEST (EditorPlaybackThreads, PollingFollowsThePlayingStepWhileTheHostPlays)
{
    velto::test::FakePlayHead head;
    VeltoAudioProcessor processor;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));

    // The host plays until the editor has followed a few steps, however long that takes.
    std::atomic<bool> hostStop { false };
    std::atomic<int> notesOut { 0 };
    std::thread host ([&] {
        juce::AudioBuffer<float> audio (2, 512);

        for (int i = 0; ! hostStop; ++i)
        {
            juce::MidiBuffer midi;

            if (i == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

            processor.processBlock (audio, midi);

            for (const auto m : midi)
                if (m.getMessage().isNoteOn())
                    ++notesOut;
            head.ppq += 512.0 / 48000.0 * 2.0;
            head.timeInSamples += 512;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::set<int> stepsSeen;

    // The message thread's loop: the processor's request poll and the editor's timer.
    velto::test::runMessageLoopUntil ([&] {
        editor->timerCallback();
        stepsSeen.insert (editor->getPianoDisplay().getCurrentStep());
        return stepsSeen.size() >= 3 && notesOut.load() > 2;
    });

    hostStop = true;
    host.join();
    velto::test::drainMessageQueue();
    editor->timerCallback();

    EXPECT_GT (notesOut.load(), 2);
    EXPECT_GE (stepsSeen.size(), 3u);
    EXPECT_GE (editor->getStepEffects().getPlayingStep(), 0);

    editor.reset();
    processor.releaseResources();
}

// Several blocks play on the host's thread, one of them fed by another, while the
// editor polls every engine and rebuilds the rows of related patterns.
TEST (EditorPlaybackThreads, PollingSeveralBlocksAndTheirRowsWhileTheHostPlaysThem)
{
    velto::test::FakePlayHead head;
    VeltoAudioProcessor processor;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));

    {
        auto snapshot = makePresetSnapshot();
        processor.capturePresetSnapshot (*snapshot);
        const auto first = snapshot->blocks.front();
        snapshot->blocks.clear();
        const int ranges[3][2] = { { 21, 59 }, { 60, 83 }, { 84, 108 } };

        for (int i = 0; i < 3; ++i)
        {
            auto block = first;
            block.blockId = takeNextBlockId();
            block.noteMin = ranges[i][0];
            block.noteMax = ranges[i][1];
            snapshot->blocks.push_back (block);
        }

        snapshot->blocks[2].stepFx.midiInChannel = MidiChannelCode::internalBlock;
        snapshot->blocks[2].stepFx.internalMidiSourceBlock = 1;
        snapshot->blocks[2].internalMidiSourceBlock = 1;

        for (auto& bank : snapshot->blocks[2].stepFx.banks)
            bank.midiInChannel = -1;
        editor->applyPresetSnapshot (*snapshot);
    }

    // The fed block's rows are rebuilt at every step of the block that feeds it.
    ASSERT_EQ (processor.getNumBlocks(), 3);
    editor->getFocusedPattern().select (1, false);

    // The host plays until the editor has seen what it looks for, however long that takes;
    // the notes played last stay held.
    std::atomic<bool> hostStop { false };
    std::thread host ([&] {
        juce::AudioBuffer<float> audio (2, 512);

        for (int i = 0; ! hostStop; ++i)
        {
            juce::MidiBuffer midi;

            if (i == 0 || i == 150)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
            }

            if (i == 140)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 72), 0);
            }

            processor.processBlock (audio, midi);
            head.ppq += 512.0 / 48000.0 * 2.0;
            head.timeInSamples += 512;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::array<bool, 3> seenPlaying {};
    bool seenFedRow = false;

    velto::test::runMessageLoopUntil ([&] {
        editor->timerCallback();

        for (size_t i = 0; i < 3 && i < editor->getPlayingNotes().size(); ++i)
            seenPlaying[i] = seenPlaying[i] || editor->getPlayingNotes()[i] >= 0;

        for (const auto& row : editor->getPianoDisplay().getRows())
            seenFedRow = seenFedRow || row.kind == PianoRow::fed;

        return seenPlaying[0] && seenPlaying[1] && seenPlaying[2] && seenFedRow;
    });

    hostStop = true;
    host.join();
    velto::test::drainMessageQueue();
    editor->timerCallback();

    EXPECT_TRUE (seenPlaying[0]);
    EXPECT_TRUE (seenPlaying[1]);
    EXPECT_TRUE (seenPlaying[2]) << "the fed block answers the notes of the block that feeds it";
    EXPECT_TRUE (seenFedRow);

    editor.reset();
    processor.releaseResources();
}
