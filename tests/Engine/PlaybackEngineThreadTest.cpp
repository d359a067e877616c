#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"

#include <atomic>
#include <thread>

using namespace velto::test;

// The message thread edits a host-driven engine while the audio thread plays it.
// Run under ThreadSanitizer this shows any unguarded sharing; in every build it
// checks that nothing read across the threads is ever seen half-written.
TEST (PlaybackEngineThreads, MessageAndAudioThreadShareTheEngineSafely)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (4), false);

    PatternRuntimeScalarSnapshot velocityOverrides, ratchetOverrides;

    for (auto& pair : velocityOverrides.pairs)
        pair = { 4, 10 };

    for (auto& pair : ratchetOverrides.pairs)
        pair = { 7, 3 };

    PatternEventCadenceSnapshot randomRows, steppingRows;
    randomRows.entries[0] = { 3, 2, 1, 0, 4, 0, 127 };
    steppingRows.entries[0] = { 10, 2, 2, 25, 5, 10, 100 };

    constexpr int iterations = 20000;
    std::atomic<bool> audioDone { false };
    std::atomic<int> tornOverrides { 0 }, tornSnapshots { 0 }, reorderedEvents { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 32);
        int lastSource = -1;

        for (int i = 0; i < iterations; ++i)
        {
            engine->applyPendingResets();

            EngineMidiEvent event;

            while (engine->popOutputEvent (event)) {}

            while (engine->popNoteEvent (event))
            {
                if (event.sourceId <= lastSource)
                    ++reorderedEvents;

                lastSource = event.sourceId;
            }

            StepValues values;
            engine->applyMatrixOverrides (values);

            if (! ((values.velocity == 10 && values.ratchetCount == 1) || (values.velocity == 100 && values.ratchetCount == 3)
                   || (values.velocity == 100 && values.ratchetCount == 1)))
                ++tornOverrides;

            engine->evaluateStepModulators (100, 0.5f, (i & 1) != 0);

            ActiveNoteSlot slot;
            PlaybackEngineProbe::activeNotes (*engine).add (ActiveNoteSlot::sounding (i % 128, i % 128, 1, -1, ActiveNoteSlot::hostMidi, false));
            PlaybackEngineProbe::activeNotes (*engine).takeNote ((i + 64) % 128, -1, slot);

            // A block fed through the global matrix can be stopped from the audio thread,
            // writing note-offs beside the message thread.
            if (i % 41 == 0)
                engine->resetActiveNotes();

            engine->reportStep (60 + i % 4, i % 4, -1);
            std::uint8_t command = 0;
            PlaybackEngineProbe::commands (*engine).tryPop (command);

            // The host may prepare again from its own thread while notes are being posted.
            if (i % 997 == 0)
                engine->getSineSynth()->setSampleRate (44100.0);

            buffer.clear();
            engine->getSineSynth()->renderNextBlock (buffer, 0, 32);
        }

        audioDone = true;
    });

    int lastSeen = -1;
    int sent = 0;
    const auto shortList = makeSequence (4);
    const auto longList = makeSequence (6);

    for (int i = 0; ! audioDone; ++i)
    {
        engine->queueNote ((i & 1) == 0, 60, 100, 1, sent++, false, false);

        if (i % 97 == 0)
            engine->clearNoteFifo();

        engine->setMatrixOverrides ((i & 1) == 0 ? velocityOverrides : ratchetOverrides);
        engine->setStepModulators ((i & 2) == 0 ? randomRows : steppingRows);
        PlaybackEngineProbe::commands (*engine).tryPush ((std::uint8_t) (i & 1));

        if (i % 53 == 0)
            PlaybackEngineProbe::commands (*engine).clear();

        if (i % 31 == 0)
            engine->resetActiveNotes();

        engine->getSineSynth()->noteOn (40 + i % 40, 100);
        engine->getSineSynth()->noteOff (40 + (i + 7) % 40);

        if (i % 13 == 0)
            engine->reportSilentStep (i % 4);

        if (i % 7 == 0)
            engine->setCompiledSteps ((i & 8) == 0 ? shortList : longList, true);

        int out[7] {};

        if (engine->pollSnapshot (lastSeen, out) && out[0] == PlaybackSnapshot::stepPlayed)
            if (out[1] - 60 != out[2] || out[3] != out[2])
                ++tornSnapshots;
    }

    audio.join();

    EXPECT_EQ (tornOverrides.load(), 0);
    EXPECT_EQ (tornSnapshots.load(), 0);
    EXPECT_EQ (reorderedEvents.load(), 0);

    // The scheduler's next look takes the last list staged, whenever its other looks came,
    // and each list staged after it.
    engine->applyPendingResets();
    EXPECT_EQ (engine->getNumSteps(), engine->getInstalledStepCount());

    for (const auto* list : { &longList, &shortList, &longList })
    {
        engine->setCompiledSteps (*list, true);
        engine->applyPendingResets();
        EXPECT_EQ (engine->getNumSteps(), (int) list->compiledSteps.size());
    }
}

