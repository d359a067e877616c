/*
 * Times the plug-in editor's creation with one paint into an image, its destruction, and its timer
 * callback called by hand. Each benchmark fills one processor through loadSixtyFourBlocks and
 * keeps it for the whole run. The open and close runs make a new editor per iteration and pause
 * the clock around the half they do not measure, while the timer run keeps one editor.
 */
#include <benchmark/benchmark.h>

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/TemporaryHome.h"

#include <memory>

// The editor as a user meets it: opened on a preset of 64 blocks, until its
// first paint is done, then closed; and its 1 ms timer ticking while nothing
// plays and nothing moves.

namespace
{
    void loadSixtyFourBlocks (VeltoAudioProcessor& processor)
    {
        auto snapshot = makePresetSnapshot();
        processor.capturePresetSnapshot (*snapshot);
        // A copy, because assign must not be given a reference into the vector it overwrites.
        // front() needs the capture to have left at least one block.
        const auto first = snapshot->blocks.front();
        snapshot->blocks.assign (64, first);

        for (size_t i = 0; i < snapshot->blocks.size(); ++i)
        {
            // Clears the id that the 64 copies took over from the first block.
            snapshot->blocks[i].blockId = 0;
            snapshot->blocks[i].userComment = "block " + juce::String ((int) i) + " #bench";
        }

        processor.applyPresetSnapshot (*snapshot);
    }

    void editorOpenToFirstPaint (benchmark::State& state)
    {
        TemporaryHome home;
        VeltoAudioProcessor processor;
        loadSixtyFourBlocks (processor);

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            {
                // The inner scope ends the graphics context before the pixel is read.
                juce::Graphics g (image);
                editor->paintEntireComponent (g, true);
            }
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));

            state.PauseTiming();
            editor.reset();
            state.ResumeTiming();
        }

        state.counters["blocks"] = processor.getNumBlocks();
    }

    void editorClose (benchmark::State& state)
    {
        TemporaryHome home;
        VeltoAudioProcessor processor;
        loadSixtyFourBlocks (processor);

        for (auto _ : state)
        {
            state.PauseTiming();
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            state.ResumeTiming();
            editor.reset();
        }
    }

    void editorIdleTimerTick (benchmark::State& state)
    {
        TemporaryHome home;
        VeltoAudioProcessor processor;
        loadSixtyFourBlocks (processor);
        // The cast is unchecked: createEditor has to return this very type, whose timerCallback
        // the loop calls without waiting for the timer.
        std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));

        for (auto _ : state)
            editor->timerCallback();
    }
}

BENCHMARK (editorOpenToFirstPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (editorClose)->Unit (benchmark::kMillisecond);
BENCHMARK (editorIdleTimerTick)->Unit (benchmark::kMicrosecond);
