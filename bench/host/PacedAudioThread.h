#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchPlayHead.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <utility>
#include <vector>

/** The CPU time the calling thread has run, in seconds. */
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** Plays `plugins` together for `numAudioBlocks` blocks of `blockSize` samples on a thread of
    its own, as a host's audio thread plays its plug-ins: at real-time priority where the system
    grants it, paced to real time, one after another in each period (the first of a period taking
    turns, so that none always meets the caches as the sleep left them), while the calling thread
    serves the message loop as a host's event loop does: it sleeps in the loop's poll until a
    message, a timer's message or a window event comes, so that what the message thread costs is
    the plug-ins' work and not a loop of the benchmark's own. Before each plug-in's block
    `fill (block, midi)` puts the host's events in; after it `played (plugin, block, midi,
    seconds)` sees what came out and how long the block took. `samples` (the play head's
    position) moves on by each period. Returns whether the thread ran at real-time priority.
    `messageLoopWakes`, when given, counts the times the message loop woke to serve something. */
template <typename Fill, typename Played>
bool playPacedTogether (const std::vector<juce::AudioProcessor*>& plugins, int numAudioBlocks, double rate, int blockSize,
                        std::atomic<juce::int64>& samples, Fill&& fill, Played&& played, int* messageLoopWakes = nullptr)
{
    std::atomic<bool> audioDone { false };
    bool realTime = false;

    std::thread audioThread ([&] {
        pthread_setname_np (pthread_self(), "paced audio");   // to be told apart in a profile
        sched_param param {};
        param.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
        realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        const auto budget = std::chrono::duration<double> (blockSize / rate);
        const auto numPlugins = plugins.size();
        auto next = std::chrono::steady_clock::now();

        for (int b = 0; b < numAudioBlocks; ++b)
        {
            for (size_t turn = 0; turn < numPlugins; ++turn)
            {
                const auto p = ((size_t) b + turn) % numPlugins;
                midi.clear();
                fill (b, midi);
                audio.clear();
                const auto start = std::chrono::steady_clock::now();
                plugins[p]->processBlock (audio, midi);
                const auto end = std::chrono::steady_clock::now();
                played (p, b, midi, std::chrono::duration<double> (end - start).count());
            }

            samples += blockSize;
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

/** `playPacedTogether` for one plug-in: `played (block, midi, seconds)`. */
template <typename Fill, typename Played>
bool playPaced (juce::AudioProcessor& plugin, int numAudioBlocks, double rate, int blockSize,
                std::atomic<juce::int64>& samples, Fill&& fill, Played&& played, int* messageLoopWakes = nullptr)
{
    return playPacedTogether ({ &plugin }, numAudioBlocks, rate, blockSize, samples, std::forward<Fill> (fill),
                              [&played] (size_t, int b, const juce::MidiBuffer& midi, double took) { played (b, midi, took); },
                              messageLoopWakes);
}
