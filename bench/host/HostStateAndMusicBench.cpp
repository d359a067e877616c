#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "State/TemporaryHome.h"
#include "host/HostPresets.h"
#include "HostedBundles.h"
#include "PacedAudioThread.h"
#include "support/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

// The built plug-in in a host, measured as a host sees it:
// - the host state of 64 rich blocks (each a 16-step pattern of 3-note stacks and 4-hit
//   ratchets), saved (getStateInformation) and restored over the same blocks
//   (setStateInformation) on the host's main thread, through JUCE's VST3 hosting, which
//   wraps the plug-in's bytes as a host does (in XML, as base64): the time of each, at the
//   median and the worst; and the same without that wrapping (raw_: the VST3 preset stream
//   of the plug-in's bytes, as a host that keeps them as they come);
// - the same music as a reference sequencer plays: 4 blocks, each a 16-step pattern of 3-note
//   stacks and 4-hit ratchets, a held key for each, 48 kHz, 200 BPM, in host blocks of 64, 256
//   and 1024 samples (the argument; the side-by-side run below plays 64), the
//   host's audio thread calling processBlock at the pace of real time (at real-time priority
//   where the system grants it) while the main thread serves the message loop: the audio
//   thread's time per event the plug-in sends, and the block cost at the 99.9th percentile
//   and the worst, as shares of the block's budget;
// - the same music on this build and on another bundle (VELTO_BENCH_OTHER_BUNDLE: a previous
//   build, or another sequencer with its own state of the same music; by default this build
//   again) in one run, their blocks side by side, for a comparison that the machine's swings
//   from run to run do not spoil.
// Beside them, for the same music: the CPU time and the number of times run of the threads
// besides the host's main and audio threads (the plug-in's message, timer and request threads),
// which share the cores with the audio thread.
// VELTO_SAME_MUSIC_SECONDS sets the length of the paced run (1 s by default, for the brief
// run of the benchmarks; the figures worth reporting want 20).

namespace
{
    constexpr double rate = 48000.0;

    using velto::bench::benchBundle;
    using velto::bench::loadBundle;
    using velto::bench::loadWith;

    /** The heavy preset's first `count` blocks, each on a key of its own from 36 up, with
        nothing else: no madrigal, every block a pattern answering on channel 1. */
    juce::ValueTree heavyBlocks (int count)
    {
        auto pluginState = velto::test::presets::heavy();

        for (int k = 7; k >= count; --k)
            pluginState.removeChild (velto::test::presets::blockAt (pluginState, k), nullptr);

        return pluginState;
    }

    /** Each thread of this process by id: the nanoseconds it has run and how many times it was
        put on a core (the kernel's schedstat). */
    std::map<int, std::pair<double, double>> threadRunTimes()
    {
        std::map<int, std::pair<double, double>> times;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " \n", "");

