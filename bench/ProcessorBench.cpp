#include <benchmark/benchmark.h>

#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "BenchPlayHead.h"
#include "ColdCaches.h"
#include "support/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

// processBlock's cost per audio block, reported beside the block's real-time
// budget: "budget_percent" is the mean time per block as a share of the time
// the block lasts at 48 kHz.

namespace
{
    /**
        Runs one job at a time on a thread of its own, as a host's audio thread
        runs processBlock: requests raised there take the audio thread's way to
        the message thread (a flag for the request poll), not the message
        thread's (a posted message).
    */
    class AudioThread
    {
    public:
        AudioThread() : worker ([this] { loop(); }) {}

        ~AudioThread()
        {
            quit.store (true);
            worker.join();
        }

        /** Runs the job on the audio thread and waits for it; gives its duration in seconds. */
        double run (const std::function<void()>& job)
        {
            current = &job;
            go.store (true, std::memory_order_release);

            while (go.load (std::memory_order_acquire))
                std::this_thread::yield();

            return seconds;
        }

    private:
        void loop()
        {
            while (! quit.load())
            {
                if (! go.load (std::memory_order_acquire))
                {
                    std::this_thread::yield();
                    continue;
                }

                const auto start = std::chrono::steady_clock::now();
                (*current)();
                seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                go.store (false, std::memory_order_release);
            }
        }

        const std::function<void()>* current = nullptr;
        double seconds = 0.0;
        std::atomic<bool> go { false }, quit { false };
        std::thread worker;
    };

    void processBlockCost (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        constexpr double sampleRate = 48000.0;

        VeltoAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer input, midi;
        input.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        input.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), blockSize / 2);
        input.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);
        midi.ensureSize (4096);

        AudioThread audioThread;
        const std::function<void()> block = [&] { processor.processBlock (audio, midi); };
        double processingSeconds = 0.0;

        for (auto _ : state)
        {
            midi.clear();
            midi.addEvents (input, 0, -1, 0);

            const auto seconds = audioThread.run (block);
            state.SetIterationTime (seconds);
            processingSeconds += seconds;
            benchmark::DoNotOptimize (midi.getNumEvents());

            // Serve the queued requests, as the message thread's poll would.
            processor.handleAsyncUpdate();
        }

        const auto budgetSeconds = blockSize / sampleRate;
        state.counters["budget_percent"] = 100.0 * processingSeconds / ((double) state.iterations() * budgetSeconds);
    }
}

BENCHMARK (processBlockCost)->Arg (64)->Arg (512)->UseManualTime()->Unit (benchmark::kMicrosecond);

namespace
{
    /** processBlock with `range(0)` idle blocks (nothing plays, 64-sample blocks): what every
        block costs the audio thread just for being there. With `range(1)` set, the caches are
        filled with other memory before every block (untimed), as a paced audio thread wakes to
        them: what the blocks' first touches cost. */
    void idleBlocksCost (benchmark::State& state)
    {
        const auto numBlocks = (int) state.range (0);
        const auto coldCaches = state.range (1) != 0;
        constexpr int blockSize = 64;
        constexpr double sampleRate = 48000.0;

        const std::function<void()> fillCaches = ColdCaches (coldCaches ? (std::size_t) 16 << 20 : 0);

        VeltoAudioProcessor processor;

        for (int i = processor.getNumBlocks(); i < numBlocks; ++i)
            processor.addBlock (21 + i % 80, 21 + i % 80);

        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        AudioThread audioThread;
        const std::function<void()> block = [&] { processor.processBlock (audio, midi); };

        double total = 0.0;
        std::vector<double> times;
        times.reserve (1 << 16);

        for (auto _ : state)
        {
            if (coldCaches)
                audioThread.run (fillCaches);

            midi.clear();
            const auto seconds = audioThread.run (block);
            state.SetIterationTime (seconds);
            total += seconds;
            times.push_back (seconds);
        }

        std::sort (times.begin(), times.end());
        state.counters["ns_per_pattern_block"] = 1.0e9 * total / ((double) state.iterations() * numBlocks);
        state.counters["median_us"] = times.empty() ? 0.0 : 1.0e6 * times[times.size() / 2];
    }
}

BENCHMARK (idleBlocksCost)->ArgNames ({ "blocks", "cold" })->Args ({ 4, 0 })->Args ({ 16, 0 })->Args ({ 64, 0 })->Args ({ 64, 1 })->UseManualTime()->Unit (benchmark::kMicrosecond);

namespace
{
    /** How long a host note waits on an idle machine between the audio block that received it
        and the note router, which runs on the message thread: the median and the worst of
        10,000 notes, one every few milliseconds. */
    void noteServiceLatency (benchmark::State& state)
    {
        constexpr int blockSize = 64;
        VeltoAudioProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);

