#include <gtest/gtest.h>

#include "host/HostPresets.h"

// Ratchet hits that touch, through the built bundle: the heavy preset's block on key 36 (16
// steps of 3-note stacks with 4-hit ratchets, a long first hit or long and short hits in
// turn), one key held for two seconds, offline at four rates. With every step's gate at
// 100 %, each hit ends at the sample where the next begins (their exact times a rounding
// apart, either way), and every hit is struck all the same: the host gets the very note-ons
// of the same render with every gate at 50 %, where no hit touches another.

namespace
{
    /** The heavy preset with every step's ratchet timing and gate. */
    std::unique_ptr<juce::XmlElement> heavyWith (int ratchetTiming, float gate)
    {
        auto state = velto::test::presets::heavy();
        std::function<void (juce::ValueTree)> visit = [&] (juce::ValueTree node) {
            if (node.hasType ("Entry") && node.hasProperty ("ratchetTiming"))
            {
                node.setProperty ("ratchetTiming", ratchetTiming, nullptr);
                node.setProperty ("noteLengthOverride", gate, nullptr);
            }

            for (auto child : node)
                visit (child);
        };

        visit (state);
        return velto::test::presets::toXml (state);
    }

    /** The note-ons of a render, as "sample channel/key" lines. */
    std::vector<juce::String> noteOns (const velto::test::TimedStream& output)
    {
        std::vector<juce::String> lines;

        for (const auto& m : output)
            if (m.message.isNoteOn())
                lines.push_back (juce::String (m.sample) + " " + juce::String (m.message.getChannel()) + "/"
                                 + juce::String (m.message.getNoteNumber()));

        return lines;
    }
}

TEST (Vst3Ratchet, EveryHitOfRatchetsWhoseHitsTouchIsStruck)
{
    constexpr int longFirst = 2, alternating = 3;   // the records' ratchet timings

    for (const auto timing : { longFirst, alternating })
        for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
        {
            const auto touching = heavyWith (timing, 1.0f);
            const auto apart = heavyWith (timing, 0.5f);
            ASSERT_NE (touching, nullptr);
            ASSERT_NE (apart, nullptr);

            const velto::test::TimedStream key { velto::test::hostEvent (rate, 0.1, 1, true, 36), velto::test::hostEvent (rate, 2.1, 1, false, 36) };
            velto::test::RenderSettings settings;
            settings.rate = rate;
            settings.length = (juce::int64) (3.0 * rate);

            juce::String error;
            const auto output = velto::test::renderThroughBundle (touching.get(), key, settings, error);
            ASSERT_TRUE (error.isEmpty()) << error;
            const auto reference = velto::test::renderThroughBundle (apart.get(), key, settings, error);
            ASSERT_TRUE (error.isEmpty()) << error;

            const auto where = juce::String (rate) + " Hz, ratchet timing " + juce::String (timing);
            const auto faults = velto::test::findNoteFaults (output);
            EXPECT_FALSE (faults.any()) << where << ": " << faults.describe();
            EXPECT_GT (faults.noteOns, 4 * 16) << where;

            const auto struck = noteOns (output), expected = noteOns (reference);
            const auto first = std::mismatch (struck.begin(), struck.end(), expected.begin(), expected.end());
            EXPECT_TRUE (first.first == struck.end() && first.second == expected.end())
                << where << ": " << struck.size() << " note-ons against " << expected.size() << " with the hits apart; first apart: "
                << (first.first != struck.end() ? *first.first : juce::String ("none")) << " against "
                << (first.second != expected.end() ? *first.second : juce::String ("none"));
        }
}
