#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "State/TemporaryHome.h"
#include "AudioLockFigures.h"
#include "HostedBundles.h"
#include "PacedAudioThread.h"
#include "host/HostPresets.h"
#include "support/MessageLoop.h"
#include "support/PluginState.h"
#include "support/WindowManagerAtoms.h"

#include <algorithm>
#include <string>
#include <vector>

// The tail of the audio thread's block cost, as a host's audio callback meets it: the built
// bundle in JUCE's VST3 hosting, 64-sample blocks at 48 kHz and 200 BPM, paced to real time on
// an audio thread at real-time priority, the host's main thread serving the message loop. In
// the same periods, taking turns with it, a bundle whose block returns at once (EmptyBlock, with
// Velto's buses; VELTO_TAIL_FLOOR_BUNDLE names another): what it costs is the host's, JUCE's
// VST3 client's and the machine's part, so that the ratio of the two says what the machine
// cannot. Pin the program to one core (taskset -c N) to measure as the figures were taken.
// Reported for each, as shares of the block's budget: the wall time and the audio thread's CPU
// time of a block at the median, the 99.9th percentile and the worst, and how many blocks took
// more than 150 us of CPU time; for Velto, what it measured of its audio thread's waits for its
// audio lock: the longest and how many took longer than 200 us. A block of the floor that takes
// 50 us of CPU or 100 us of wall time (its median is a few us) marks the machine's
// stall: Velto's blocks over 150 us in or beside such a period are counted apart, and the
// p99.9 of its wall time is given again over the periods where the floor stayed quick. Velto's
// wall time is given by load as well: at the median and the 90th percentile of its busiest
// blocks (where every engine starts a step), and at the p99.9 of the blocks that carry no event.
// - 1 and 64 blocks holding notes: the heavy preset's first block (a 16-step pattern of 3-note
//   stacks and 4-hit ratchets) once or copied 64 times, every copy answering on a channel of
//   its own in turn (1 to 16), so that the host gets every note unmerged; key 36 held;
// - the 64 the same with the editor open (on a display: run under xvfb-run);
// - idle: the 64 loaded, the transport stopped, no note.
// VELTO_TAIL_SECONDS sets the length of each run (2 s by default, for the brief run of the
// benchmarks; the figures worth reporting want 20, and --benchmark_repetitions=3).

namespace
{
    constexpr double rate = velto::bench::hostRate;
    constexpr int blockSize = velto::bench::hostBlockSize;
    constexpr double overBudgetCpuSeconds = 150.0e-6;

