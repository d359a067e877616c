#include <benchmark/benchmark.h>

#include "BenchScene.h"
#include "ColdCaches.h"
#include "Processor/VeltoAudioProcessor.h"

#include <algorithm>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

// processBlock with 64 blocks that all play the same music on one grid: 16-step patterns of
// 4-hit ratchets on 3-note stacks at 200 BPM, 48 kHz, 64-sample blocks. Every step of every
// block strikes in the same audio block, each block on its own channel and keys, so a few
// blocks in a hundred carry some hundreds of events and the rest a handful. With `cold` the
// caches are filled with other memory before every block; with `paced` the blocks run as a
// host's audio thread runs them: at real-time priority where the system grants it, each at
// its real-time moment, asleep in between. Reported: the time per event the host receives
// over all blocks ("us_per_event"), and over the blocks that carry at least 200 events
// ("burst_us_per_event"), the events of such a block, the median and 99.9th percentile
// block as shares of the block's real-time budget, and the mean of the worst 1 % of blocks
// in microseconds; the "cpu_" figures from the thread's own CPU time, which a busy machine's
// other processes do not inflate.

namespace
{
    using namespace benchscene;

    constexpr int numBlocks = 64;
    constexpr int burstEvents = 200;

    struct BlockFigures
    {
        double usPerEvent = 0.0, burstUsPerEvent = 0.0, medianPercent = 0.0, p999Percent = 0.0, worstPercentUs = 0.0;
    };

    /** The figures of blocks that took `seconds` and carried `events`. */
    BlockFigures figuresOf (const std::vector<double>& seconds, const std::vector<int>& events)
    {
        double total = 0.0, burstTotal = 0.0;
        long totalEvents = 0, burstEventCount = 0;

        for (size_t i = 0; i < seconds.size(); ++i)
        {
            total += seconds[i];
            totalEvents += events[i];

            if (events[i] >= burstEvents)
            {
                burstTotal += seconds[i];
                burstEventCount += events[i];
            }
        }

        auto sorted = seconds;
        std::sort (sorted.begin(), sorted.end());
        const auto budget = blockSize / sampleRate;
        const auto worstCount = std::max<size_t> (1, sorted.size() / 100);
        double worst = 0.0;

        for (size_t i = sorted.size() - worstCount; i < sorted.size(); ++i)
            worst += sorted[i];

        BlockFigures figures;
        figures.usPerEvent = totalEvents > 0 ? 1.0e6 * total / (double) totalEvents : 0.0;
        figures.burstUsPerEvent = burstEventCount > 0 ? 1.0e6 * burstTotal / (double) burstEventCount : 0.0;
        figures.medianPercent = 100.0 * sorted[sorted.size() / 2] / budget;
        figures.p999Percent = 100.0 * sorted[(size_t) ((double) sorted.size() * 0.999)] / budget;
        figures.worstPercentUs = 1.0e6 * worst / (double) worstCount;
        return figures;
    }

    void sixtyFourBlocksStrikingTogether (benchmark::State& state)
    {
        VeltoAudioProcessor processor;

        while (processor.getNumBlocks() < numBlocks)
            processor.addBlock (21, 108);

        SteadyHost host;
        processor.setPlayHead (&host);
        processor.prepareToPlay (sampleRate, blockSize);

        for (int i = 0; i < numBlocks; ++i)
        {
            auto& engine = *processor.getBlock (i)->primaryEngine;
            engine.setNoteValue (5);
            // Each block on a channel of its own among 16 and keys of its own there, so that
            // the host receives every note of every block.
            engine.setCompiledSteps (strikePattern (36 + 12 * (i / 16), 5, 1 + i % 16), false);
            engine.start();
        }

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);

        const auto numAudioBlocks = (int) state.range (0);
        const auto coldCaches = state.range (1) != 0;
        const auto paced = state.range (2) != 0;
        bool realTime = false;
        ColdCaches fillCaches (coldCaches ? (std::size_t) 16 << 20 : 0);
        std::vector<double> seconds;
        std::vector<double> cpuSeconds;
        std::vector<int> events;
        seconds.reserve ((size_t) numAudioBlocks);
        cpuSeconds.reserve ((size_t) numAudioBlocks);
        events.reserve ((size_t) numAudioBlocks);

        // The blocks run on a thread of their own, as a host's audio thread runs them.
        const auto runBlocks = [&] {
            if (paced)
            {
                sched_param param {};
                param.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
                realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
            }

            const auto budget = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                std::chrono::duration<double> (blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();

            for (int b = 0; b < numAudioBlocks; ++b)
            {
                if (paced)
                {
                    next += budget;
                    std::this_thread::sleep_until (next);
                }

                fillCaches();
                midi.clear();
                const auto cpuStart = threadCpuSeconds();
                const auto start = std::chrono::steady_clock::now();
                processor.processBlock (audio, midi);
                const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                cpuSeconds.push_back (threadCpuSeconds() - cpuStart);
                host.samples += blockSize;

                seconds.push_back (took);
                events.push_back (midi.getNumEvents());
            }
        };

        for (auto _ : state)
        {
            std::thread audioThread (runBlocks);
            audioThread.join();
        }

        long bursts = 0, burstEventCount = 0;

        for (const auto n : events)
        {
            bursts += n >= burstEvents ? 1 : 0;
            burstEventCount += n >= burstEvents ? n : 0;
        }

        if (paced)
            state.counters["audio_thread_realtime"] = realTime ? 1.0 : 0.0;

        state.counters["most_events"] = (double) *std::max_element (events.begin(), events.end());
        state.counters["events_per_burst"] = bursts > 0 ? (double) burstEventCount / (double) bursts : 0.0;

        const auto wall = figuresOf (seconds, events);
        state.counters["us_per_event"] = wall.usPerEvent;
        state.counters["burst_us_per_event"] = wall.burstUsPerEvent;
        state.counters["median_percent"] = wall.medianPercent;
        state.counters["p999_percent"] = wall.p999Percent;
        state.counters["worst_1pct_us"] = wall.worstPercentUs;

        // The thread's own CPU time only: what a busy machine's other processes took does not count.
        const auto cpu = figuresOf (cpuSeconds, events);
        state.counters["cpu_us_per_event"] = cpu.usPerEvent;
        state.counters["cpu_burst_us_per_event"] = cpu.burstUsPerEvent;
        state.counters["cpu_p999_percent"] = cpu.p999Percent;
        state.counters["cpu_worst_1pct_us"] = cpu.worstPercentUs;
    }
}

// 15,000 blocks: 20 s of audio; with cold caches, or paced, 3,000 (4 s).
BENCHMARK (sixtyFourBlocksStrikingTogether)
    ->ArgNames ({ "blocks", "cold", "paced" })
    ->Args ({ 15000, 0, 0 })
    ->Args ({ 3000, 1, 0 })
    ->Args ({ 3000, 0, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
