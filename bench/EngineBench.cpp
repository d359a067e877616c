/*
 * Measures three pieces of engine work in isolation, each on an engine set up once before its
 * loop. The modulator and voice runs take their load from the benchmark argument, so their cost
 * can be compared across sizes, while the chance run uses one fixed step.
 */
#include <benchmark/benchmark.h>

#include "Engine/PlaybackEngine.h"

#include <memory>

// The engine's own work for every note it plays on the audio thread: the step's
// chances and the step modulators (all 72 rows in use is the worst case), and a
// standalone engine's sine voices for one block.

namespace
{
    void stepModulatorsPerNote (benchmark::State& state)
    {
        auto engine = std::make_unique<PlaybackEngine>();
        PatternEventCadenceSnapshot rows;
        const auto activeRows = (int) state.range (0);

        // The varied fields cycle by 2, 4 and 3, so the mix repeats after 12 rows: row 5 becomes {
        // 11, 2, 2, 20, 6, 10, 100 }. The argument must not exceed the size of rows.entries.
        for (int i = 0; i < activeRows; ++i)
            rows.entries[(size_t) i] = { i % 2 == 0 ? 3 : 11, 2, 1 + i % 4, 20, 4 + i % 3, 10, 100 };

        engine->setStepModulators (rows);

        for (auto _ : state)
            benchmark::DoNotOptimize (engine->evaluateStepModulators (100, 0.5f, true));
    }

    void stepChances (benchmark::State& state)
    {
        auto engine = std::make_unique<PlaybackEngine>();
        CompiledStep step;
        step.hasChanceValues = true;
        step.velocityMode = 2;
        // Each probability in this step is 0.5, away from the certain ends 0 and 1.
        step.probVelocity = 0.5f;
        step.gateMode = 1;
        step.probGate = 0.5f;
        step.ratchetCountMode = 1;
        step.probRatchet = 0.5f;
        step.chanceStackBankCount = 4;
        step.chanceStackBanks = { { 0, 1, 2, 3 } };
        step.chanceProbStackBanks = { { 0.5f, 0.5f, 0.5f, 0.5f } };

        for (auto _ : state)
            benchmark::DoNotOptimize (engine->rollStepChances (step));
    }

    void sineVoicesPerBlock (benchmark::State& state)
    {
        auto engine = std::make_unique<PlaybackEngine>();
        engine->setSampleRate (48000.0);

        // Distinct notes without a note-off: argument 64 gives 36 to 99, and more than 92 would
        // pass MIDI's top note 127.
        for (int i = 0; i < (int) state.range (0); ++i)
            engine->getSineSynth()->noteOn (36 + i, 100);

        juce::AudioBuffer<float> audio (2, 512);

        for (auto _ : state)
        {
            // 512 samples at 48 kHz last about 10.7 ms, the time to hold the result against.
            engine->getSineSynth()->renderNextBlock (audio, 0, 512);
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }
    }
}

BENCHMARK (stepModulatorsPerNote)->Arg (0)->Arg (8)->Arg (72);
BENCHMARK (stepChances);
BENCHMARK (sineVoicesPerBlock)->Arg (1)->Arg (16)->Arg (64);
