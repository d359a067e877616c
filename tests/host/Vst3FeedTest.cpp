#include <gtest/gtest.h>

#include "host/HostPresets.h"

#include <set>

// Pools, madrigals and chained blocks in the built bundle, played as a host plays them:
// host notes that meet at one sample, offline renders at any block size and real-time
// renders whose message thread comes late.

namespace
{
    using velto::test::hostEvent;
    using velto::test::RenderMode;
    using velto::test::RenderSettings;
    using velto::test::TimedStream;

    TimedStream render (const juce::ValueTree& state, const TimedStream& input, const RenderSettings& settings)
    {
        juce::String error;
        const auto xml = velto::test::presets::toXml (state);
        EXPECT_NE (xml, nullptr);
        auto output = velto::test::renderThroughBundle (xml.get(), input, settings, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return output;
    }

    int countNoteOns (const TimedStream& stream)
    {
        int count = 0;

        for (const auto& m : stream)
            count += m.message.isNoteOn() ? 1 : 0;

        return count;
    }

    juce::String describe (const TimedStream& stream)
    {
        juce::String text;

        for (const auto& m : stream)
            if (m.message.isNoteOnOrOff())
                text << " " << (m.message.isNoteOn() ? "on " : "off ") << m.message.getChannel() << "/"
                     << m.message.getNoteNumber() << "@" << (int) m.sample;

        return text;
    }
}

TEST (Vst3Feeds, APoolPassesAHostNoteOnceWhenOtherNotesArriveAtTheSameSample)
{
    constexpr double rate = 48000.0;
    const TimedStream input { hostEvent (rate, 1.0, 2, true, 89, 35), hostEvent (rate, 1.0, 10, true, 50),
                              hostEvent (rate, 1.0, 16, true, 13), hostEvent (rate, 2.0, 2, false, 89),
                              hostEvent (rate, 2.0, 10, false, 50), hostEvent (rate, 2.0, 16, false, 13) };

    // Every evaluation and output behaviour of the pool, offline and in real time.
    for (const auto mode : { RenderMode::offline, RenderMode::realTime })
    {
        for (int evaluation = 0; evaluation < 2; ++evaluation)
        {
            for (int behaviour = 0; behaviour < 4; ++behaviour)
            {
                auto state = velto::test::presets::poolOverTwoChannels();
                auto pool = velto::test::presets::poolAt (state, 0);
                pool.setProperty ("evaluation", evaluation, nullptr);
                pool.setProperty ("outputBehaviour", behaviour, nullptr);

                RenderSettings settings;
                settings.rate = rate;
                settings.mode = mode;
                settings.length = (juce::int64) (2.5 * rate);
                // The pool's note-off passes the message thread, which a loaded machine can
                // serve later than the render's few wall-clock milliseconds after the key's
                // release: in real time the render plays on while the note sounds.
                settings.realTimeSettling = 10 * (juce::int64) rate;
                const auto poolOutput = velto::test::onChannel (render (state, input, settings), 5);
                const auto faults = velto::test::findNoteFaults (poolOutput);

                EXPECT_EQ (countNoteOns (poolOutput), 1) << describe (poolOutput);
                EXPECT_FALSE (faults.any()) << faults.describe() << "; evaluation " << evaluation
                                            << ", behaviour " << behaviour << (mode == RenderMode::offline ? ", offline" : ", real time");
            }
        }
    }
}

TEST (Vst3Feeds, AMadrigalGivesEachOfTwoNotesOfOneSampleToOneMember)
{
    constexpr double rate = 48000.0;
    const TimedStream input { hostEvent (rate, 1.0, 1, true, 27, 74), hostEvent (rate, 1.0, 1, true, 54, 98),
                              hostEvent (rate, 1.0, 15, true, 2, 38), hostEvent (rate, 2.0, 1, false, 27),
                              hostEvent (rate, 2.0, 1, false, 54), hostEvent (rate, 2.0, 15, false, 2) };

    RenderSettings settings;
    settings.rate = rate;
    settings.length = (juce::int64) (2.5 * rate);
    const auto output = render (velto::test::presets::heavyMadrigal(), input, settings);

    TimedStream members;
    std::set<int> channels;

    for (const auto& m : output)
    {
        if (m.message.getChannel() >= 11 && m.message.getChannel() <= 14)
        {
            members.push_back (m);

            if (m.message.isNoteOn())
                channels.insert (m.message.getChannel());
        }
    }

    // Round Robin: the first note to the first member, the second to the next.
    EXPECT_EQ (countNoteOns (members), 2) << describe (members);
    EXPECT_EQ (channels, (std::set<int> { 11, 12 })) << describe (members);
    const auto faults = velto::test::findNoteFaults (members);
    EXPECT_FALSE (faults.any()) << faults.describe();
}

TEST (Vst3Feeds, AnOfflineRenderWithAChainedBlockIsTheSameEveryRunAndAtEveryBlockSize)
{
    constexpr double rate = 48000.0;
    const TimedStream input { hostEvent (rate, 0.1, 1, true, 36), hostEvent (rate, 3.0, 1, false, 36) };
    const auto state = velto::test::presets::heavyChain();

    RenderSettings settings;
    settings.rate = rate;
    settings.length = 4 * (juce::int64) rate;
    const auto reference = render (state, input, settings);

    ASSERT_GT (countNoteOns (velto::test::onChannel (reference, 2)), 4) << "the chained block plays";
    const auto faults = velto::test::findNoteFaults (reference);
    EXPECT_FALSE (faults.any()) << faults.describe();

    const std::pair<const char*, std::function<int (int)>> blockSizes[] {
        { "512", [] (int) { return 512; } },
        { "512", [] (int) { return 512; } },
        { "512", [] (int) { return 512; } },
        { "64", [] (int) { return 64; } },
        { "2048", [] (int) { return 2048; } },
        { "changing", [] (int block) { return 1 + (block * 7919) % 2048; } },
    };

    for (const auto& [name, sizeAt] : blockSizes)
    {
        settings.blockSizeAt = sizeAt;
        const auto again = render (state, input, settings);
        EXPECT_TRUE (again == reference) << "blocks of " << name << ": the chained block's first notes"
                                         << describe (velto::test::onChannel (again, 2)).substring (0, 120) << " instead of"
                                         << describe (velto::test::onChannel (reference, 2)).substring (0, 120);
    }
}

TEST (Vst3Feeds, AChainedBlockStopsWithItsSourceInRealTimeAtLargeBlocks)
{
    struct Case
    {
        double rate;
        int blockSize;
    };

    for (const auto& c : { Case { 22050.0, 2048 }, Case { 44100.0, 1024 } })
    {
        const TimedStream input { hostEvent (c.rate, 0.1, 1, true, 36), hostEvent (c.rate, 3.0, 1, false, 36) };

        for (int run = 0; run < 6; ++run)
        {
            RenderSettings settings;
            settings.rate = c.rate;
            settings.mode = RenderMode::realTime;
            settings.blockSizeAt = [c] (int) { return c.blockSize; };
            settings.length = 10 * (juce::int64) c.rate;
            settings.realTimeSettling = 10 * (juce::int64) c.rate;

            // The audio thread runs ahead of real time: half the blocks follow each other at once
            // (while the message thread may be serving the key's release), the others leave the
            // message thread up to a tenth of their length. Until the chained block has started,
            // before the key's release, blocks come in real time, as a host plays them: a loaded
            // machine may serve the start later than the few milliseconds a faster pace leaves.
            juce::Random pauses (run);
            const auto blockMicroseconds = (int) (1.0e6 * c.blockSize / c.rate);
            const auto release = input.back().sample;
            settings.pauseAfter = [&pauses, blockMicroseconds, release, c] (int block, const TimedStream& played) {
                if ((juce::int64) (block + 1) * c.blockSize < release && velto::test::onChannel (played, 2).empty())
                    return blockMicroseconds;

                return pauses.nextBool() ? 0 : pauses.nextInt (blockMicroseconds / 10);
            };

            const auto output = render (velto::test::presets::heavyChain(), input, settings);
            const auto chained = velto::test::onChannel (output, 2);
            ASSERT_FALSE (chained.empty());

            auto lastNoteOn = [] (const TimedStream& stream) {
                juce::int64 last = 0;

                for (const auto& m : stream)
                    if (m.message.isNoteOn())
                        last = m.sample;

                return last;
            };

            // The source stops once the message thread got to the key's release, which an audio
            // thread running on without pause may leave far behind; the chained block stops with it.
            const auto sourceEnd = lastNoteOn (velto::test::onChannel (output, 1));
            EXPECT_LE (lastNoteOn (chained), sourceEnd + 2 * c.blockSize)
                << c.rate << " Hz, blocks of " << c.blockSize << ", run " << run << ", the source's last note at " << sourceEnd;
            const auto faults = velto::test::findNoteFaults (chained);
            EXPECT_FALSE (faults.any()) << faults.describe() << "; " << c.rate << " Hz, run " << run;
        }
    }
}

TEST (Vst3Feeds, BlocksStrikingOneKeyOnOneChannelAtOneSampleDoNotCutEachOther)
{
    constexpr double rate = 48000.0;
    TimedStream input;

    // All eight blocks of the heavy preset play on channel 1, started together.
    for (int key = 36; key < 44; ++key)
        input.push_back (hostEvent (rate, 0.5, 1, true, key));

    for (int key = 36; key < 44; ++key)
        input.push_back (hostEvent (rate, 3.0, 1, false, key));

    RenderSettings settings;
    settings.rate = rate;
    settings.length = 4 * (juce::int64) rate;
    const auto output = render (velto::test::presets::heavy(), input, settings);
    const auto faults = velto::test::findNoteFaults (output);

    EXPECT_GT (faults.noteOns, 100);
    EXPECT_FALSE (faults.any()) << faults.describe();
}
