#include <benchmark/benchmark.h>

#include "Engine/PlaybackEngine.h"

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
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr double bpm = 200.0;

    class SteadyHost : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            info.setTimeSignature (TimeSignature {});
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }

        double ppq = 0.0;
    };

    CompiledStepSequence makePattern (int firstNote)
    {
        CompiledStepSequence sequence;

        for (int i = 0; i < 16; ++i)
        {
            CompiledStep step;
            step.note = firstNote + i % 12;
            step.stackNotes = { step.note + 4, step.note + 7 };
            step.gate = 0.5f;
            step.ratchetCount = 4;
            step.ratchetTiming = 1;
            step.ratchetStackNotes = true;
            sequence.compiledSteps.push_back (step);
        }

        return sequence;
    }

    /** The calling thread's CPU time in seconds (0 where the platform has no such clock). */
    double threadCpuSeconds() noexcept
    {
#ifdef CLOCK_THREAD_CPUTIME_ID
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
#else
        return 0.0;
#endif
    }

    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;

        const auto index = (size_t) std::min ((double) values.size() - 1.0, std::ceil (fraction * (double) values.size()) - 1.0);
        std::nth_element (values.begin(), values.begin() + (long) index, values.end());
        return values[index];
    }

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
            engine->setCompiledSteps (makePattern (36 + i % 48), false);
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
            host.ppq = (double) samplePosition * bpm / 60.0 / sampleRate;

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
