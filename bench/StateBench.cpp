#include <benchmark/benchmark.h>

#include "State/StateStreams.h"

#include "../tests/State/StateTestData.h"

// The host state of a 64-block preset, written (snapshot to tree to stream) and
// read back (stream to tree to snapshot). The goal is under 20 ms each way.
// state.range (0) is the number of steps in each of a bank's six step lists;
// the first step of each list carries its four alternate snapshots.

namespace
{
    constexpr int numBlocks = 64;

    void writeHostState (benchmark::State& state)
    {
        const auto snapshot = StateTestData::makeSnapshot (numBlocks, (int) state.range (0));
        juce::MemoryBlock bytes;

        for (auto _ : state)
        {
            valueTreeToBinary (writePresetTree (*snapshot), bytes);
            benchmark::DoNotOptimize (bytes.getData());
        }

        state.counters["bytes"] = (double) bytes.getSize();
    }

    void readHostState (benchmark::State& state)
    {
        const auto snapshot = StateTestData::makeSnapshot (numBlocks, (int) state.range (0));
        juce::MemoryBlock bytes;
        valueTreeToBinary (writePresetTree (*snapshot), bytes);
        auto read = makePresetSnapshot();

        for (auto _ : state)
        {
            const bool ok = readPresetTree (valueTreeFromBinary (bytes.getData(), (int) bytes.getSize()), *read);
            benchmark::DoNotOptimize (ok);
        }
    }
}

BENCHMARK (writeHostState)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (readHostState)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
