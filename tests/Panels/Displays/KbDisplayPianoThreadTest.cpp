#include <gtest/gtest.h>

#include "Panels/Displays/KbDisplayPiano.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <thread>

// Playing steps may reach the piano display from any thread; off the message
// thread they are handed over and take effect there, the newest of each lane.
TEST (KbDisplayPianoThreads, PlayingStepsFromOtherThreadsArriveOnTheMessageThread)
{
    KbDisplayPiano piano;
    piano.setSize (520, 60);
    piano.setPolyphonicMode (true);

    constexpr int rounds = 2000;
    std::atomic<bool> done { false };

    std::thread primary ([&] {
        for (int i = 0; i < rounds; ++i)
            piano.playbackStepChanged (40 + i % 40, i);
    });

    std::thread banks ([&] {
        for (int i = 0; i < rounds; ++i)
            piano.setPlayingStep (i % 4, 60 + i % 4, i);

        done = true;
    });

    // The message thread keeps painting and changing the display meanwhile.
    juce::Image image (juce::Image::ARGB, 520, 60, true);

    while (! done)
    {
        velto::test::runMessageLoopFor (2);
        juce::Graphics g (image);
        piano.paintEntireComponent (g, true);
        piano.noteOn (30);
        piano.noteOff (30);
    }

    primary.join();
    banks.join();
    velto::test::drainMessageQueue();

    // Each bank's last step is there.
    const auto& lanes = piano.getLaneSteps();
    ASSERT_EQ (lanes.size(), 4u);

    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ (lanes[(size_t) lane].note, 60 + lane);
        EXPECT_EQ (lanes[(size_t) lane].step, rounds - 4 + lane);
    }

    // A step sent on the message thread takes effect at once.
    piano.playbackStepChanged (70, 5);
    EXPECT_EQ (piano.getCurrentNote(), 70);
    EXPECT_EQ (piano.getCurrentStep(), 5);
}
