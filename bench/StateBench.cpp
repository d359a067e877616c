#include <benchmark/benchmark.h>

#include "State/StateStreams.h"

#include "State/StateTestData.h"

// The host state of a 64-block preset, written (snapshot to tree to stream) and
// read back (stream to tree to snapshot), each with letting go of the tree (the written one builds none). The goal is under 20 ms each way.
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
            writeHostState (*snapshot, bytes);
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
            // As setStateInformation does: the tree is let go of from the leaves up.
            auto tree = valueTreeFromBinary (bytes.getData(), (int) bytes.getSize());
            const bool ok = readPresetTree (tree, *read);
            releaseTree (tree);
            benchmark::DoNotOptimize (ok);
        }
    }
}

BENCHMARK (writeHostState)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (readHostState)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// The same through the processor: capture and write (getStateInformation), and
// read and apply to 64 live blocks (setStateInformation).
#include "Processor/VeltoAudioProcessor.h"

namespace
{
    void processorGetState (benchmark::State& state)
    {
        VeltoAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::MemoryBlock bytes;
        valueTreeToBinary (writePresetTree (*StateTestData::makeSnapshot (numBlocks, (int) state.range (0))), bytes);
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

        for (auto _ : state)
        {
            processor.getStateInformation (bytes);
            benchmark::DoNotOptimize (bytes.getData());
        }
    }

    void processorSetState (benchmark::State& state)
    {
        VeltoAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::MemoryBlock bytes;
        valueTreeToBinary (writePresetTree (*StateTestData::makeSnapshot (numBlocks, (int) state.range (0))), bytes);

        // The blocks are there already, as in a host that restores a session's state again.
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

        for (auto _ : state)
            processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }
}

BENCHMARK (processorGetState)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (processorSetState)->Arg (0)->Unit (benchmark::kMillisecond);
