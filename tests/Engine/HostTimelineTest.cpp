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

TEST (HostTimeline, JumpsAnchorAfreshAndNewTemposWhereTheTimelineHasRunTo)
{
    enum class Anchor
    {
        kept,            // the first block's anchor holds
        atHost,          // the host's reported position, at this block
        whereItRanTo     // the old timeline's position, at this block
    };

    struct Case
    {
        const char* what;
        std::function<void (Host&)> jump;
        Anchor anchor;
    };

    const Case cases[] = {
        { "rounding by a whole tick", [] (Host& h) { h.ppq += tick * 0.999; }, Anchor::kept },
        { "drift under the tolerance", [] (Host& h) { h.ppq += HostTimeline::jumpToleranceBeats * 0.5; }, Anchor::kept },
        { "a loop back", [] (Host& h) { h.ppq -= 4.0; }, Anchor::atHost },
        { "a locate forward by a sixteenth", [] (Host& h) { h.ppq += 0.25; }, Anchor::atHost },
        { "a nudge past the tolerance", [] (Host& h) { h.ppq += HostTimeline::jumpToleranceBeats + 2.0 * tick; }, Anchor::atHost },
        { "a tempo change", [] (Host& h) { h.perSample *= 1.5; }, Anchor::whereItRanTo },
        { "a time signature change", [] (Host& h) { h.signature = { 3, 4 }; }, Anchor::whereItRanTo },
        { "a tempo change with a loop back", [] (Host& h) { h.perSample *= 1.5; h.ppq -= 4.0; }, Anchor::atHost },
        { "a break in the sample count", [] (Host& h) { h.sample += 512; }, Anchor::atHost },
        { "a transport start", [] (Host& h) { h.playing = false; h.play (512); h.playing = true; }, Anchor::atHost },
    };

    for (const auto& c : cases)
    {
        Host host;
        host.ppq = 8.0;
        host.play (512);
        host.play (512);
        c.jump (host);

        const auto reported = std::floor (host.ppq / tick) * tick;
        const auto ranTo = 8.0 + 1024 * ppqPerSample;   // between two ticks
        const auto block = host.play (512);

        switch (c.anchor)
        {
            case Anchor::kept:
                EXPECT_EQ (block.anchorSample, 0) << c.what;
                EXPECT_DOUBLE_EQ (block.hostPpq, ranTo) << c.what;
                break;

            case Anchor::atHost:
                EXPECT_EQ (block.anchorSample, block.timelineSample) << c.what;
                EXPECT_DOUBLE_EQ (block.hostPpq, reported) << c.what;
                break;

            case Anchor::whereItRanTo:
                EXPECT_EQ (block.anchorSample, block.timelineSample) << c.what;
                EXPECT_DOUBLE_EQ (block.hostPpq, ranTo) << c.what;
                EXPECT_DOUBLE_EQ (block.ppqAt (block.timelineSample + 100), ranTo + 100 * host.perSample) << c.what;
                break;
        }
    }
}

TEST (HostTimeline, ANoteTakesTheTickWithinItsOwnSampleWhereverTheBlockBegins)
{
    // A host looping over 0.064 quarters at 120 BPM and 48 kHz (1536 samples) reports each
    // block's position wrapped into the loop; a note at sample 27386 lies 1274 samples into its
    // lap, 101.92 ticks. The tick after it, 102, falls on the next sample: it is that sample's,
    // not the note's, whichever block the note came in. Moved half a sample on, the tick lies
    // within the note's sample, and the note takes it.
    constexpr double loop = 0.064;
    constexpr juce::int64 note = 27386;

    const auto blockFrom = [] (juce::int64 start, double extraPpq) {
        EngineBlockContext block;
        block.numSamples = 2048;
        block.timelineSample = start;
        block.hostPlaying = true;
        block.hostPpq = std::fmod ((double) start * ppqPerSample, loop) + extraPpq;
        block.hostBpm = 120.0;
        block.hostPpqPerSample = ppqPerSample;
        return block;
    };

    for (const auto start : { (juce::int64) 26624, (juce::int64) 27136, (juce::int64) 27328, (juce::int64) 27384, note })
    {
        const auto onNextSample = blockFrom (start, 0.0);
        EXPECT_DOUBLE_EQ (onNextSample.notePpqAt (note), onNextSample.ppqAt (note)) << start;
        EXPECT_LT (onNextSample.notePpqAt (note), 102.0 * tick) << start;

        const auto withinTheSample = blockFrom (start, 0.5 * ppqPerSample);
        EXPECT_DOUBLE_EQ (withinTheSample.notePpqAt (note), 102.0 * tick) << start;
    }
}
