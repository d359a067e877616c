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

// The host state of 64 rich blocks (the heavy preset's first block, a 16-step pattern of
// 3-note stacks and 4-hit ratchets, 64 times), saved and restored over the same blocks, as
// the host benchmark measures it through the bundle, here without the host around it.
#include "support/PluginState.h"

namespace
{
    juce::MemoryBlock richBlocksState()
    {
        juce::FileInputStream in (juce::File (VELTO_HOST_FIXTURES).getChildFile ("heavy-madrigal.xml.gz"));
        juce::GZIPDecompressorInputStream unzipped (&in, false, juce::GZIPDecompressorInputStream::gzipFormat);
        const auto xml = juce::parseXML (unzipped.readEntireStreamAsString());
        auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
        tree.removeChild (tree.getChildWithName ("Madrigals"), nullptr);

        // The first block alone, on channel 1 as it is, copied 64 times.
        for (int k = tree.getNumChildren(); --k >= 0;)
            if (tree.getChild (k).hasType ("Block") && tree.getChild (k) != velto::test::findNode (tree, "Block"))
                tree.removeChild (k, nullptr);

        velto::test::copyFirstBlock (tree, numBlocks);
        juce::MemoryBlock bytes;
        valueTreeToBinary (tree, bytes);
        return bytes;
    }

    void processorGetRichState (benchmark::State& state)
    {
        VeltoAudioProcessor processor;
        processor.prepareToPlay (48000.0, 64);
        auto bytes = richBlocksState();
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

        for (auto _ : state)
        {
            processor.getStateInformation (bytes);
            benchmark::DoNotOptimize (bytes.getData());
        }

        state.counters["bytes"] = (double) bytes.getSize();
    }

    void processorSetRichState (benchmark::State& state)
    {
        VeltoAudioProcessor processor;
        processor.prepareToPlay (48000.0, 64);
        const auto fixture = richBlocksState();
        processor.setStateInformation (fixture.getData(), (int) fixture.getSize());

        // The bytes a host hands back are those the plug-in saved, whose values keep their
        // types, not the fixture's, whose values come from XML as text.
        juce::MemoryBlock bytes;
        processor.getStateInformation (bytes);

        for (auto _ : state)
            processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }
}

BENCHMARK (processorGetRichState)->Unit (benchmark::kMillisecond);
BENCHMARK (processorSetRichState)->Unit (benchmark::kMillisecond);
