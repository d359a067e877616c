#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/FakePlayHead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// How late a host note's pattern starts and stops in real time on a loaded machine: the
// built bundle, the Init block, 48 kHz, 512-sample blocks called at the pace of real time by
// an audio thread of the test's own, while twelve threads keep every core busy and the
// plug-in's message thread serves what it can. A thousand triggers; printed are the first
// note's lateness after the host note and the lateness of the pattern's end after the
// release. Long (several minutes): disabled in the default run, started with
//     VeltoHostTests --gtest_also_run_disabled_tests --gtest_filter='Vst3TimingUnderLoad.*'

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double bpm = 960.0;   // a step of the Init block every 3000 samples
    constexpr juce::int64 step = 3000;
    constexpr int busyThreads = 12;

    struct Trigger
    {
        juce::int64 on, off, next;
    };

    struct Figures
    {
        std::vector<double> values;

        void print (const char* what) const
        {
            auto sorted = values;
            std::sort (sorted.begin(), sorted.end());

            if (sorted.empty())
                return;

            const auto at = [&sorted] (double share) { return sorted[(size_t) (share * (double) (sorted.size() - 1))]; };
            std::printf ("%-36s median %7.0f  p90 %7.0f  p99 %7.0f  max %7.0f samples (max %.1f ms)\n", what,
                         at (0.5), at (0.9), at (0.99), sorted.back(), sorted.back() / rate * 1000.0);
        }
    };
}

TEST (Vst3TimingUnderLoad, DISABLED_LatenessOfAThousandRealTimeTriggers)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    auto plugin = formats.createPluginInstance (*found[0], rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;

    velto::test::FakePlayHead head;
    head.bpm = bpm;
    plugin->setPlayHead (&head);
    plugin->enableAllBuses();
    plugin->setNonRealtime (false);
    plugin->setRateAndBufferSizeDetails (rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);

    // The triggers: held two and a half steps, a random sample of a block apart.
    juce::Random random (30);
    std::vector<Trigger> triggers;
    juce::int64 sample = 4 * blockSize;

    for (int i = 0; i < 1000; ++i)
    {
        const auto on = sample + random.nextInt (blockSize);
        const auto off = on + step * 5 / 2;
        sample = off + step + random.nextInt (blockSize);
        triggers.push_back ({ on, off, sample });
    }

    const auto end = sample + 8 * step;
    std::vector<std::pair<juce::int64, juce::MidiMessage>> sent;
    sent.reserve (100000);

    std::atomic<bool> done { false };
    std::vector<std::thread> busy;

    for (int i = 0; i < busyThreads; ++i)
        busy.emplace_back ([&done] {
            volatile std::uint64_t x = 0;

            while (! done.load (std::memory_order_relaxed))
                x = x + 1;
        });

    std::thread audioThread ([&] {
        juce::AudioBuffer<float> audio (2, blockSize);
        size_t nextOn = 0, nextOff = 0;
        const auto started = std::chrono::steady_clock::now();
        const auto blockTime = std::chrono::duration<double> ((double) blockSize / rate);

        for (juce::int64 position = 0; position < end; position += blockSize)
        {
            std::this_thread::sleep_until (started + std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime * (double) (position / blockSize)));

            juce::MidiBuffer midi;

            for (; nextOn < triggers.size() && triggers[nextOn].on < position + blockSize; ++nextOn)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (int) (triggers[nextOn].on - position));

            for (; nextOff < triggers.size() && triggers[nextOff].off < position + blockSize; ++nextOff)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (triggers[nextOff].off - position));

            head.ppq = (double) position * bpm / 60.0 / rate;
            head.timeInSamples = position;
            audio.clear();
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
                if (m.getMessage().isNoteOnOrOff())
                    sent.push_back ({ position + m.samplePosition, m.getMessage() });
        }
    });

    audioThread.join();
    done = true;

    for (auto& thread : busy)
        thread.join();

    plugin->releaseResources();

    Figures firstNote, release;
    int silent = 0, afterRelease = 0;

    for (const auto& trigger : triggers)
    {
        juce::int64 first = -1, lastOff = -1;

        for (const auto& [at, message] : sent)
        {
            if (at < trigger.on || at >= trigger.next)
                continue;

            if (message.isNoteOn())
            {
                if (first < 0)
                    first = at;

                if (at >= trigger.off)
                    ++afterRelease;
            }
            else
            {
                lastOff = juce::jmax (lastOff, at);
            }
        }

        if (first < 0)
        {
            ++silent;
            continue;
        }

        firstNote.values.push_back ((double) (first - trigger.on));
        release.values.push_back ((double) juce::jmax ((juce::int64) 0, lastOff - trigger.off));
    }

    std::printf ("%d triggers, %d busy threads on %u cores, blocks of %d at 48 kHz\n", (int) triggers.size(), busyThreads,
                 std::thread::hardware_concurrency(), blockSize);
    firstNote.print ("first note after the host note-on");
    release.print ("pattern's end after the release");
    std::printf ("%d triggers without a note, %d note-ons at or after their release\n", silent, afterRelease);
}