    int runSeconds()
    {
        return juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("VELTO_TAIL_SECONDS", "2").getIntValue());
    }

    juce::String floorBundle()
    {
        return juce::SystemStats::getEnvironmentVariable ("VELTO_TAIL_FLOOR_BUNDLE", VELTO_EMPTY_VST3_BUNDLE);
    }

    /** The heavy preset's first block `count` times, all on key 36, answering on 1 to 16 in turn. */
    juce::ValueTree blocksOverSpreadChannels (int count)
    {
        auto state = velto::test::presets::heavy();

        for (int k = 7; k >= 1; --k)
            state.removeChild (velto::test::presets::blockAt (state, k), nullptr);

        velto::test::copyFirstBlock (state, count);

        for (int k = 0; k < count; ++k)
            velto::test::presets::setBlockOutput (velto::test::presets::blockAt (state, k), 1 + k % 16);

        return state;
    }

    /** The value at `share` (0..1) of ascending `sorted`, which is not empty. */
    double atShare (const std::vector<double>& sorted, double share)
    {
        return sorted[juce::jmin (sorted.size() - 1, (size_t) ((double) sorted.size() * share))];
    }

    /** One plug-in's blocks in a run: wall and CPU seconds of each, and the events it sent. */
    struct BlockCosts
    {
        std::vector<double> wall, cpu;
        std::vector<int> events;

        void report (benchmark::State& state, const std::string& prefix) const
        {
            const auto budget = blockSize / rate;
            auto sortedWall = wall, sortedCpu = cpu;
            std::sort (sortedWall.begin(), sortedWall.end());
            std::sort (sortedCpu.begin(), sortedCpu.end());

            if (sortedWall.empty())
                return;

            state.counters[prefix + "wall_median_percent"] = 100.0 * atShare (sortedWall, 0.5) / budget;
            state.counters[prefix + "wall_p999_percent"] = 100.0 * atShare (sortedWall, 0.999) / budget;
            state.counters[prefix + "wall_worst_percent"] = 100.0 * sortedWall.back() / budget;
            state.counters[prefix + "cpu_median_percent"] = 100.0 * atShare (sortedCpu, 0.5) / budget;
            state.counters[prefix + "cpu_p999_percent"] = 100.0 * atShare (sortedCpu, 0.999) / budget;
            state.counters[prefix + "cpu_worst_us"] = 1.0e6 * sortedCpu.back();
            state.counters[prefix + "cpu_over_150us"] = (double) std::count_if (cpu.begin(), cpu.end(), [] (double c) { return c > overBudgetCpuSeconds; });
        }

        double p999Wall() const
        {
            auto sorted = wall;
            std::sort (sorted.begin(), sorted.end());
            return sorted.empty() ? 0.0 : atShare (sorted, 0.999);
        }

        /** For the floor bundle: whether its block at `index` or a neighbour took far longer than
            it takes. Its block returns at once, so the time went to the machine (a core taken
            away, an interrupt), not to a plug-in. */
        bool slowAround (size_t index) const
        {
            constexpr double floorSlowCpu = 50.0e-6, floorSlowWall = 100.0e-6;

            for (auto i = index == 0 ? 0 : index - 1; i <= index + 1 && i < cpu.size(); ++i)
                if (cpu[i] > floorSlowCpu || wall[i] > floorSlowWall)
                    return true;

            return false;
        }
    };

    /** Velto's wall time by what its blocks carry: the blocks that carry the most events (at
        least nine tenths of the most of any block: with notes held, the blocks where every engine
        starts a step), at their median and 90th percentile, and the 99.9th percentile of the
        blocks that carry none, which is the machine's part seen in Velto's own process. */
    void reportByLoad (benchmark::State& state, const BlockCosts& velto)
    {
        const auto budget = blockSize / rate;
        const auto most = velto.events.empty() ? 0 : *std::max_element (velto.events.begin(), velto.events.end());
        std::vector<double> busiest, eventless;

        for (size_t i = 0; i < velto.wall.size() && i < velto.events.size(); ++i)
        {
            if (velto.events[i] == 0)
                eventless.push_back (velto.wall[i]);
            else if (velto.events[i] * 10 >= most * 9)
                busiest.push_back (velto.wall[i]);
        }

        std::sort (busiest.begin(), busiest.end());
        std::sort (eventless.begin(), eventless.end());

        if (! busiest.empty())
        {
            state.counters["busiest_blocks"] = (double) busiest.size();
            state.counters["busiest_events"] = (double) most;
            state.counters["busiest_wall_median_percent"] = 100.0 * atShare (busiest, 0.5) / budget;
            state.counters["busiest_wall_p90_percent"] = 100.0 * atShare (busiest, 0.9) / budget;
        }

        if (! eventless.empty())
            state.counters["eventless_wall_p999_percent"] = 100.0 * atShare (eventless, 0.999) / budget;
    }

    /** Velto's blocks over 150 us of CPU time in periods where the floor bundle was slow too,
        and the p99.9 of its blocks' wall time over the periods where the floor was not. */
    void reportMachineStalls (benchmark::State& state, const BlockCosts& velto, const BlockCosts& floor)
    {
        const auto budget = blockSize / rate;
        std::vector<double> wallWhileFloorQuiet;
        int overWithFloorSlow = 0;

        for (size_t i = 0; i < velto.cpu.size() && i < floor.cpu.size(); ++i)
        {
            const auto floorSlow = floor.slowAround (i);
            overWithFloorSlow += (floorSlow && velto.cpu[i] > overBudgetCpuSeconds) ? 1 : 0;

            if (! floorSlow)
                wallWhileFloorQuiet.push_back (velto.wall[i]);
        }

        state.counters["cpu_over_150us_floor_slow_too"] = overWithFloorSlow;

        if (wallWhileFloorQuiet.empty())
            return;

        std::sort (wallWhileFloorQuiet.begin(), wallWhileFloorQuiet.end());
        state.counters["wall_p999_floor_quiet_percent"] = 100.0 * atShare (wallWhileFloorQuiet, 0.999) / budget;
    }

    void runTail (benchmark::State& state, int numBlocks, bool editorOpen, bool playing)
    {
        // The window-manager atoms exist before any JUCE in the process looks them up.
        velto::test::WindowManagerAtoms atoms;
        TemporaryHome home;
        PacedPlayHead head;
        head.playing = playing;

        auto velto = velto::bench::loadWith (blocksOverSpreadChannels (numBlocks), head, state);
        auto floor = velto != nullptr ? velto::bench::loadBundle (floorBundle(), head, state) : nullptr;

        if (velto == nullptr || floor == nullptr)
            return;

        std::unique_ptr<juce::AudioProcessorEditor> editor;

        if (editorOpen)
        {
            editor = velto::bench::openEditor (*velto, atoms, state);

            if (editor == nullptr)
                return;
        }

        const auto bundle = velto::bench::benchBundle();
        const auto numAudioBlocks = (int) (runSeconds() * rate / blockSize);
        constexpr int firstCounted = 20;
        std::vector<BlockCosts> costs (2);

        for (auto& c : costs)
        {
            c.wall.reserve ((size_t) numAudioBlocks);
            c.cpu.reserve ((size_t) numAudioBlocks);
            c.events.reserve ((size_t) numAudioBlocks);
        }

        juce::int64 notesOut = 0;
        double cpuBefore = 0.0;
        takeAudioLockWaits (bundle);   // what the set-up waited does not count
        bool realTime = false;

        for (auto _ : state)
        {
            realTime = playPacedTogether (
                { velto.get(), floor.get() }, numAudioBlocks, rate, blockSize, head.samples,
                [&] (int b, juce::MidiBuffer& midi) {
                if (b == 10 && playing)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 5);

                cpuBefore = threadCpuSeconds();
                },
                [&] (size_t p, int b, const juce::MidiBuffer& midi, double took) {
                const auto cpu = threadCpuSeconds() - cpuBefore;

                if (b < firstCounted)
                    return;

                costs[p].wall.push_back (took);
                costs[p].cpu.push_back (cpu);
                costs[p].events.push_back (midi.getNumEvents());

                if (p == 0)
                    for (const auto m : midi)
                        notesOut += m.getMessage().isNoteOn() ? 1 : 0;
            });
        }

        const auto lockWaits = takeAudioLockWaits (bundle);
        editor.reset();
        velto->releaseResources();
        floor->releaseResources();

        costs[0].report (state, "");
        costs[1].report (state, "floor_");

        if (costs[1].p999Wall() > 0.0)
            state.counters["wall_p999_to_floor"] = costs[0].p999Wall() / costs[1].p999Wall();

        reportMachineStalls (state, costs[0], costs[1]);
        reportByLoad (state, costs[0]);

        if (lockWaits.has_value())
        {
            state.counters["longest_lock_wait_us"] = (double) (*lockWaits)[2] * 1.0e-3;
            state.counters["lock_waits_over_200us"] = (double) (*lockWaits)[3];
        }

        state.counters["audio_thread_realtime"] = realTime ? 1.0 : 0.0;
        state.counters["note_ons"] = (double) notesOut;

        if (playing && notesOut == 0)
            state.SkipWithError ("the blocks played nothing");
    }

    void tailOfOneBlockHoldingNotes (benchmark::State& state) { runTail (state, 1, false, true); }
    void tailOfSixtyFourBlocksHoldingNotes (benchmark::State& state) { runTail (state, 64, false, true); }
    void tailOfSixtyFourBlocksHoldingNotesWithTheEditorOpen (benchmark::State& state) { runTail (state, 64, true, true); }
    void tailOfSixtyFourBlocksIdle (benchmark::State& state) { runTail (state, 64, false, false); }
}

BENCHMARK (tailOfOneBlockHoldingNotes)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (tailOfSixtyFourBlocksHoldingNotes)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (tailOfSixtyFourBlocksHoldingNotesWithTheEditorOpen)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (tailOfSixtyFourBlocksIdle)->Iterations (1)->Unit (benchmark::kMillisecond);
