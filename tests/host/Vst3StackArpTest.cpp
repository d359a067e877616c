#include <gtest/gtest.h>

#include "host/HostPresets.h"

// Strummed stacks through the built bundle: the heavy preset's block on key 36 (16 steps of
// 3-note stacks with 4-hit ratchets), every stack bank strumming its notes some milliseconds
// apart, one key held for a second and a half at 48 kHz in blocks of 512. Whatever the
// strum's spacing and direction, every note it strikes ends, offline and in real time.

namespace
{
    using velto::test::RenderMode;

    velto::test::TimedStream heldKey (double rate)
    {
        return { velto::test::hostEvent (rate, 0.1, 1, true, 36), velto::test::hostEvent (rate, 1.6, 1, false, 36) };
    }
}

TEST (Vst3StackArp, EveryStrummedNoteEndsOfflineAndInRealTime)
{
    constexpr double rate = 48000.0;

    for (const auto arpMs : { 17, -17, 1, 120, -250, 500, -500 })
    {
        auto state = velto::test::presets::heavy();
        velto::test::presets::setStackArp (state, arpMs);
        const auto xml = velto::test::presets::toXml (state);
        ASSERT_NE (xml, nullptr);

        for (const auto mode : { RenderMode::realTime, RenderMode::offline })
        {
            velto::test::RenderSettings settings;
            settings.rate = rate;
            settings.mode = mode;
            settings.length = (juce::int64) (3.0 * rate);
            settings.realTimeSettling = (juce::int64) (10.0 * rate);

            juce::String error;
            const auto output = velto::test::renderThroughBundle (xml.get(), heldKey (rate), settings, error);
            ASSERT_TRUE (error.isEmpty()) << error;

            const auto faults = velto::test::findNoteFaults (output);
            const auto where = "strum of " + juce::String (arpMs) + " ms, " + (mode == RenderMode::offline ? "offline" : "real time");
            EXPECT_GT (faults.noteOns, 16) << where;
            EXPECT_EQ (faults.hanging, 0) << where << ": " << faults.describe();

            // Nothing is struck or ended after the release (a note-off may wait one sample for
            // a note-on of the release's own sample).
            juce::int64 lastEvent = 0;

            for (const auto& m : output)
                if (m.message.isNoteOnOrOff())
                    lastEvent = juce::jmax (lastEvent, m.sample);

            EXPECT_LE (lastEvent, heldKey (rate).back().sample + 1) << where;
        }
    }
}
