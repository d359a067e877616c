#include <gtest/gtest.h>

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Panels/Displays/KbDisplayPiano.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Processor/Model/PresetSnapshot.h"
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

    std::atomic<bool> hostDone { false };
    std::atomic<int> notesOut { 0 };
    std::thread host ([&]
    {
        juce::AudioBuffer<float> audio (2, 512);

        for (int i = 0; i < 400; ++i)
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

        hostDone = true;
    });

    std::set<int> stepsSeen;

    while (! hostDone)
    {
        // The message thread's loop: the processor's request poll and the editor's timer.
        velto::test::runMessageLoopFor (1);
        editor->timerCallback();
        stepsSeen.insert (editor->getPianoDisplay().getCurrentStep());
    }

    host.join();
    velto::test::runMessageLoopFor (5);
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
    editor->switchToPattern (1, false);

    std::atomic<bool> hostDone { false };
    std::thread host ([&]
    {
        juce::AudioBuffer<float> audio (2, 512);

        for (int i = 0; i < 300; ++i)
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

        hostDone = true;
    });

    std::array<bool, 3> seenPlaying {};
    bool seenFedRow = false;

    while (! hostDone)
    {
        velto::test::runMessageLoopFor (1);
        editor->timerCallback();

        for (size_t i = 0; i < 3 && i < editor->getPlayingNotes().size(); ++i)
            seenPlaying[i] = seenPlaying[i] || editor->getPlayingNotes()[i] >= 0;

        for (const auto& row : editor->getPianoDisplay().getRows())
            seenFedRow = seenFedRow || row.kind == PianoRow::fed;
    }

    host.join();
    velto::test::runMessageLoopFor (5);
    editor->timerCallback();

    EXPECT_TRUE (seenPlaying[0]);
    EXPECT_TRUE (seenPlaying[1]);
    EXPECT_TRUE (seenPlaying[2]) << "the fed block answers the notes of the block that feeds it";
    EXPECT_TRUE (seenFedRow);

    editor.reset();
    processor.releaseResources();
}
