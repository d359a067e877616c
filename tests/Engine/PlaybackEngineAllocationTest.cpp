/*
 * Plays a deliberately crowded sequence through the engine and expects no heap allocation while it
 * runs. The first test calls the engine's step functions one by one through
 * playStepOnTheAudioThread, and the second lets processBlockEvents schedule the steps by itself.
 * Both install the sequence, the callbacks and a reserved MIDI buffer before an AllocationCounter
 * opens its scope, then read the count inside that scope. Checks on notes and steps afterwards
 * show that the code under test really ran, since an idle engine would also count zero.
 */
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "support/AllocationCounter.h"

using namespace velto::test;

namespace
{
    /** Steps with chance values, ratchets, stacks and controller lanes. */
    CompiledStepSequence busySequence()
    {
        auto sequence = makeSequence (8);
        sequence.groupSize = 4;
        sequence.directionEnabled = true;
        sequence.directionMode = 3;
        sequence.directionCount = 3;

        for (auto& step : sequence.compiledSteps)
        {
            step.hasChanceValues = true;
            step.velocityMode = 2;
            step.probVelocity = 0.5f;
            step.ratchetCountMode = 1;
            step.ratchetTimingMode = 2;
            step.chanceRatchetCount = 4;
            step.chanceRatchetTiming = 5;
            step.probRatchet = 0.7f;
            step.chanceStackBankCount = 2;
            // Two banks are in use, matching chanceStackBankCount, and they name stackBankNotes 1
            // and 2, which are filled below. The remaining places hold -1.
            step.chanceStackBanks = { { 1, 2, -1, -1 } };
            step.chanceStackBankModes = { { 2, 1, 0, 0 } };
            step.chanceProbStackBanks = { { 0.5f, 0.5f, 1.0f, 1.0f } };
            step.stackBankNotes[1].noteCount = 3;
            step.stackBankNotes[1].notes = { { 64, 67, 71 } };
            step.stackBankNotes[2].noteCount = 2;
            step.stackBankNotes[2].notes = { { 62, 65 } };
            step.ccLaneCount = 3;
            step.ccLanes[0].ccNumber = 1;
            step.ccLanes[1].ccNumber = 128;
            step.ccLanes[2].ccNumber = 74;
            step.ccLanes[2].ccShape = 2;
        }

        return sequence;
    }

    /** What the audio thread asks of the engine while it plays a step. */
    void playStepOnTheAudioThread (PlaybackEngine& engine, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        engine.applyPendingResets();
        engine.processBlockEvents (audio, audio.getNumSamples(), &midi);

        // The position may stand at or past the end of the sequence here, so the remainder brings
        // it back into range before it indexes compiledSteps.
        const auto index = PlaybackEngineProbe::position (engine).stepIndex % engine.getNumSteps();
        const auto& step = PlaybackEngineProbe::steps (engine).compiledSteps[(size_t) index];
        const auto values = engine.rollStepChances (step);
        const auto velocity = engine.getStepVelocity (values);
        const auto beats = engine.getStepDurationBeats (index, PlaybackEngineProbe::player (engine).stepCounter++);

        for (int hit = 0; hit < values.ratchetCount; ++hit)
        {
            // The last argument is true from the second hit on, which lets modulator rows that
            // move on later ratchet hits take part as well.
            const auto m = engine.evaluateStepModulators (velocity, values.gate, hit > 0);
            ActiveNoteSlot slot;
            PlaybackEngineProbe::activeNotes (engine).add (ActiveNoteSlot::sounding (step.note, engine.transposeNote (step.note), 1, 0, ActiveNoteSlot::hostMidi, true), &slot);
            engine.reportNote (true, slot, m.velocity);

            // Stack notes are recorded with source ids from 1 upward while the step note uses 0.
            // That keeps them apart when takeNote looks for the step note with source 0 below.
            for (int s = 0; s < values.stackNoteCount; ++s)
                PlaybackEngineProbe::activeNotes (engine).add (
                    ActiveNoteSlot::sounding (values.stackNotes[(size_t) s], values.stackNotes[(size_t) s], 1, s + 1, ActiveNoteSlot::hostMidi, true));

            if (PlaybackEngineProbe::activeNotes (engine).takeNote (step.note, 0, slot))
                engine.reportNote (false, slot, 0);
        }

        // The clamp matters for lane 1: its controller number 128 becomes index 127.
        for (int lane = 0; lane < step.ccLaneCount; ++lane)
            PlaybackEngineProbe::position (engine).controllerMemory()[(size_t) lane][(size_t) juce::jlimit (0, 127, (int) step.ccLanes[(size_t) lane].ccNumber)] = beats;

        engine.reportStep (values.rest ? -1 : step.note, index, -1);

        if (engine.nextStepIndex (index))
            engine.reportSilentStep (0);

        // Wraps the position once it has run past the last step, so the next call starts again at
        // step 0.
        if (PlaybackEngineProbe::position (engine).stepIndex >= engine.getNumSteps())
            PlaybackEngineProbe::position (engine).stepIndex = 0;
    }
}

