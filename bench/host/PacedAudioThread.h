#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchPlayHead.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>

/** Plays `plugin` for `numAudioBlocks` blocks of `blockSize` samples on a thread of its own, as a
    host's audio thread does: at real-time priority where the system grants it, paced to real time,
    while the calling thread serves the message loop as a host's event loop does: it sleeps in
    the loop's poll until a message, a timer's message or a window event comes, so that what
    the message thread costs is the plug-in's work and not a loop of the benchmark's own. Before each block `fill (block, midi)` puts the
    host's events in; after it `played (block, midi, seconds)` sees what came out and how long the
    block took. `samples` (the play head's position) moves on by each block. Returns whether the
    thread ran at real-time priority. `messageLoopWakes`, when given, counts the times the
    message loop woke to serve something. */
template <typename Fill, typename Played>
bool playPaced (juce::AudioProcessor& plugin, int numAudioBlocks, double rate, int blockSize,
                std::atomic<juce::int64>& samples, Fill&& fill, Played&& played, int* messageLoopWakes = nullptr)
{
    std::atomic<bool> audioDone { false };
    bool realTime = false;

    std::thread audioThread ([&] {
        sched_param param {};
        param.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
        realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        const auto budget = std::chrono::duration<double> (blockSize / rate);
        auto next = std::chrono::steady_clock::now();

        for (int b = 0; b < numAudioBlocks; ++b)
        {
            midi.clear();
            fill (b, midi);
            audio.clear();
            const auto start = std::chrono::steady_clock::now();
            plugin.processBlock (audio, midi);
            const auto end = std::chrono::steady_clock::now();
            samples += blockSize;
            played (b, midi, std::chrono::duration<double> (end - start).count());

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (budget);
            std::this_thread::sleep_until (next);
        }

        audioDone = true;
        // Wakes the message loop, which may be asleep in its poll, to see that the blocks are done.
        juce::MessageManager::callAsync ([] {});
    });

    while (! audioDone.load())
    {
        juce::dispatchNextMessageOnSystemQueue (false);

        if (messageLoopWakes != nullptr)
            ++*messageLoopWakes;
    }

    audioThread.join();
    return realTime;
}
