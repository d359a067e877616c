#include <benchmark/benchmark.h>

#include "BenchScene.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

// The host-driven block scheduler's cost per audio block: one engine, and 320
// engines (64 blocks of five engines each), all playing 16-step patterns of
// 4-hit ratchets on 3-note stacks at 200 BPM, 48 kHz, in 64-sample blocks.
// Reported as shares of the block's real-time budget (64 / 48000 s): the
// median and the 99.9th percentile of the single blocks' times. Measured is
// the engines' own work; merging their buffers is the processor's.
//
// All engines step on the same grid line, so about one block in 56 carries the
// steps of every engine at once: the 99th and 99.9th percentiles are those
// blocks. Wall-clock times also count the moments in which the benchmark's
// thread was not running at all (other processes on a busy machine, unlike an
// audio thread); the "cpu_" figures count only the thread's own CPU time.

namespace
{
    using namespace benchscene;

    void scheduleBlocks (benchmark::State& state)
    {
        const auto numEngines = (int) state.range (0);
        SteadyHost host;
        std::vector<std::unique_ptr<PlaybackEngine>> engines;

        for (int i = 0; i < numEngines; ++i)
        {
            auto engine = std::make_unique<PlaybackEngine>();
            engine->setHostDriven (true);
            engine->setSampleRate (sampleRate);
            engine->setNoteValue (5);
            engine->setPlayHead (&host);
            engine->setCompiledSteps (strikePattern (36 + i % 48, 12), false);
            engine->start();
            engines.push_back (std::move (engine));
        }

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer engineMidi;
        engineMidi.ensureSize (1 << 16);
        int eventsWritten = 0;

        std::vector<double> blockSeconds, blockCpuSeconds;
        blockSeconds.reserve ((size_t) state.max_iterations);
        blockCpuSeconds.reserve ((size_t) state.max_iterations);
        juce::int64 samplePosition = 0;

        for (auto _ : state)
        {
            host.samples = samplePosition;

            const auto cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();

            for (auto& engine : engines)
            {
                engineMidi.clear();
                engine->processBlockEvents (audio, blockSize, &engineMidi);
                eventsWritten += engineMidi.getNumEvents();
            }

            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            blockCpuSeconds.push_back (threadCpuSeconds() - cpuStart);
            state.SetIterationTime (seconds);
            blockSeconds.push_back (seconds);
            benchmark::DoNotOptimize (eventsWritten);
            samplePosition += blockSize;
        }

        const auto budget = blockSize / sampleRate;
        state.counters["median_budget_percent"] = 100.0 * percentile (blockSeconds, 0.5) / budget;
        state.counters["p999_budget_percent"] = 100.0 * percentile (blockSeconds, 0.999) / budget;
        state.counters["p99_budget_percent"] = 100.0 * percentile (blockSeconds, 0.99) / budget;
        state.counters["cpu_median_budget_percent"] = 100.0 * percentile (blockCpuSeconds, 0.5) / budget;
        state.counters["cpu_p999_budget_percent"] = 100.0 * percentile (blockCpuSeconds, 0.999) / budget;
    }
}

// 30000 blocks: 40 s of audio, about 530 steps of every engine.
BENCHMARK (scheduleBlocks)->Arg (1)->Arg (320)->Iterations (30000)->UseManualTime()->Unit (benchmark::kMicrosecond);