            if (fields.size() >= 3)
                times[task.getFileName().getIntValue()] = { fields[0].getDoubleValue(), fields[2].getDoubleValue() };
        }

        return times;
    }

    double millisecondsOf (std::chrono::steady_clock::duration d)
    {
        return std::chrono::duration<double, std::milli> (d).count();
    }

    void reportTimes (benchmark::State& state, const char* name, std::vector<double> times)
    {
        std::sort (times.begin(), times.end());
        state.counters[juce::String (name).toStdString() + "_median_ms"] = times[times.size() / 2];
        state.counters[juce::String (name).toStdString() + "_worst_ms"] = times.back();
    }

    /** Calls `use` with the hosted instance's VST3 side, while it is valid. */
    template <typename Use>
    void withVst3Client (juce::AudioPluginInstance& plugin, Use&& use)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            explicit Visitor (Use& u) : useClient (u) {}
            void visitVST3Client (const VST3Client& client) override { useClient (client); }
            Use& useClient;
        };

        Visitor visitor { use };
        plugin.getExtensions (visitor);
    }

    void hostStateOfSixtyFourRichBlocks (benchmark::State& state)
    {
        TemporaryHome home;
        PacedPlayHead head;
        auto pluginState = heavyBlocks (1);
        velto::test::copyFirstBlock (pluginState, 64);
        auto plugin = loadWith (pluginState, head, state);

        if (plugin == nullptr)
            return;

        std::vector<double> gets, sets, rawGets, rawSets;
        juce::MemoryBlock saved, raw;

        for (auto _ : state)
        {
            const auto beforeGet = std::chrono::steady_clock::now();
            plugin->getStateInformation (saved);
            const auto afterGet = std::chrono::steady_clock::now();
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
            const auto afterSet = std::chrono::steady_clock::now();

            gets.push_back (millisecondsOf (afterGet - beforeGet));
            sets.push_back (millisecondsOf (afterSet - afterGet));

            // The same as a host that keeps the plug-in's bytes as they come (a VST3 preset
            // stream, without JUCE's hosting's XML and base64 around them).
            withVst3Client (*plugin, [&] (const juce::ExtensionsVisitor::VST3Client& client) {
                const auto beforeRawGet = std::chrono::steady_clock::now();
                raw = client.getPreset();
                const auto afterRawGet = std::chrono::steady_clock::now();
                client.setPreset (raw);
                const auto afterRawSet = std::chrono::steady_clock::now();
                rawGets.push_back (millisecondsOf (afterRawGet - beforeRawGet));
                rawSets.push_back (millisecondsOf (afterRawSet - afterRawGet));
            });

            // What the restore left for the message thread is served before the next round,
            // as a host's event loop would, outside the times.
            state.PauseTiming();
            velto::test::runMessageLoopFor (50);
            state.ResumeTiming();
        }

        plugin->releaseResources();
        reportTimes (state, "get", gets);
        reportTimes (state, "set", sets);
        state.counters["host_state_bytes"] = (double) saved.getSize();

        if (! rawGets.empty())
        {
            reportTimes (state, "raw_get", rawGets);
            reportTimes (state, "raw_set", rawSets);
            state.counters["raw_bytes"] = (double) raw.getSize();
        }
    }

    /** What one plug-in did in a paced run of the same music: each counted block's cost in
        seconds and the events it sent. */
    struct PlayedMusic
    {
        std::vector<double> costs;
        juce::int64 events = 0;

        double microsecondsPerEvent() const
        {
            double total = 0.0;

            for (auto c : costs)
                total += c;

            return events > 0 ? 1.0e6 * total / (double) events : 0.0;
        }
    };

    /** Plays the same music on `plugins` in one paced run, one after another in each period
        (see `playPacedTogether`): 4 blocks, each a 16-step pattern of 3-note stacks and 4-hit
        ratchets, a held key for each, for VELTO_SAME_MUSIC_SECONDS. Reports the CPU time of the
        other threads beside the host's main and audio threads; returns what each plug-in did. */
    std::vector<PlayedMusic> playSameMusic (const std::vector<juce::AudioProcessor*>& plugins, PacedPlayHead& head,
                                            int numBlocks, int blockSize, benchmark::State& state)
    {
        const auto seconds = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("VELTO_SAME_MUSIC_SECONDS", "1").getIntValue());
        const auto numAudioBlocks = (int) (seconds * rate / blockSize);
        constexpr int firstCounted = 20;
        std::vector<PlayedMusic> played (plugins.size());

        for (auto& p : played)
            p.costs.reserve ((size_t) numAudioBlocks);

        bool realTime = false;
        const auto runTimesBefore = threadRunTimes();
        const auto wallBefore = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            realTime = playPacedTogether (
                plugins, numAudioBlocks, rate, blockSize, head.samples,
                [&] (int b, juce::MidiBuffer& midi) {
                // One held key for each block, struck together (keys 36 and up).
                if (b == 10)
                    for (int k = 0; k < numBlocks; ++k)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + k, (juce::uint8) 100), 5);
                },
                [&] (size_t p, int b, const juce::MidiBuffer& midi, double took) {
                if (b >= firstCounted)
                {
                    played[p].costs.push_back (took);
                    played[p].events += midi.getNumEvents();
                }
            });
        }

        const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
        const auto runTimesAfter = threadRunTimes();

        for (auto* plugin : plugins)
            plugin->releaseResources();

        state.counters["audio_thread_realtime"] = realTime ? 1.0 : 0.0;

        // Every thread there before the run but the host's main thread (the audio thread came
        // with the run): the plug-ins' message, timer and request threads, and the host's timer
        // thread (which has little to do here).
        double othersNs = 0.0, othersRuns = 0.0;

        for (const auto& [id, before] : runTimesBefore)
        {
            const auto after = runTimesAfter.find (id);

            if (id == (int) getpid() || after == runTimesAfter.end())
                continue;

            othersNs += after->second.first - before.first;
            othersRuns += after->second.second - before.second;
        }

        state.counters["other_threads_cpu_percent"] = 100.0 * othersNs * 1.0e-9 / wallSeconds;
        state.counters["other_threads_runs_per_second"] = othersRuns / wallSeconds;
        return played;
    }

    /** The figures of one plug-in's run in blocks of `blockSize` samples under names that begin
        with `prefix`; false, with the run marked as failed, when it played nothing. */
    bool reportMusic (benchmark::State& state, const std::string& prefix, PlayedMusic played, int blockSize)
    {
        if (played.costs.empty() || played.events == 0)
        {
            state.SkipWithError ("the blocks played nothing");
            return false;
        }

        auto& costs = played.costs;
        const auto budget = blockSize / rate;
        std::sort (costs.begin(), costs.end());
        state.counters[prefix + "events"] = (double) played.events;
        state.counters[prefix + "us_per_event"] = played.microsecondsPerEvent();
        state.counters[prefix + "events_per_second"] = (double) played.events / ((double) costs.size() * budget);
        state.counters[prefix + "median_percent"] = 100.0 * costs[costs.size() / 2] / budget;
        state.counters[prefix + "p999_percent"] = 100.0 * costs[(size_t) ((double) costs.size() * 0.999)] / budget;
        state.counters[prefix + "worst_percent"] = 100.0 * costs.back() / budget;
        return true;
    }

    /** The other bundle of a side-by-side run (VELTO_BENCH_OTHER_BUNDLE, by default the measured
        one itself), playing the same music: another build of Velto is given the same state as
        the measured one; any other sequencer, the host state in VELTO_BENCH_OTHER_STATE (what
        JUCE's hosting saved of it playing the same music, held keys 36 to 39 on channel 1).
        Null, with the reason in `state`'s error, when it cannot be loaded. */
    std::unique_ptr<juce::AudioPluginInstance> loadOther (juce::AudioPlayHead& head, int numBlocks, int blockSize, benchmark::State& state)
    {
        const auto bundle = juce::SystemStats::getEnvironmentVariable ("VELTO_BENCH_OTHER_BUNDLE", benchBundle());
        const auto savedState = juce::SystemStats::getEnvironmentVariable ("VELTO_BENCH_OTHER_STATE", {});

        if (savedState.isEmpty())
            return loadWith (heavyBlocks (numBlocks), head, state, bundle, blockSize);

        juce::MemoryBlock saved;

        if (! juce::File (savedState).loadFileAsData (saved) || saved.isEmpty())
        {
            state.SkipWithError ("the other bundle's state cannot be read (VELTO_BENCH_OTHER_STATE)");
            return {};
        }

        auto other = loadBundle (bundle, head, state, blockSize);

        if (other != nullptr)
        {
            other->setStateInformation (saved.getData(), (int) saved.getSize());
            velto::test::runMessageLoopFor (200);
        }

        return other;
    }

    /** The same music on the measured bundle in host blocks of `blockSize` samples, alone or
        `besideAnother` bundle (`loadOther`) in the same run, their blocks side by side in each
        period. */
    void sameMusic (benchmark::State& state, int blockSize, bool besideAnother)
    {
        TemporaryHome home;
        PacedPlayHead head;
        constexpr int numBlocks = 4;
        auto plugin = loadWith (heavyBlocks (numBlocks), head, state, benchBundle(), blockSize);
        auto other = plugin != nullptr && besideAnother ? loadOther (head, numBlocks, blockSize, state) : nullptr;

        if (plugin == nullptr || (besideAnother && other == nullptr))
            return;

        std::vector<juce::AudioProcessor*> plugins { plugin.get() };

        if (other != nullptr)
            plugins.push_back (other.get());

        const auto played = playSameMusic (plugins, head, numBlocks, blockSize, state);

        if (reportMusic (state, "", played[0], blockSize) && other != nullptr && reportMusic (state, "other_", played[1], blockSize))
            state.counters["other_to_this"] = played[1].microsecondsPerEvent() / played[0].microsecondsPerEvent();
    }

    void sameMusicFourBlocksOfStacksAndRatchets (benchmark::State& state)
    {
        sameMusic (state, (int) state.range (0), false);
    }

    /** The same music beside another bundle in one run: both meet the machine in the same
        state, which on a machine whose speed swings from run to run is the only fair
        comparison. The other's figures are named `other_`; `other_to_this` is the ratio of its
        cost per event to the measured one's. */
    void sameMusicBesideAnotherBundle (benchmark::State& state)
    {
        sameMusic (state, 64, true);
    }
}

// Five rounds, so that the median is a round's own figure: of two, it was the slower one,
// most often the first, whose buffers on both sides are memory touched for the first time.
BENCHMARK (hostStateOfSixtyFourRichBlocks)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (sameMusicFourBlocksOfStacksAndRatchets)->ArgName ("block")->Arg (64)->Arg (256)->Arg (1024)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (sameMusicBesideAnotherBundle)->Iterations (1)->Unit (benchmark::kMillisecond);
