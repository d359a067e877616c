#include <gtest/gtest.h>

#include "host/HostPresets.h"
#include "support/HostNoteStarts.h"
#include "support/MessageThreadHold.h"
#include "support/StreamFuzzing.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>

// Seeded random host streams through the built bundle over the rich preset (chains and a
// chain of a chain, a Void block, a pool, patterns fed by each of them, a madrigal, a global
// row and an overlap zone), with
// its blocks on channels of their own and all on one channel: at 22.05, 44.1, 48 and 96 kHz,
// in blocks of 64 to 2048 samples or of a size that changes every call, offline and in real
// time, the transport playing, stopped or looping (wrapping inside blocks), with controllers, the sustain pedal and
// all-notes-off among the keys. After the tail nothing hangs, no note is of zero length, no
// note-on repeats a sounding one, and an offline render is the same in a second run and at
// blocks of 64, 512, 2048 and changing sizes. Half the seeds draw the preset's per-step timing
// (strum, gate, duration, ratchet timing and delay, swing). Half the real-time seeds hold the
// plug-in's message thread from somewhere in their first half to the end of the render: what
// the keys started (patterns, chains, pools, madrigals, Void patterns) ends with their release
// on the audio thread all the same.

namespace
{
    using velto::test::RenderMode;
    using velto::test::RenderSettings;
    using velto::test::TimedStream;

    constexpr double rates[] { 22050.0, 44100.0, 48000.0, 96000.0 };
    constexpr int fixedSizes[] { 64, 128, 256, 512, 1024, 2048 };
    constexpr juce::int64 controllerGrid = 2048;

    struct FuzzCounts
    {
        int streams = 0, offlineStreams = 0, realTimeStreams = 0, stalledStreams = 0, renders = 0, noteOns = 0;
        int hanging = 0, zeroLength = 0, repeated = 0, streamsWithFaults = 0, unrepeatable = 0;
        velto::test::HostNoteStarts realTimeStarts;   // the host note-ons of the real-time renders that reached a pattern
    };

