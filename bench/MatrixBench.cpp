#include <benchmark/benchmark.h>

#include "support/FakePlayHead.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"

#include <algorithm>
#include <pthread.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// What one burst of value changes (a controller arriving) costs the message thread with the
// modulation matrices busy: 64 playing blocks with 8 pattern rows each (stepping rows on
// engine values and on the range, controller rows on gate and stack arp) and 64 global rows.
//
// Argument 0: global row k follows controller 1 + k into block k alone, so a controller
//   reaches one block and one build is what the burst owes.
// Argument 1: the same, but every global row reaches all blocks: a burst rebuilds all 64.
//
//   mean (real time)   message-thread time of serving one burst (the audio block that carried
//                      the controller is not counted; the steps it played are served too)
//   builds_per_burst   patterns built per burst
//   max_wait_us, p99_wait_us   waits of a probe thread that takes the processor's lock as the
//                      audio thread does, while the bursts are served
//
// The goal is one burst under 2 ms with 64 blocks.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 64;

    class LockWaitProbe
    {
    public:
        explicit LockWaitProbe (juce::CriticalSection& lockToWatch) : watched (lockToWatch) { waits.reserve (1 << 20); }

        void start()
        {
            if (worker.joinable())
                worker.join();

            running.store (true);
            armed.store (false);
            worker = std::thread ([this] {
                sched_param param {};
                param.sched_priority = 80;
                realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
                armed.store (true);

                while (running.load (std::memory_order_relaxed))
                {
                    const auto before = std::chrono::steady_clock::now();
                    watched.enter();
                    const auto after = std::chrono::steady_clock::now();
                    watched.exit();

                    const auto wait = std::chrono::duration<double> (after - before).count();

                    if (wait > 1.0e-6)
                        waits.push_back (wait);

                    std::this_thread::sleep_for (std::chrono::microseconds (1));
                }
            });

            while (! armed.load())
                std::this_thread::yield();
        }

        void stop()
        {
            running.store (false);
            worker.join();
        }

        ~LockWaitProbe()
        {
            if (worker.joinable())
                worker.join();
        }

        std::vector<double> waits;
        bool realTime = false;

    private:
        juce::CriticalSection& watched;
        std::atomic<bool> running { false }, armed { false };
        std::thread worker;
    };

    MatrixRow row (int source, int detail, int amount, int destination, int lo, int hi)
    {
        MatrixRow r;
        r.sourceId = source;
        r.sourceDetailId = detail;
        r.sourceDetail2Id = 2;
        r.amount = amount;
        r.destinationId = destination;
        r.rangeMin = lo;
        r.rangeMax = hi;
        return r;
    }

    struct Scene
    {
        explicit Scene (bool everyRowReachesEveryBlock)
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.getModulation().seedMatrixRandom (1);

            while (processor.getNumBlocks() < numBlocks)
                processor.addBlock (21, 108);

            using namespace MatrixDestination;

            for (int i = 0; i < numBlocks; ++i)
            {
                auto& block = *processor.getBlock (i);
                block.stepFx.banks[0].PatternEntries.assign (16, IntervalEntry());
                block.seqSettings.clkBanks[0].clockResolutionValue = 6;
                block.initialiseSequenceLayers();

                auto& rows = block.stepFx.patternMatrix;
                rows[0] = row (MatrixSource::roundRobin, MatrixSource::cadenceStepQty, 1, ratchetCount, 1, 4);
                rows[1] = row (MatrixSource::random, MatrixSource::cadenceStepQty, 0, velocity, 40, 120);
                rows[2] = row (MatrixSource::pendulum, MatrixSource::cadenceRotation, 10, range, 12, 48);
                rows[3] = row (MatrixSource::midiCc, 101, 50, gateLength, 20, 100);
                rows[4] = row (MatrixSource::midiCc, 102, 30, stackArp, -100, 100);
                rows[5] = row (MatrixSource::random, MatrixSource::cadenceTrig, 0, gateLength, 30, 90);
                rows[6] = row (MatrixSource::midiCc, 103, 100, firstPatternRowAmount + 0, 1, 100);
                rows[7] = row (MatrixSource::pendulum, MatrixSource::cadenceStepQty, 1, ratchetType, 1, 5);
            }

            std::array<MatrixRow, 64> global;

            for (int k = 0; k < 64; ++k)
            {
                global[(size_t) k] = row (MatrixSource::midiCc, 2 + k, 60, k % 2 == 0 ? velocity : offset, 1, 127);

                if (! everyRowReachesEveryBlock)
                {
                    global[(size_t) k].targetTypeId = 1;
                    global[(size_t) k].targetBlockId = processor.getBlock (k)->blockId;
                }
            }

            processor.setGlobalMatrixRows (global);
            processor.refreshGlobalModulation();

            for (int i = 0; i < numBlocks; ++i)
                processor.recompileWithDefaultRequest (i, false);

            processor.getPatternBuilds()->onPatternCompiled = [this] (int, const CompiledPattern&) { ++builds; };
            processor.receiveNoteOn (60, 100, 1);
            midi.ensureSize (1 << 20);

            for (int i = 0; i < 64; ++i)
                play (-1, 0);
        }

        void play (int controller, int value)
        {
            midi.clear();

            if (controller >= 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);

            head.ppq = (double) played / (sampleRate * 60.0 / head.bpm);
            processor.processBlock (audio, midi);
            played += blockSize;
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::MidiBuffer midi;
        juce::int64 played = 0;
        int builds = 0;
    };

    void controllerBurst (benchmark::State& state)
    {
        Scene scene (state.range (0) != 0);
        LockWaitProbe probe (scene.processor.getLock());
        int value = 0, controller = 0;
        long long builds = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            scene.processor.handleUpdateNowIfNeeded();
            controller = (controller + 1) % 64;
            scene.play (1 + controller, (value += 37) % 128);
            scene.builds = 0;
            probe.start();
            state.ResumeTiming();

            scene.processor.handleUpdateNowIfNeeded();

            state.PauseTiming();
            probe.stop();
            builds += scene.builds;
            state.ResumeTiming();
        }

        auto& waits = probe.waits;

        if (! waits.empty())
        {
            std::sort (waits.begin(), waits.end());
            state.counters["max_wait_us"] = waits.back() * 1.0e6;
            state.counters["p99_wait_us"] = waits[waits.size() * 99 / 100] * 1.0e6;
        }

        state.counters["builds_per_burst"] = (double) builds / (double) state.iterations();
        state.counters["real_time_probe"] = probe.realTime ? 1.0 : 0.0;
    }
}

