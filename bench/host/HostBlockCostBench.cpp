#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "State/TemporaryHome.h"
#include "AudioLockFigures.h"
#include "HostedBundles.h"
#include "PacedAudioThread.h"
#include "support/MessageLoop.h"
#include "support/PluginState.h"
#include "support/WindowManagerAtoms.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

// The built plug-in in a host, as a musician's session would load it: 64 blocks that
// all hold a note, 64-sample blocks at 48 kHz and 200 BPM, the transport playing, the
// host's audio thread calling processBlock at the pace of real time while the host's
// main thread serves the message loop, the plug-in's message thread. Reported: the block
// cost at the median, the 99.9th percentile and the worst, as shares of the block's
// real-time budget (the worst in microseconds too), the message thread's CPU time as a
// share of one core and how often its loop woke to serve something, and what the plug-in
// itself measured of its audio thread's waits for its audio lock while another thread held
// it: how many blocks waited, the longest wait, and how many waits took longer than 200 us;
// and the longest holds of that lock by other threads, each with where it was taken and the
// holding thread's CPU time in it (on stderr).
// With the editor open (on a display: run under xvfb-run) the same, and the editor
// open on the same blocks with nothing playing.

namespace
{
    /** Runs the session; `editorOpen`: with the plug-in's editor on the desktop, `playing`:
        with the transport playing and a note held. */
    void runSession (benchmark::State& state, bool editorOpen, bool playing)
    {
        // The window-manager atoms exist before any JUCE in the process looks them up.
        velto::test::WindowManagerAtoms atoms;
        TemporaryHome home;
        constexpr double rate = 48000.0;
        constexpr int blockSize = 64;
        constexpr int numBlocks = 64;

        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        // VELTO_BENCH_BUNDLE names another build's bundle, to compare two builds in one session.
        const auto bundle = juce::SystemStats::getEnvironmentVariable ("VELTO_BENCH_BUNDLE", VELTO_VST3_BUNDLE);
        formats.getFormat (0)->findAllTypesForFile (found, bundle);

        if (found.size() != 1)
        {
            state.SkipWithError ("the bundle offers no plug-in");
            return;
        }

        juce::String error;
        auto plugin = formats.createPluginInstance (*found[0], rate, blockSize, error);

        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        PacedPlayHead head;
        plugin->setPlayHead (&head);
        plugin->enableAllBuses();
        plugin->setRateAndBufferSizeDetails (rate, blockSize);
        plugin->prepareToPlay (rate, blockSize);

        velto::test::editPluginState (*plugin, [] (juce::ValueTree& pluginState) { velto::test::copyFirstBlock (pluginState, numBlocks); });

        std::vector<double> costs;
        int noteOns = 0;
        const auto seconds = (int) state.range (0);
        const auto numAudioBlocks = (int) (seconds * rate / blockSize);
        costs.reserve ((size_t) numAudioBlocks);

        std::unique_ptr<juce::AudioProcessorEditor> editor;

        if (editorOpen)
        {
            editor = velto::bench::openEditor (*plugin, atoms, state);

            if (editor == nullptr)
                return;
        }

        head.playing = playing;
        double messageCpu = 0.0, wallSeconds = 0.0;
        int messageLoopWakes = 0;
        takeAudioLockWaits (bundle);   // what the setup waited and held does not count
        takeAudioLockHolds (bundle);

        auto realTime = false;

        for (auto _ : state)
        {
            const auto cpuBefore = threadCpuSeconds();
            const auto wallBefore = std::chrono::steady_clock::now();
            const auto budget = blockSize / rate;

            realTime = playPaced (
                *plugin, numAudioBlocks, rate, blockSize, head.samples,
                [&] (int b, juce::MidiBuffer& midi) {
                if (b == 10 && playing)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
                },
                [&] (int b, const juce::MidiBuffer& midi, double took) {
                for (const auto m : midi)
                    noteOns += m.getMessage().isNoteOn() ? 1 : 0;

                if (b > 20)
                    costs.push_back (took / budget);
            }, &messageLoopWakes);

            messageCpu += threadCpuSeconds() - cpuBefore;
            wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
        }

        const auto lockWaits = takeAudioLockWaits (bundle);
        const auto lockHolds = takeAudioLockHolds (bundle);
        editor.reset();
        plugin->releaseResources();

        if (lockWaits.has_value())
        {
            state.counters["lock_waits"] = (double) (*lockWaits)[1];
            state.counters["longest_lock_wait_us"] = (double) (*lockWaits)[2] * 1.0e-3;
            state.counters["lock_waits_over_200us"] = (double) (*lockWaits)[3];
        }

        if (! lockHolds.empty())
        {
            state.counters["longest_lock_hold_us"] = lockHolds.front().microseconds;

            // The longest holds by other threads, where they were taken: below the counters' line.
            for (const auto& hold : lockHolds)
                std::fprintf (stderr, "  lock hold %9.1f us (CPU %8.1f us) at %s\n", hold.microseconds, hold.cpuMicroseconds, hold.site.toRawUTF8());
        }

        state.counters["audio_thread_realtime"] = realTime ? 1.0 : 0.0;

        if (wallSeconds > 0.0)
        {
            state.counters["message_thread_cpu_percent"] = 100.0 * messageCpu / wallSeconds;
            state.counters["message_loop_wakes_per_s"] = messageLoopWakes / wallSeconds;
        }

        if (costs.empty())
            return;

        std::sort (costs.begin(), costs.end());
        state.counters["median_percent"] = 100.0 * costs[costs.size() / 2];
        state.counters["p999_percent"] = 100.0 * costs[(size_t) ((double) costs.size() * 0.999)];
        state.counters["worst_percent"] = 100.0 * costs.back();
        state.counters["worst_us"] = 1.0e6 * costs.back() * blockSize / rate;
        state.counters["note_ons"] = noteOns;
    }

    void sixtyFourBlocksHoldingNotes (benchmark::State& state) { runSession (state, false, true); }
    void sixtyFourBlocksWithTheEditorOpen (benchmark::State& state) { runSession (state, true, true); }
    void sixtyFourBlocksIdleWithTheEditorOpen (benchmark::State& state) { runSession (state, true, false); }
    // The same idle session with the editor closed: what the host's loop and the processor cost without it.
    void sixtyFourBlocksIdleWithTheEditorClosed (benchmark::State& state) { runSession (state, false, false); }
}

BENCHMARK (sixtyFourBlocksHoldingNotes)->Arg (10)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (sixtyFourBlocksWithTheEditorOpen)->Arg (10)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (sixtyFourBlocksIdleWithTheEditorOpen)->Arg (10)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (sixtyFourBlocksIdleWithTheEditorClosed)->Arg (10)->Iterations (1)->Unit (benchmark::kMillisecond);