        std::atomic<bool> served { false };
        std::chrono::steady_clock::time_point received;
        processor.getRouter()->onInputNote = [&] (bool, int, int) {
            if (! served.exchange (true))
                received = std::chrono::steady_clock::now();
        };

        juce::AudioBuffer<float> audio (2, blockSize);
        std::vector<double> latencies;
        latencies.reserve (10000);

        for (auto _ : state)
        {
            for (int note = 0; note < 10000; ++note)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 1);
                served = false;

                std::chrono::steady_clock::time_point sent;
                std::thread audioThread ([&] {
                    processor.processBlock (audio, midi);
                    sent = std::chrono::steady_clock::now();
                });
                audioThread.join();

                // The message thread does nothing else: it serves its queue as fast as it can.
                while (! served.load())
                    if (! juce::dispatchNextMessageOnSystemQueue (true))
                        std::this_thread::yield();

                latencies.push_back (std::chrono::duration<double, std::milli> (received - sent).count());
            }
        }

        std::sort (latencies.begin(), latencies.end());
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["worst_ms"] = latencies.back();
    }
}

BENCHMARK (noteServiceLatency)->Iterations (1)->Unit (benchmark::kMillisecond);

namespace
{
    /** processBlock with blocks that feed each other, 64-sample blocks at 48 kHz: 32 chained
        pairs (the even block of each pair feeds the odd one, all 64 playing) and 8 blocks played
        through the global matrix by 8 blocks sending into it. The matrix's blocks come first,
        as its rows reach the first 64 blocks only. "budget_percent" is the total time as a share
        of the blocks' real time, "median_budget_percent" the median block's. */
    void chainedAndRoutedBlocksCost (benchmark::State& state)
    {
        constexpr int blockSize = 64;
        constexpr double sampleRate = 48000.0;
        constexpr int routed = 8, firstPair = 2 * routed, pairs = 32;

        VeltoAudioProcessor processor;

        while (processor.getNumBlocks() < firstPair + 2 * pairs)
            processor.addBlock (21, 108);

        auto block = [&] (int index) -> PatternBlock& { return *processor.getBlock (index); };

        for (int k = 0; k < pairs; ++k)
        {
            auto& taker = block (firstPair + 2 * k + 1);
            taker.stepFx.midiInChannel = MidiChannelCode::internalBlock;
            taker.stepFx.internalMidiSourceBlock = firstPair + 2 * k;
            taker.internalMidiSourceBlock = firstPair + 2 * k;
        }

        for (int r = 0; r < routed; ++r)
        {
            const auto source = r, target = routed + r;
            block (source).stepFx.midiOutChannel = MidiChannelCode::globalMatrix;
            block (target).stepFx.midiInChannel = MidiChannelCode::globalMatrix;

            auto& row = processor.globalMatrixRows[(size_t) r];
            row = MatrixRow();
            row.sourceId = MatrixSource::firstPatternNote + source;
            row.sourceDetailId = 1;
            row.sourceBlockId = block (source).blockId;
            row.destinationId = MatrixDestination::firstBlockMidiIn + target;
            row.destinationBlockId = block (target).blockId;
            row.rangeMin = 48;
            row.rangeMax = 72;
        }

        for (int i = 0; i < processor.getNumBlocks(); ++i)
            processor.recompileWithDefaultRequest (i, false);

        processor.rebuildRoutingAndPublish();
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);

        AudioThread audioThread;
        const std::function<void()> processOne = [&] { processor.processBlock (audio, midi); };

        // A held key starts the sources; the blocks they feed and route to start after them.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        for (int warmUp = 0; warmUp < 64; ++warmUp)
        {
            audioThread.run (processOne);
            midi.clear();
            processor.handleAsyncUpdate();
        }

        int playing = 0;

        for (int i = 0; i < processor.getNumBlocks(); ++i)
            playing += block (i).primaryEngine->isPlaying() ? 1 : 0;

        if (playing != processor.getNumBlocks())
        {
            state.SkipWithError ("not every block plays");
            return;
        }

        std::vector<double> seconds;
        seconds.reserve (1 << 16);
        double noteOns = 0.0;

        for (auto _ : state)
        {
            midi.clear();
            const auto took = audioThread.run (processOne);
            state.SetIterationTime (took);
            seconds.push_back (took);

            for (const auto m : midi)
                noteOns += m.getMessage().isNoteOn() ? 1.0 : 0.0;

            // Serve the queued requests and chained notes, as the message thread's poll would.
            processor.handleAsyncUpdate();
        }

        const auto budgetSeconds = blockSize / sampleRate;
        double total = 0.0;

        for (const auto s : seconds)
            total += s;

