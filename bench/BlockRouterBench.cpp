/*
 * Measures how long the processor takes for one audio block while 64 of its blocks are present and
 * one note is held. Each iteration times processBlock with its own clock, counts the note-ons that
 * came out, then clears the MIDI and moves the play head on by one block. The collected times give
 * the median share of real time, and the note-on rate shows how much the processor actually
 * played.
 */
#include <benchmark/benchmark.h>

#include "Processor/VeltoAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <vector>

// processBlock with 64 blocks playing a held note on the host's timeline.
// "median_budget_percent" is the median time per audio block as a share of
// the time the block lasts at 48 kHz.

namespace
{
    class PlayingHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setPpqPosition (ppq);
            return info;
        }

        double ppq = 0.0;
    };

    void sixtyFourPlayingBlocks (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        constexpr double sampleRate = 48000.0;

        VeltoAudioProcessor processor;
        PlayingHead head;
        processor.setPlayHead (&head);
        processor.prepareToPlay (sampleRate, blockSize);

        while (processor.getNumBlocks() < 64)
            processor.addBlock (21, 108);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        // Reserving the space up front keeps the buffer from growing inside the timed call.
        midi.ensureSize (1 << 20);
        // This goes in with the first block only, and no note-off follows, so the key stays held
        // for the whole run.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        // At 120 BPM a 64-sample block is 64 * 2 / 48000, about 0.00267 beats.
        const auto beatsPerBlock = blockSize * 120.0 / 60.0 / sampleRate;
        std::vector<double> seconds;
        seconds.reserve (1 << 16);
        double noteOns = 0.0;

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (audio, midi);
            seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize (midi.getNumEvents());

            // The buffer now holds the processor's output. Counting comes after the time was
            // stored, so it does not affect the median.
            for (const auto m : midi)
                noteOns += m.getMessage().isNoteOn() ? 1.0 : 0.0;

            // The message thread serves the queued requests between blocks, outside the timing.
            state.PauseTiming();
            midi.clear();
            head.ppq += beatsPerBlock;
            processor.handleUpdateNowIfNeeded();
            state.ResumeTiming();
        }

        // Only the middle element needs its sorted place; for an even count it is the upper of the
        // two middle times.
        std::nth_element (seconds.begin(), seconds.begin() + (long) seconds.size() / 2, seconds.end());
        const auto median = seconds[seconds.size() / 2];
        // A 64-sample block lasts about 1.333 ms, so a median of 0.1333 ms reports 10 percent.
        state.counters["median_budget_percent"] = 100.0 * median / (blockSize / sampleRate);
        // The rate is per second of audio played, not of running time: 750 blocks of 64 samples
        // make one second.
        state.counters["note_ons_per_second"] = benchmark::Counter (noteOns * sampleRate / ((double) seconds.size() * blockSize));
    }
}

BENCHMARK (sixtyFourPlayingBlocks)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
