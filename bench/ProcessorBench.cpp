#include <benchmark/benchmark.h>

#include "Processor/VeltoAudioProcessor.h"

#include <chrono>


// processBlock's cost per audio block, reported beside the block's real-time
// budget: "budget_percent" is the mean time per block as a share of the time
// the block lasts at 48 kHz.

namespace
{
    void processBlockCost (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        constexpr double sampleRate = 48000.0;

        VeltoAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer input, midi;
        input.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        input.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), blockSize / 2);
        input.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);
        midi.ensureSize (4096);

        double processingSeconds = 0.0;

        for (auto _ : state)
        {
            midi.clear();
            midi.addEvents (input, 0, -1, 0);

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (audio, midi);
            processingSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (midi.getNumEvents());

            // Serve the queued requests outside the timing, as the message thread would.
            state.PauseTiming();
            processor.handleUpdateNowIfNeeded();
            state.ResumeTiming();
        }

        const auto budgetSeconds = blockSize / sampleRate;
        state.counters["budget_percent"] = 100.0 * processingSeconds / ((double) state.iterations() * budgetSeconds);
    }
}

BENCHMARK (processBlockCost)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