        std::nth_element (seconds.begin(), seconds.begin() + (long) seconds.size() / 2, seconds.end());
        state.counters["budget_percent"] = 100.0 * total / ((double) seconds.size() * budgetSeconds);
        state.counters["median_budget_percent"] = 100.0 * seconds[seconds.size() / 2] / budgetSeconds;
        state.counters["note_ons_per_block"] = noteOns / (double) seconds.size();
    }
}

BENCHMARK (chainedAndRoutedBlocksCost)->UseManualTime()->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

namespace
{
    /** The heavy preset's tree without its madrigals. */
    juce::ValueTree heavyPreset()
    {
        juce::FileInputStream in (juce::File (VELTO_HOST_FIXTURES).getChildFile ("heavy-madrigal.xml.gz"));
        juce::GZIPDecompressorInputStream unzipped (&in, false, juce::GZIPDecompressorInputStream::gzipFormat);
        const auto xml = juce::parseXML (unzipped.readEntireStreamAsString());

        if (xml == nullptr)
            return {};

        auto tree = juce::ValueTree::fromXml (*xml);
        tree.removeChild (tree.getChildWithName ("Madrigals"), nullptr);
        return tree;
    }

    juce::MemoryBlock streamOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock data;

        if (tree.isValid())
        {
            juce::MemoryOutputStream out (data, false);
            tree.writeToStream (out);
        }

        return data;
    }

    /** The heavy preset's first four blocks (keys 36..39, each a 16-step pattern of 3-note
        stacks and 4-hit ratchets on channel 1), in the plug-in's own form. */
    juce::MemoryBlock fourHeavyBlocks()
    {
        auto tree = heavyPreset();
        int seen = 0;

        for (int i = 0; i < tree.getNumChildren();)
        {
            if (tree.getChild (i).hasType ("Block") && seen++ >= 4)
                tree.removeChild (i, nullptr);
            else
                ++i;
        }

        return streamOf (tree);
    }

    /** The host tail benchmark's blocks in the plug-in's own form: the heavy preset's first
        block `count` times, all on key 36, answering on channels 1 to 16 in turn. */
    juce::MemoryBlock heavyBlocksOverSpreadChannels (int count)
    {
        auto tree = heavyPreset();
        juce::ValueTree first;

        for (int i = 0; i < tree.getNumChildren();)
        {
            if (tree.getChild (i).hasType ("Block") && ! first.isValid())
                first = tree.getChild (i++);
            else if (tree.getChild (i).hasType ("Block"))
                tree.removeChild (i, nullptr);
            else
                ++i;
        }

        if (! first.isValid())
            return {};

        for (int k = 0; k < count; ++k)
        {
            auto block = k == 0 ? first : first.createCopy();
            block.setProperty ("index", k, nullptr);
            block.setProperty ("laneIndex", k % 4, nullptr);

            if (k > 0)
                block.setProperty ("blockId", (juce::int64) (1000 + k), nullptr);

            auto stepFx = block.getChildWithName ("Patch").getChildWithName ("StepFx");
            stepFx.setProperty ("midiOutChannel", 1 + k % 16, nullptr);

            for (auto bank : stepFx)
                if (bank.hasType ("Bank"))
                    bank.setProperty ("midiOutChannel", 1 + k % 16, nullptr);

            if (k > 0)
                tree.appendChild (block, nullptr);
        }

        return streamOf (tree);
    }

    /** A processor playing a saved state on a paced play head, 64-sample blocks at 48 kHz, its
        blocks on an audio thread of their own and the message thread served between them. Made
        with `coldCacheBytes`, the audio thread's caches are filled with that much other memory
        before every block (untimed). */
    struct SavedStateRig
    {
        static constexpr int blockSize = 64;
        static constexpr double sampleRate = 48000.0;
        static constexpr double budgetSeconds = blockSize / sampleRate;

        SavedStateRig (const juce::MemoryBlock& saved, std::size_t coldCacheBytes)
            : cold (coldCacheBytes > 0), fillCaches (ColdCaches (coldCacheBytes))
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            velto::test::runMessageLoopFor (200);
            midi.ensureSize (1 << 16);
        }

        /** Plays one block of `midi` (which then holds what it sent); gives its time in seconds. */
        double play()
        {
            if (cold)
                audioThread.run (fillCaches);

            const auto took = audioThread.run (processOne);
            head.samples += blockSize;
            processor.handleAsyncUpdate();
            return took;
        }

        /** Strikes `keys` on channel 1 and plays 64 blocks, so that what is measured after
            plays on. */
        void strikeAndWarmUp (std::initializer_list<int> keys)
        {
            for (const auto key : keys)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 5);

            for (int warmUp = 0; warmUp < 64; ++warmUp)
            {
                play();
                midi.clear();
            }
        }

        static double percentOfBudget (double seconds) { return 100.0 * seconds / budgetSeconds; }

        const bool cold;
        const std::function<void()> fillCaches;
        PacedPlayHead head;
        VeltoAudioProcessor processor;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::MidiBuffer midi;
        const std::function<void()> processOne = [this] { processor.processBlock (audio, midi); };
        AudioThread audioThread;   // last: it stops before the processor goes
    };

    /** The host benchmark's same music in process: four heavy blocks, a held key for each,
        64-sample blocks at 48 kHz, 200 BPM, the message thread served between blocks. The audio
        thread's time per event sent and the 99.9th-percentile block as a share of its budget.
        With `range(0)` set, the audio thread's caches are filled with other memory before every
        block (untimed), as a host's other work between two blocks a millisecond apart leaves
        them: what the block pays for reading its memory afresh. */
    void sameMusicInProcess (benchmark::State& state)
    {
        const auto saved = fourHeavyBlocks();

        if (saved.isEmpty())
        {
            state.SkipWithError ("the fixture is missing");
            return;
        }

        SavedStateRig rig (saved, state.range (0) != 0 ? (std::size_t) 8 << 20 : 0);
        rig.strikeAndWarmUp ({ 36, 37, 38, 39 });

        std::vector<double> seconds;
        seconds.reserve (1 << 20);
        double events = 0.0;

        for (auto _ : state)
        {
            rig.midi.clear();
            const auto took = rig.play();
            state.SetIterationTime (took);
            seconds.push_back (took);
            events += rig.midi.getNumEvents();
        }

        if (events == 0.0)
        {
            state.SkipWithError ("the blocks played nothing");
            return;
        }

        double total = 0.0;

        for (const auto s : seconds)
            total += s;

        std::sort (seconds.begin(), seconds.end());
        state.counters["us_per_event"] = 1.0e6 * total / events;
        state.counters["events_per_block"] = events / (double) seconds.size();
        state.counters["median_percent"] = SavedStateRig::percentOfBudget (seconds[seconds.size() / 2]);
        state.counters["p999_percent"] = SavedStateRig::percentOfBudget (seconds[(size_t) ((double) seconds.size() * 0.999)]);
    }
}

