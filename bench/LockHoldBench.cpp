#include <benchmark/benchmark.h>

#include "support/FakePlayHead.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"

#include "State/StateTestData.h"
#include "State/TemporaryHome.h"

#include <algorithm>
#include <pthread.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// How long the message thread's and the host thread's work keeps the audio
// thread out of the processor's lock, with 64 blocks holding notes (64-sample
// blocks at 48 kHz, 200 BPM): a values-changed update, a 64-block host state
// restored, a 64-block preset apply and a 64-block host state saved, and a host
// note-on that the message thread routes to every block, and the editor opened
// and closed.
//
// Argument 0 plays 64 blocks of the Init pattern, argument 1 64 blocks with
// rich step lists, every other one in bank mode.
//
// A probe thread stands in for the audio thread: at a real-time priority, it
// takes the lock as processBlock does (blocking), lets it go at once and tries
// again after a sleep of a microsecond, timing every take. A take that had to wait met a hold of
// another thread; as the probe is back so soon, each wait spans about one whole
// hold (the lock hands itself to a waiter, so back-to-back holds are met one by
// one), plus the thread wake-ups that a waiting audio thread pays as well.
//   max_wait_us     the longest wait over all iterations
//   median_wait_us  the median of the waits
//   p99_wait_us     the wait that 99 % of the waits stay under
//   waits_per_op    takes per operation that had to wait (over 1 us)
//   real_time_probe 1 when the probe got its real-time priority

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int numBlocks = 64;
    constexpr double bpm = 200.0;

    /** Takes a lock over and over from a thread of its own and records how long each take waited. */
    class LockWaitProbe
    {
    public:
        explicit LockWaitProbe (juce::CriticalSection& lockToWatch) : watched (lockToWatch)
        {
            waits.reserve (1 << 20);
        }

        void start()
        {
            running.store (true);
            armed.store (false);
            worker = std::thread ([this] { probe(); });

            while (! armed.load())
                std::this_thread::yield();
        }

        void stop()
        {
            running.store (false);
            worker.join();
        }

        std::vector<double> waits;   // seconds

    private:
        void probe()
        {
            using Clock = std::chrono::steady_clock;
            constexpr auto pause = std::chrono::microseconds (1);
            constexpr double blocked = 1.0e-6;

            // Like a host's audio thread, the probe runs at a real-time priority where the
            // system allows it: the lock then lends that priority to the thread that holds it,
            // and the figures do not depend on what else the machine runs.
            sched_param param {};
            param.sched_priority = 80;
            realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
            armed.store (true);

            while (running.load (std::memory_order_relaxed))
            {
                const auto before = Clock::now();
                watched.enter();
                const auto after = Clock::now();
                watched.exit();

                const auto wait = std::chrono::duration<double> (after - before).count();

                if (wait > blocked)
                    waits.push_back (wait);

                std::this_thread::sleep_for (pause);
            }
        }

    public:
        bool realTime = false;

    private:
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
            head.bpm = bpm;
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
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::MidiBuffer midi;
    };

    /** Runs `operation` once per iteration under the probe; `prepare` runs before each, unprobed. */
    template <typename Prepare, typename Operation>
    void measureHolds (benchmark::State& state, Scene& scene, Prepare&& prepare, Operation&& operation)
    {
        LockWaitProbe probe (scene.processor.getLock());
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

        auto& waits = probe.waits;
        const auto iterations = (double) state.iterations();

        if (! waits.empty())
        {
            std::sort (waits.begin(), waits.end());
            state.counters["max_wait_us"] = waits.back() * 1.0e6;
            state.counters["median_wait_us"] = waits[waits.size() / 2] * 1.0e6;
            state.counters["p99_wait_us"] = waits[waits.size() * 99 / 100] * 1.0e6;
        }

        state.counters["waits_per_op"] = (double) waits.size() / iterations;
        state.counters["playing_engines"] = (double) playingBefore / iterations;
        state.counters["real_time_probe"] = probe.realTime ? 1.0 : 0.0;
    }

    void valuesChangedUpdateHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);

        measureHolds (
            state, scene,
            [&] { scene.play(); scene.processor.notifyValuesChanged(); },
            [&] { scene.processor.handleUpdateNowIfNeeded(); });
    }

    void hostStateRestoreHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);
        juce::MemoryBlock bytes;
        scene.processor.getStateInformation (bytes);

        measureHolds (
            state, scene,
            [&] { scene.holdNotes(); },
            [&] { scene.processor.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
    }

    void presetApplyHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);
        auto snapshot = makePresetSnapshot();
        scene.processor.capturePresetSnapshot (*snapshot);

        measureHolds (
            state, scene,
            [&] { scene.holdNotes(); },
            [&] { scene.processor.applyPresetSnapshot (*snapshot); });
    }
}

namespace
{
    /** A note-on from the host reaching every block: the message thread builds what the note
        triggers before it takes the lock, and routes the note to one block at a time. */
    void noteInputDrainHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);
        int note = 0;

        measureHolds (
            state, scene,
            [&] {
            scene.play();
            scene.processor.queueNoteInput (true, 48 + (note++ % 24), 100, 1);
            },
            [&] { scene.processor.handleUpdateNowIfNeeded(); });
    }

    void hostStateSaveHolds (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);
        juce::MemoryBlock bytes;

        measureHolds (
            state, scene,
            [&] { scene.play(); },
            [&] { scene.processor.getStateInformation (bytes); });
    }
}

namespace
{
    /** The editor opened on the 64 playing blocks, painted once and closed again. */
    void editorOpenCloseHolds (benchmark::State& state)
    {
        TemporaryHome home;
        Scene scene (state.range (0) != 0);

        measureHolds (
            state, scene,
            [&] { scene.play(); },
            [&] {
            std::unique_ptr<juce::AudioProcessorEditor> editor (scene.processor.createEditor());
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            });
    }
}

BENCHMARK (editorOpenCloseHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (valuesChangedUpdateHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (hostStateRestoreHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (40);
BENCHMARK (presetApplyHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (40);
BENCHMARK (hostStateSaveHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (40);
BENCHMARK (noteInputDrainHolds)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (100);
