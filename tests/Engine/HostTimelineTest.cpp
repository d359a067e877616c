#include <gtest/gtest.h>

#include "Engine/HostTimeline.h"

#include <cmath>
#include <functional>

// The anchored host timeline: a host's rounding is ignored, its jumps are followed.

namespace
{
    constexpr double ppqPerSample = 120.0 / 60.0 / 48000.0;
    constexpr double tick = 1.0 / 1920.0;

    struct Host
    {
        HostTimeline timeline;
        juce::int64 sample = 0;   // the processor's running count
        double ppq = 0.0;         // the host's true position
        double perSample = ppqPerSample;
        juce::AudioPlayHead::TimeSignature signature;
        bool playing = true;

        /** One block as the play head reports it, rounded down to ticks, with what the timeline made of it. */
        EngineBlockContext play (int numSamples, double reportedOffset = 0.0)
        {
            EngineBlockContext block;
            block.numSamples = numSamples;
            block.timelineSample = sample;
            block.hostPlaying = playing;
            block.hostPpq = std::floor (ppq / tick) * tick + reportedOffset;
            block.hostBpm = perSample * 60.0 * 48000.0;
            block.hostPpqPerSample = perSample;
            block.timeSignature = signature;
            timeline.follow (block);
            sample += numSamples;
            ppq += numSamples * perSample;
            return block;
        }
    };
}

TEST (HostTimeline, RoundedPositionsAreReplacedByTheAnchoredOne)
{
    Host host;
    host.ppq = 3.0;   // the anchor itself is on a tick

    for (const auto size : { 1024, 64, 777, 2048, 1, 300 })
    {
        const auto expected = host.ppq;
        const auto block = host.play (size);
        EXPECT_DOUBLE_EQ (block.hostPpq, expected) << size;
        EXPECT_EQ (block.anchorSample, 0) << size;
        EXPECT_DOUBLE_EQ (block.ppqAt (block.timelineSample + 100), expected + 100 * ppqPerSample);
        EXPECT_DOUBLE_EQ (block.from (100, 10).hostPpq, expected + 100 * ppqPerSample);
    }
}

TEST (HostTimeline, JumpsAnchorAfresh)
{
    struct Case
    {
        const char* what;
        std::function<void (Host&)> jump;
        bool anchorsAfresh;
    };

    const Case cases[] = {
        { "rounding by a whole tick", [] (Host& h) { h.ppq += tick * 0.999; }, false },
        { "drift under the tolerance", [] (Host& h) { h.ppq += HostTimeline::jumpToleranceBeats * 0.5; }, false },
        { "a loop back", [] (Host& h) { h.ppq -= 4.0; }, true },
        { "a locate forward by a sixteenth", [] (Host& h) { h.ppq += 0.25; }, true },
        { "a nudge past the tolerance", [] (Host& h) { h.ppq += HostTimeline::jumpToleranceBeats + 2.0 * tick; }, true },
        { "a tempo change", [] (Host& h) { h.perSample *= 1.5; }, true },
        { "a time signature change", [] (Host& h) { h.signature = { 3, 4 }; }, true },
        { "a break in the sample count", [] (Host& h) { h.sample += 512; }, true },
        { "a transport start", [] (Host& h) { h.playing = false; h.play (512); h.playing = true; }, true },
    };

    for (const auto& c : cases)
    {
        Host host;
        host.ppq = 8.0;
        host.play (512);
        host.play (512);
        c.jump (host);

        const auto reported = std::floor (host.ppq / tick) * tick;
        const auto block = host.play (512);

        if (c.anchorsAfresh)
        {
            EXPECT_EQ (block.anchorSample, block.timelineSample) << c.what;
            EXPECT_DOUBLE_EQ (block.hostPpq, reported) << c.what;
        }
        else
        {
            EXPECT_EQ (block.anchorSample, 0) << c.what;
            EXPECT_DOUBLE_EQ (block.hostPpq, 8.0 + 1024 * ppqPerSample) << c.what;
        }
    }
}