BENCHMARK (sameMusicInProcess)->ArgName ("cold")->Arg (0)->Arg (1)->Iterations (30000)->UseManualTime()->Unit (benchmark::kMicrosecond);

namespace
{
    /** The host tail benchmark's 64 blocks holding notes, in process (no host, no VST3 client):
        the heavy preset's first block 64 times on key 36, each answering on a channel of its
        own among 16, 64-sample blocks at 48 kHz, the message thread served between blocks. The
        blocks that strike (100 events or more) are what the tail is made of: their mean cost
        and events, and the 99.9th-percentile block as a share of the budget. With `range(0)`
        set, the caches are filled with other memory before every block (untimed). */
    void sixtyFourHeavyBlocksInProcess (benchmark::State& state)
    {
        const auto saved = heavyBlocksOverSpreadChannels (64);

        if (saved.isEmpty())
        {
            state.SkipWithError ("the fixture is missing");
            return;
        }

        SavedStateRig rig (saved, state.range (0) != 0 ? (std::size_t) 16 << 20 : 0);
        rig.strikeAndWarmUp ({ 36 });

        std::vector<double> seconds;
        seconds.reserve (1 << 20);
        double strikeSeconds = 0.0, strikeEvents = 0.0, strikes = 0.0;

        for (auto _ : state)
        {
            rig.midi.clear();
            const auto took = rig.play();
            state.SetIterationTime (took);
            seconds.push_back (took);

            if (rig.midi.getNumEvents() >= 100)
            {
                strikeSeconds += took;
                strikeEvents += rig.midi.getNumEvents();
                strikes += 1.0;
            }
        }

        if (strikes == 0.0)
        {
            state.SkipWithError ("the blocks struck nothing");
            return;
        }

        std::sort (seconds.begin(), seconds.end());
        state.counters["strike_us"] = 1.0e6 * strikeSeconds / strikes;
        state.counters["strike_events"] = strikeEvents / strikes;
        state.counters["median_percent"] = SavedStateRig::percentOfBudget (seconds[seconds.size() / 2]);
        state.counters["p999_percent"] = SavedStateRig::percentOfBudget (seconds[(size_t) ((double) seconds.size() * 0.999)]);
    }
}

BENCHMARK (sixtyFourHeavyBlocksInProcess)->ArgName ("cold")->Arg (0)->Arg (1)->Iterations (3000)->UseManualTime()->Unit (benchmark::kMicrosecond);