// The editor changes the timing settings on the message thread, without the processor's
// lock, while the block scheduler plays the engine on the audio thread and sets the output
// channel of each step.
TEST (PlaybackEngineThreads, TimingSettingsChangeWhileTheSchedulerPlays)
{
    auto engine = makeEngine (true);
    engine->setSampleRate (48000.0);
    install (*engine, makeSequence (4), false);
    engine->start();

    std::atomic<bool> audioDone { false };
    std::atomic<int> notesOn { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (65536);

        for (int i = 0; i < 3000; ++i)
        {
            midi.clear();
            engine->processBlockEvents (buffer, 64, &midi);

            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    ++notesOn;
        }

        audioDone = true;
    });

    const std::uint8_t flags[32] { 1, 0, 1 };

    for (int i = 0; ! audioDone; ++i)
    {
        engine->setTempo (100 + i % 100);
        engine->setNoteValue (4 + i % 3);
        engine->setSwing (i % 3, 40 + i % 20);
        engine->setGate (0.2f + 0.1f * (float) (i % 5));
        engine->setClockMultiplier (1 + i % 4);
        engine->setClockSyncMode (0);
        engine->setTimingMode (i % 3, 1 + i % 3, 0.5, 2, 1.0);
        engine->setStepCount (1 + i % 4, flags);

        // A note played on the output channel of the step now sounding.
        if (i % 16 == 0)
            engine->noteOn (70, 90, -1, -1);
        else if (i % 16 == 8)
            engine->noteOff (70, -1, -1);
    }

    audio.join();
    EXPECT_GT (notesOn.load(), 0);
}

// The audio thread never waits for a message thread that holds the snapshot while it writes:
// it leaves its update out (the step is still reported to the router); the message thread
// itself waits for its turn.
TEST (PlaybackEngineThreads, TheAudioThreadNeverWaitsForTheSnapshot)
{
    auto engine = makeEngine (true);
    install (*engine, makeSequence (4), false);
    int played = 0;
    engine->onStepPlayed = [&] { ++played; };

    int lastSeen = -1;
    int out[7] {};
    engine->pollSnapshot (lastSeen, out);

    PlaybackEngineProbe::snapshot (*engine).writeLock.lock();   // as if the message thread were half-way through a write
    std::thread audio ([&] { engine->reportStep (61, 1, -1); });
    audio.join();
    PlaybackEngineProbe::snapshot (*engine).writeLock.unlock();

    EXPECT_EQ (played, 1);
    EXPECT_FALSE (engine->pollSnapshot (lastSeen, out));

    engine->reportStep (62, 2, -1);
    ASSERT_TRUE (engine->pollSnapshot (lastSeen, out));
    EXPECT_EQ (out[2], 2);
}