BENCHMARK (controllerBurst)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (200)->UseRealTime();

//==============================================================================
// What one pattern build costs with all 64 global rows in use, when a controller moved since
// the last build (as it does between the builds of a burst): 48 controller rows on velocity
// and offset and 16 rows that hold the choice a source block's note made.
//
// Argument 0: those rows alone.
// Argument 1: 16 of the controller rows aim at the amounts of other rows instead.
//
//   mean (real time)   one build of one of four blocks, installed in its engine

namespace
{
    struct BuildScene
    {
        explicit BuildScene (bool amountRows)
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.getModulation().seedMatrixRandom (1);

            while (processor.getNumBlocks() < 4)
                processor.addBlock (21, 108);

            using namespace MatrixDestination;

            for (int i = 0; i < 4; ++i)
            {
                auto& block = *processor.getBlock (i);
                block.stepFx.banks[0].PatternEntries.assign (16, IntervalEntry());
                block.initialiseSequenceLayers();
            }

            std::array<MatrixRow, 64> global;

            for (int k = 0; k < 48; ++k)
                global[(size_t) k] = row (MatrixSource::midiCc, 2 + k, 60, k % 2 == 0 ? velocity : offset, 1, 127);

            for (int k = 48; k < 64; ++k)
            {
                auto& r = global[(size_t) k];
                r = row (MatrixSource::firstPatternNote + k % 4, MatrixSource::noteDetailAny, 0, gateLength, 10, 100);
                r.eventBehaviorId = 2;
                r.eventChoiceCount = 3;
                r.eventChoices[0] = 20;
                r.eventChoices[1] = 50;
                r.eventChoices[2] = 90;
            }

            if (amountRows)
                for (int k = 0; k < 16; ++k)
                    global[(size_t) (32 + k)].destinationId = firstGlobalRowAmount + k;

            processor.setGlobalMatrixRows (global);
            processor.refreshGlobalModulation();
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
    };

    void patternBuildWith64GlobalRows (benchmark::State& state)
    {
        BuildScene scene (state.range (0) != 0);
        int build = 0;

        for (auto _ : state)
        {
            scene.processor.controllerValues[2 + build % 48].store ((float) (build % 128) / 127.0f);
            benchmark::DoNotOptimize (scene.processor.recompileWithDefaultRequest (build % 4, false));
            ++build;
        }
    }
}

BENCHMARK (patternBuildWith64GlobalRows)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
