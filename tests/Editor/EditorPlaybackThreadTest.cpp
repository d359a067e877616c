#include <gtest/gtest.h>

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Panels/Displays/KbDisplayPiano.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"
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
