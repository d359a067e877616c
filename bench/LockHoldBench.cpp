#include <benchmark/benchmark.h>

#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"

#include "../tests/State/StateTestData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// How long the message thread's and the host thread's work keeps the audio
// thread out of the processor's lock, with 64 blocks holding notes (64-sample
// blocks at 48 kHz, 200 BPM): a values-changed update, a 64-block host state
// and a 64-block preset apply.
//
// Argument 0 plays 64 blocks of the Init pattern, argument 1 64 blocks with
// rich step lists, every other one in bank mode.
//
// A probe thread stands in for the audio thread: it polls the lock with
// tryEnter and times every stretch in which the lock could not be had. Each
// stretch is one hold as the audio thread would meet it (two holds with no gap
// the probe could see count as one); a stretch in which the probe itself was
// descheduled counts only up to its last failed poll.
//   max_hold_us     the longest hold over all iterations
//   median_hold_us  the median hold
//   p99_hold_us     the hold that 99 % of the holds stay under
//   holds_per_op    holds per operation

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int numBlocks = 64;
    constexpr double bpm = 200.0;

    class PlayingHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            return info;
        }

        double ppq = 0.0;
    };

    /** Polls a lock from a thread of its own and records how long each failed stretch lasted. */
    class LockHoldProbe
    {
    public:
        explicit LockHoldProbe (juce::CriticalSection& lockToWatch) : watched (lockToWatch)
        {
            holds.reserve (1 << 20);
        }

        void start()
        {
            running.store (true);
            armed.store (false);
            worker = std::thread ([this] { poll(); });

            while (! armed.load())
                std::this_thread::yield();
        }

        void stop()
        {
            running.store (false);
            worker.join();
        }

        std::vector<double> holds;   // seconds

    private:
        void poll()
        {
            using Clock = std::chrono::steady_clock;

            // A stretch runs from the first failed poll to the first successful one. When the
            // probe itself was descheduled inside a stretch, the lock may have been free for
            // part of that gap: the stretch then ends at the last failed poll instead.
            constexpr auto probeGap = std::chrono::microseconds (20);
            bool blocked = false, gapInStretch = false;
            Clock::time_point blockedSince, lastFailure, previousPoll = Clock::now();
            armed.store (true);

            while (running.load (std::memory_order_relaxed))
            {
                const auto acquired = watched.tryEnter();

                if (acquired)
                    watched.exit();

                const auto now = Clock::now();
                const auto gap = now - previousPoll > probeGap;
                previousPoll = now;

                if (acquired)
                {
                    if (blocked)
                    {
                        const auto end = (gap || gapInStretch) ? lastFailure : now;
                        holds.push_back (std::chrono::duration<double> (end - blockedSince).count());
                        blocked = false;
                    }
                }
                else
                {
                    if (! blocked)
                    {
                        blocked = true;
                        gapInStretch = false;
                        blockedSince = now;
                    }
                    else
                    {
                        gapInStretch = gapInStretch || gap;
                    }

                    lastFailure = now;
                }
            }

            if (blocked)
                holds.push_back (std::chrono::duration<double> (lastFailure - blockedSince).count());
        }

        juce::CriticalSection& watched;
        std::atomic<bool> running { false }, armed { false };
        std::thread worker;
    };

    /** 64 blocks over the whole keyboard, every other one in bank mode, with rich step lists. */
    std::unique_ptr<PresetSnapshot> makeScene()
    {
        auto snapshot = StateTestData::makeSnapshot (numBlocks, 2);

        for (int i = 0; i < numBlocks; ++i)
        {
            auto& block = snapshot->blocks[(size_t) i];
            block.patternType = patternTypeOrdinary;
            block.active = true;
            block.noteMin = 21;
            block.noteMax = 108;
            block.internalMidiSourceBlock = -1;
            block.stepFx.midiInChannel = 0;
            block.stepFx.midiInputHandling = i % 2;

            for (int bank = 0; bank < 4; ++bank)
            {
                auto& b = block.stepFx.banks[(size_t) bank];
                b.separateMidiInput = false;
                b.midiInOverrideChannel = 0;
                b.internalMidiSourceBlock = -1;
                b.patternBankActive = bank != 1;
            }
        }

        snapshot->regionMap.clear();
        return snapshot;
    }

    struct Scene
    {
        explicit Scene (bool richBlocks)
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (sampleRate, blockSize);

            if (richBlocks)
                processor.applyPresetSnapshot (*makeScene());

            while (processor.getNumBlocks() < numBlocks)
                processor.addBlock (21, 108);

            midi.ensureSize (1 << 20);
            holdNotes();
        }

        /** A chord held in every block, played for a few audio blocks. */
        void holdNotes()
        {
            for (const auto note : { 48, 55, 60, 64 })
                processor.receiveNoteOn (note, 100, 1);

            for (int i = 0; i < 16; ++i)
                play();
        }

        void play()
        {
            midi.clear();
            processor.processBlock (audio, midi);
            head.ppq += blockSize * bpm / 60.0 / sampleRate;
            processor.handleUpdateNowIfNeeded();
        }

        int playingEngines()
        {
            int playing = 0;

            for (int i = 0; i < processor.getNumBlocks(); ++i)
                processor.getBlock (i)->forEachEngine ([&] (PlaybackEngine& engine) { playing += engine.isPlaying() ? 1 : 0; });

            return playing;
        }

        VeltoAudioProcessor processor;
        PlayingHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::MidiBuffer midi;
    };

    /** Runs `operation` once per iteration under the probe; `prepare` runs before each, unprobed. */
    template <typename Prepare, typename Operation>
    void measureHolds (benchmark::State& state, Scene& scene, Prepare&& prepare, Operation&& operation)
    {
        LockHoldProbe probe (scene.processor.getLock());
        int playingBefore = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            prepare();
            playingBefore += scene.playingEngines();
            probe.start();
            state.ResumeTiming();

            operation();

            state.PauseTiming();
            probe.stop();
            state.ResumeTiming();
        }

        auto& holds = probe.holds;
        const auto iterations = (double) state.iterations();

        if (! holds.empty())
        {
            std::sort (holds.begin(), holds.end());
            state.counters["max_hold_us"] = holds.back() * 1.0e6;
            state.counters["median_hold_us"] = holds[holds.size() / 2] * 1.0e6;
            state.counters["p99_hold_us"] = holds[holds.size() * 99 / 100] * 1.0e6;
        }

        state.counters["holds_per_op"] = (double) holds.size() / iterations;
        state.counters["playing_engines"] = (double) playingBefore / iterations;
    }

    void valuesChangedUpdateHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);

        measureHolds (state, scene,
                      [&] { scene.play(); scene.processor.notifyValuesChanged(); },
                      [&] { scene.processor.handleUpdateNowIfNeeded(); });
    }

    void hostStateRestoreHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);
        juce::MemoryBlock bytes;
        scene.processor.getStateInformation (bytes);

        measureHolds (state, scene,
                      [&] { scene.holdNotes(); },
                      [&] { scene.processor.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
    }

    void presetApplyHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);
        auto snapshot = makePresetSnapshot();
        scene.processor.capturePresetSnapshot (*snapshot);

        measureHolds (state, scene,
                      [&] { scene.holdNotes(); },
                      [&] { scene.processor.applyPresetSnapshot (*snapshot); });
    }
}

BENCHMARK (valuesChangedUpdateHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (hostStateRestoreHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (40);
BENCHMARK (presetApplyHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (40);