    /** A random stream: keys on host channels 1..4, mostly the preset's keys 36..43, with the
        modulation wheel, the sustain pedal and now and then all-notes-off; every key up at
        `playLength`. */
    TimedStream makeStream (juce::Random& random, juce::int64 playLength)
    {
        TimedStream stream;
        std::array<std::array<bool, 128>, 4> held {};
        const auto events = 10 + random.nextInt (40);

        std::vector<juce::int64> times;

        for (int i = 0; i < events; ++i)
            times.push_back ((juce::int64) (random.nextDouble() * (double) playLength));

        std::sort (times.begin(), times.end());

        // Now and then several events share a sample, as chords do.
        for (size_t i = 1; i < times.size(); ++i)
            if (random.nextInt (3) == 0)
                times[i] = times[i - 1];

        for (const auto time : times)
        {
            const auto channel = 1 + random.nextInt (4);
            const auto kind = random.nextInt (20);

            // JUCE's hosting hands controllers over as parameter changes, which reach the plug-in
            // at the start of the block: they go where every compared block size starts a block.
            const auto controllerTime = time - time % controllerGrid;

            if (kind == 0)
            {
                stream.push_back ({ controllerTime, juce::MidiMessage::controllerEvent (channel, 1, random.nextInt (128)) });
            }
            else if (kind == 1)
            {
                stream.push_back ({ controllerTime, juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0) });
            }
            else if (kind == 2 && random.nextInt (4) == 0)
            {
                stream.push_back ({ controllerTime, juce::MidiMessage::allNotesOff (channel) });
            }
            else
            {
                const auto key = random.nextInt (5) == 0 ? 30 + random.nextInt (24) : 36 + random.nextInt (8);
                auto& isHeld = held[(size_t) channel - 1][(size_t) key];

                if (isHeld)
                    stream.push_back ({ time, juce::MidiMessage::noteOff (channel, key) });
                else
                    stream.push_back ({ time, juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127))) });

                isHeld = ! isHeld;
            }
        }

        // Every key comes up after the stream's last event, on the controllers' grid.
        const auto end = playLength + controllerGrid - playLength % controllerGrid;

        for (int channel = 1; channel <= 4; ++channel)
            for (int key = 0; key < 128; ++key)
                if (held[(size_t) channel - 1][(size_t) key])
                    stream.push_back ({ end, juce::MidiMessage::noteOff (channel, key) });

        for (int channel = 1; channel <= 4; ++channel)
            stream.push_back ({ end, juce::MidiMessage::controllerEvent (channel, 64, 0) });
        std::stable_sort (stream.begin(), stream.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
        return stream;
    }

    /** With VELTO_FUZZ_DUMP set, a failing stream and its renders are printed in full. */
    void printForInvestigation (const TimedStream& input, std::initializer_list<const TimedStream*> renders)
    {
        if (std::getenv ("VELTO_FUZZ_DUMP") == nullptr)
            return;

        for (const auto* render : renders)
        {
            std::cout << "---- render\n";

            for (const auto& m : *render)
                std::cout << m.sample << " " << m.message.getDescription() << "\n";
        }

        std::cout << "---- input\n";

        for (const auto& m : input)
            std::cout << m.sample << " " << m.message.getDescription() << "\n";
    }

    /** Sizes of 1..2048 that change every call. */
    int changingSize (int block, int seed)
    {
        return 1 + (int) ((juce::uint32) (block * 7919 + seed * 104729) % 2048u);
    }

    /** Blocks of sizes that change every call and also begin at every multiple of the
        controllers' grid (where the host hands the controllers over). */
    std::function<int (int)> changingBlocksOnTheControllerGrid (int seed)
    {
        return [position = (juce::int64) 0, seed] (int block) mutable {
            const auto size = (int) juce::jmin ((juce::int64) changingSize (block, seed), controllerGrid - position % controllerGrid);
            position += size;
            return size;
        };
    }

    std::function<int (int)> blockSizes (int choice, int seed)
    {
        if (choice < (int) std::size (fixedSizes))
            return [size = fixedSizes[choice]] (int) { return size; };

        return changingBlocksOnTheControllerGrid (seed);
    }

    juce::String blockSizeName (int choice)
    {
        return choice < (int) std::size (fixedSizes) ? juce::String (fixedSizes[choice]) : juce::String ("changing");
    }

    /** The per-step timing of a preset drawn at random: every stack bank's strum ("Stack Arp",
        -500..500 ms), every step's gate, duration, ratchet timing and delay, and every clock
        bank's swing. */
    void drawStepTimings (juce::ValueTree node, juce::Random& random)
    {
        if (node.hasType ("StkBank"))
            node.setProperty ("arpMs", random.nextInt (3) == 0 ? 0 : random.nextInt (1001) - 500, nullptr);

        if (node.hasType ("ClkBank"))
        {
            node.setProperty ("clockSwingPercent", 10 + random.nextInt (81), nullptr);
            node.setProperty ("clockRhythmMode", random.nextInt (3), nullptr);
        }

        if (node.hasType ("Entry") && node.hasProperty ("ratchetTiming"))
        {
            constexpr float durations[] { 0.0f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f };
            node.setProperty ("noteLengthOverride", random.nextInt (4) == 0 ? -1.0 : 0.1 + 0.9 * random.nextDouble(), nullptr);
            node.setProperty ("noteDurationOverride", durations[random.nextInt ((int) std::size (durations))], nullptr);
            node.setProperty ("ratchetTiming", 1 + random.nextInt (5), nullptr);
            node.setProperty ("ratchetDelayMs", random.nextInt (751), nullptr);
            node.setProperty ("ratchetDelaySyncValue", random.nextInt (3) == 0 ? 1 + random.nextInt (16) : 0, nullptr);
        }

        for (auto child : node)
            drawStepTimings (child, random);
    }

    /** Half the seeds play the preset with timings of their own. */
    std::unique_ptr<juce::XmlElement> withDrawnTimings (const juce::XmlElement& preset, int seed)
    {
        juce::Random random (seed * 7919 + 17);

        if (random.nextBool())
            return nullptr;

        auto state = juce::ValueTree::fromXml (preset);
        drawStepTimings (state, random);
        return state.createXml();
    }

    /** Half the real-time seeds hold the plug-in's message thread from somewhere in the stream's
        first half to the end of the render, as a host whose window thread is busy (a file
        dialog) does: whatever the keys started must end with them on the audio thread. Returns
        the pause of each block, which holds on the way; none for the seeds that do not stall. */
    std::function<int (int)> stallingMessageThread (velto::test::MessageThreadHold& hold, int seed, const velto::test::RenderSettings& settings,
                                                    juce::int64 streamEnd, std::function<int (int)> pauseAt)
    {
        juce::Random random (seed * 104729 + 3);

        if (! hold.isInstalled() || random.nextBool())
            return {};

        const auto from = (juce::int64) (random.nextDouble() * 0.5 * (double) streamEnd);
        const auto maxSeconds = 3.0 * (double) (settings.length - from) / settings.rate + 2.0;

        return [&hold, from, maxSeconds, pauseAt, sizeAt = settings.blockSizeAt, position = (juce::int64) 0] (int block) mutable {
            const auto before = position;
            position += sizeAt (block);

            if (before < from && position >= from)
                hold.hold (velto::test::MessageThreadHold::unnamedThreads(), maxSeconds);

            return pauseAt (block);
        };
    }

    /** An offline render is the same bytes at the same samples when played again and at
        blocks of 64, 512 and 2048 samples and of sizes that change every call: what happens at
        a sample never depends on where a host block begins. */
    void expectAlikeAtEveryBlockSize (const juce::XmlElement& state, const TimedStream& stream, RenderSettings settings,
                                      int seed, int sizeChoice, const TimedStream& output, const juce::String& where,
                                      FuzzCounts& counts)
    {
        struct Sizes
        {
            juce::String name;
            std::function<int (int)> sizeAt;
        };

        const Sizes sizes[] = {
            { blockSizeName (sizeChoice) + " again", blockSizes (sizeChoice, seed) },
            { "64", [] (int) { return 64; } },
            { "512", [] (int) { return 512; } },
            { "2048", [] (int) { return 2048; } },
            { "other changing sizes", changingBlocksOnTheControllerGrid (seed + 1) },
        };

        for (const auto& other : sizes)
        {
            juce::String error;
            settings.blockSizeAt = other.sizeAt;
            const auto again = velto::test::renderThroughBundle (&state, stream, settings, error);
            ++counts.renders;

            if (! (again == output))
            {
                printForInvestigation (stream, { &output, &again });

                ++counts.unrepeatable;
                ADD_FAILURE() << where << ": another render at blocks of " << other.name << " differs, "
                              << velto::test::describeFirstDifference (output, again);
            }
        }
    }

    /** One seed: its preset, rate, block sizes and mode drawn from the seed. */
    void playSeed (int seed, const juce::XmlElement& separate, const juce::XmlElement& shared, FuzzCounts& counts)
    {
        juce::Random random (seed);
        const auto sharedChannel = random.nextBool();
        const auto rate = rates[random.nextInt ((int) std::size (rates))];
        const auto sizeChoice = random.nextInt ((int) std::size (fixedSizes) + 1);
        const auto offline = random.nextInt (4) != 0;
        const auto playLength = (juce::int64) ((1.0 + 2.0 * random.nextDouble()) * rate);
        const auto stream = makeStream (random, playLength);

        RenderSettings settings;
        settings.rate = rate;
        settings.mode = offline ? RenderMode::offline : RenderMode::realTime;
        settings.blockSizeAt = blockSizes (sizeChoice, seed);
        settings.transportPlaying = seed % 4 != 0;
        // Some loops last a few quarters, some less than a block of the larger sizes.
        settings.loopQuarters = seed % 5 != 2 ? 0.0 : seed % 3 == 0 ? 0.02 + 0.011 * (seed % 7) : 1.0 + 0.37 * (seed % 7);
        settings.length = stream.back().sample + (juce::int64) (2.0 * rate);
        settings.realTimeSettling = 10 * (juce::int64) rate;

        // Real time: after each block the message thread gets up to a fifth of the block's length.
        juce::Random pauses (seed);
        settings.pauseAt = [&pauses, sizeAt = settings.blockSizeAt, rate] (int block) {
            const auto blockMicroseconds = (int) (1.0e6 * sizeAt (block) / rate);
            return pauses.nextInt (4) == 0 ? 0 : pauses.nextInt (juce::jmax (1, blockMicroseconds / 5));
        };

        velto::test::MessageThreadHold hold;
        auto heldToTheEnd = false;
        auto stalling = offline ? std::function<int (int)>() : stallingMessageThread (hold, seed, settings, stream.back().sample, settings.pauseAt);
        const auto stalls = stalling != nullptr;

        if (stalls)
        {
            settings.pauseAt = std::move (stalling);
            settings.realTimeSettling = 0;
            settings.afterLastBlock = [&hold, &heldToTheEnd] {
                heldToTheEnd = velto::test::MessageThreadHold::numHeld() > 0;
                hold.letGo();
            };
        }

        const auto drawn = withDrawnTimings (sharedChannel ? shared : separate, seed);
        const auto where = "seed " + juce::String (seed) + ": " + juce::String (rate) + " Hz, blocks of "
            + blockSizeName (sizeChoice) + (offline ? ", offline" : ", real time")
            + (sharedChannel ? ", one channel" : ", own channels") + (settings.transportPlaying ? "" : ", transport stopped")
            + (settings.loopQuarters > 0.0 ? ", looping over " + juce::String (settings.loopQuarters) + " quarters" : "")
            + (drawn != nullptr ? ", timings drawn" : "") + (stalls ? ", message thread held" : "");

        juce::String error;
        const auto& state = drawn != nullptr ? *drawn : sharedChannel ? shared : separate;
        const auto startsBefore = velto::test::readHostNoteStarts();
        const auto output = velto::test::renderThroughBundle (&state, stream, settings, error);
        ASSERT_TRUE (error.isEmpty()) << error;

        // On a loaded machine a hold may outlast its deadline and let go early: it counts as held only when it was held to the end.
        counts.stalledStreams += heldToTheEnd ? 1 : 0;

        if (! offline)
        {
            const auto starts = velto::test::readHostNoteStarts() - startsBefore;
            counts.realTimeStarts.triggers += starts.triggers;
            counts.realTimeStarts.startedAhead += starts.startedAhead;
        }

        const auto faults = velto::test::findNoteFaults (output);
        EXPECT_FALSE (faults.any()) << where << ": " << faults.describe();

        if (faults.any())
            printForInvestigation (stream, { &output });

        ++counts.streams;
        ++counts.renders;
        ++(offline ? counts.offlineStreams : counts.realTimeStreams);
        counts.noteOns += faults.noteOns;
        counts.hanging += faults.hanging;
        counts.zeroLength += faults.zeroLength;
        counts.repeated += faults.repeated;
        counts.streamsWithFaults += faults.any() ? 1 : 0;

        if (! offline)
            return;

        expectAlikeAtEveryBlockSize (state, stream, settings, seed, sizeChoice, output, where, counts);
    }

    FuzzCounts playSeeds (int first, int count)
    {
        const auto separate = velto::test::presets::toXml (velto::test::presets::rich (false));
        const auto shared = velto::test::presets::toXml (velto::test::presets::rich (true));
        FuzzCounts counts;

        if (separate == nullptr || shared == nullptr)
        {
            ADD_FAILURE() << "the fixtures were not read";
            return counts;
        }

        velto::test::Watchdog watchdog (60);

        for (int seed = first; seed < first + count; ++seed)
        {
            watchdog.startSeed (seed);
            playSeed (seed, *separate, *shared, counts);

            if (counts.streamsWithFaults + counts.unrepeatable > 20)
                break;   // enough to go on
        }

        std::cout << "[ streams  ] " << counts.streams << " (" << counts.offlineStreams << " offline, "
                  << counts.realTimeStreams << " real time, " << counts.stalledStreams << " of them with the message thread held to the end), " << counts.renders << " renders, " << counts.noteOns
                  << " note-ons; " << counts.streamsWithFaults << " streams with faults: " << counts.hanging
                  << " hanging, " << counts.zeroLength << " zero-length, " << counts.repeated << " repeated; "
                  << counts.unrepeatable << " offline renders not repeated" << std::endl;

        const auto& starts = counts.realTimeStarts;
        std::cout << "[ starts   ] real time: " << starts.startedAhead << " of " << starts.triggers
                  << " host note-ons that reached a pattern started it at their own sample from a build made ahead ("
                  << juce::String (starts.triggers > 0 ? 100.0 * (double) starts.startedAhead / (double) starts.triggers : 0.0, 1)
                  << " %)" << std::endl;
        return counts;
    }

    int seedsFromEnvironment (int fallback)
    {
        const auto* text = std::getenv ("VELTO_FUZZ_STREAMS");
        return text != nullptr ? juce::jmax (1, std::atoi (text)) : fallback;
    }
}

TEST (Vst3StreamFuzz, RandomStreamsLeaveNothingHangingRepeatedOrCutAndRenderAlikeOffline)
{
    const auto* first = std::getenv ("VELTO_FUZZ_FIRST");
    const auto counts = playSeeds (first != nullptr ? std::atoi (first) : 1, seedsFromEnvironment (200));
    EXPECT_GT (counts.noteOns, 1000);

    if (first == nullptr && std::getenv ("VELTO_FUZZ_STREAMS") == nullptr)
    {
        EXPECT_GT (counts.stalledStreams, 0);
    }
}

// Thousands of streams, outside the default test command:
//   VeltoHostTests --gtest_also_run_disabled_tests --gtest_filter='Vst3StreamFuzz.DISABLED_*'
// VELTO_FUZZ_STREAMS sets the count of either test, VELTO_FUZZ_FIRST the first seed of the
// default one, and VELTO_FUZZ_DUMP prints a failing stream with its renders.
TEST (Vst3StreamFuzz, DISABLED_ThousandsOfStreams)
{
    const auto counts = playSeeds (100000, seedsFromEnvironment (4000));
    EXPECT_GT (counts.noteOns, 10000);
}