TEST (PlaybackEngineAllocations, TheAudioPathNeverAllocates)
{
    auto engine = makeEngine (true);
    install (*engine, busySequence(), false);
    engine->start();

    PatternEventCadenceSnapshot rows;
    rows.entries[0] = { 3, 3, 2, 0, 4, 0, 127 };
    rows.entries[9] = { 11, 2, 1, 30, 5, 10, 100 };
    // The rows are in place before counting starts, so evaluating them is measured but installing
    // them is not.
    engine->setStepModulators (rows);

    int notes = 0, steps = 0;
    engine->onMatrixController = [] (int, int) {};
    // Counts the step note reports, which the final check needs to show that notes were played.
    // The callbacks are assigned here because storing a std::function may itself allocate.
    engine->onStepNote = [&] (bool, int, int, int) { ++notes; };
    engine->onStepPlayed = [&] { ++steps; };
    engine->onStopped = [] {};

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    // Reserves room in advance so that adding events does not grow the buffer inside the counted
    // scope. This test itself never clears the buffer between steps.
    midi.ensureSize (65536);

    // A stand-alone engine's preview voices render on the audio thread too.
    auto preview = makeEngine (false);

    for (int note = 40; note < 60; ++note)
        preview->noteOn (note, 100, 1, -1);

    // One step runs uncounted, so whatever is set up on first use is already there when counting
    // begins.
    playStepOnTheAudioThread (*engine, audio, midi);

    {
        AllocationCounter counter;

        for (int i = 0; i < 64; ++i)
        {
            engine->queueNote (true, 60 + i % 12, 100, 1, 0, true, false);   // waiting in the queue
            playStepOnTheAudioThread (*engine, audio, midi);
            preview->processBlockEvents (audio, audio.getNumSamples(), nullptr);
        }

        // A matrix-fed block is stopped from the audio thread.
        engine->resetPlayback();
        // Carries out on this thread whatever the reset left pending, still within the count.
        engine->applyPendingResets();

        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_GT (notes, 0);
    EXPECT_GT (steps, 0);
}

// The block scheduler itself, playing short steps with ratchets, chosen stacks, controller
// lanes (one gliding, one wobbling, one into the matrix) and a random step modulator, with
// notes waiting in the queue and a full stop at the end.
TEST (PlaybackEngineAllocations, TheBlockSchedulerNeverAllocates)
{
    auto engine = makeEngine (true);
    auto sequence = busySequence();

    for (auto& step : sequence.compiledSteps)
    {
        // Raises the ratchet chance from 0.7 to 1, so the four hits per step that the note count
        // below relies on do not depend on a draw.
        step.probRatchet = 1.0f;
        step.ccLanes[0].ccShape = 0;
        step.ccLanes[0].ccSlew = 60;
        // The lane's target is the step's own note number, so it moves whenever the note does and
        // gives the slew something to glide towards.
        step.ccLanes[0].ccValue = step.note;
    }

    install (*engine, sequence, false);
    engine->setNoteValue (7);
    engine->start();

    PatternEventCadenceSnapshot rows;
    rows.entries[0] = { 3, 3, 2, 0, 4, 0, 127 };
    engine->setStepModulators (rows);

    int matrixValues = 0;
    engine->onMatrixController = [&] (int, int) { ++matrixValues; };
    engine->onStepNote = [] (bool, int, int, int) {};
    engine->onNote = [] (bool, int, int) {};
    engine->onStepPlayed = [] {};
    engine->onStopped = [] {};

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (65536);
    int noteOns = 0, controllers = 0, steps = 0;

    {
        AllocationCounter counter;

        for (int block = 0; block < 400; ++block)
        {
            // Eight notes are queued over the 400 blocks, at blocks 0, 50 and so on up to 350.
            if (block % 50 == 0)
                engine->queueNote (true, 40 + block % 12, 100, 2, -1, true, false);

            // Clearing a MidiBuffer keeps its storage, so the reserved size still holds for the
            // next block.
            midi.clear();
            // The counter is compared before and after the block to detect played steps. A block
            // adds at most 1 to steps, even if several steps fall into it.
            const auto before = PlaybackEngineProbe::snapshot (*engine).snapshotCounter.load();
            engine->processBlockEvents (audio, audio.getNumSamples(), &midi);
            steps += PlaybackEngineProbe::snapshot (*engine).snapshotCounter.load() != before ? 1 : 0;

            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();
                noteOns += message.isNoteOn() ? 1 : 0;
                controllers += message.isController() ? 1 : 0;
            }
        }

        engine->resetPlayback();
        midi.clear();
        // One more block after the reset lets the engine send what the stop left waiting, and this
        // also has to happen without allocating.
        engine->processBlockEvents (audio, audio.getNumSamples(), &midi);

        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_GT (steps, 20);
    EXPECT_GT (noteOns, 4 * steps);   // four ratchet hits of the step note, plus stack notes
    EXPECT_GT (controllers, steps);
    EXPECT_GT (matrixValues, 0);
}
