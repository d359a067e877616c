#include <gtest/gtest.h>

#include "Engine/EngineTestSteps.h"
#include "Engine/PlaybackEngine.h"
#include "Processor/HostNoteMerger.h"
#include "support/AllocationCounter.h"
#include "support/FakePlayHead.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The notes of several sources on one channel and key, merged as a MIDI merger merges them.

namespace
{
    constexpr int blockSize = 64;

    /** "on 1/60@10" style events of one block, in time order. */
    struct Event
    {
        const char* kind;   // "on", "off", "cc123"
        int channel, key, sample;
    };

    juce::MidiBuffer makeBlock (const std::vector<Event>& events)
    {
        juce::MidiBuffer midi;

        for (const auto& e : events)
        {
            const std::string kind (e.kind);

            if (kind == "on")
                midi.addEvent (juce::MidiMessage::noteOn (e.channel, e.key, (juce::uint8) 100), e.sample);
            else if (kind == "off")
                midi.addEvent (juce::MidiMessage::noteOff (e.channel, e.key), e.sample);
            else
                midi.addEvent (juce::MidiMessage::allNotesOff (e.channel), e.sample);
        }

        return midi;
    }

    std::string describe (const juce::MidiBuffer& midi, int blockIndex)
    {
        std::string text;

        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            const auto at = std::to_string (blockIndex * blockSize + m.samplePosition);

            if (message.isNoteOn())
                text += " on " + std::to_string (message.getChannel()) + "/" + std::to_string (message.getNoteNumber()) + "@" + at;
            else if (message.isNoteOff())
                text += " off " + std::to_string (message.getChannel()) + "/" + std::to_string (message.getNoteNumber()) + "@" + at;
            else if (message.isAllNotesOff())
                text += " cc123 " + std::to_string (message.getChannel()) + "@" + at;
        }

        return text;
    }

    struct Case
    {
        const char* name;
        std::vector<std::vector<Event>> blocks;   // the sources' output, block by block
        const char* expected;                     // what the host gets, on the running timeline
    };
}

TEST (HostNoteMerger, NotesOfSeveralSourcesOnOneChannelAndKeyEndWithTheLastHolder)
{
    const Case cases[] {
        { "two overlapping sources: one note from the first on to the last off",
          { { { "on", 1, 60, 10 }, { "on", 1, 60, 20 }, { "off", 1, 60, 30 }, { "off", 1, 60, 40 } } },
          " on 1/60@10 off 1/60@40" },
        { "two sources restriking a held key at one sample: both let go, and the key is struck again",
          { { { "on", 1, 60, 0 }, { "on", 1, 60, 0 } },
            { { "off", 1, 60, 5 }, { "on", 1, 60, 5 }, { "off", 1, 60, 5 }, { "on", 1, 60, 5 } },
            { { "off", 1, 60, 9 }, { "off", 1, 60, 9 } } },
          " on 1/60@0 off 1/60@69 on 1/60@69 off 1/60@137" },
        { "one source restriking: off then on",
          { { { "on", 1, 60, 0 }, { "off", 1, 60, 30 }, { "on", 1, 60, 30 }, { "off", 1, 60, 50 } } },
          " on 1/60@0 off 1/60@30 on 1/60@30 off 1/60@50" },
        { "ratchet hits that touch, the next hit's note-on written before the ending one's note-off: every hit is struck",
          { { { "on", 1, 60, 0 }, { "on", 1, 60, 30 }, { "off", 1, 60, 30 }, { "on", 1, 60, 50 }, { "off", 1, 60, 50 }, { "off", 1, 60, 60 } } },
          " on 1/60@0 off 1/60@30 on 1/60@30 off 1/60@50 on 1/60@50 off 1/60@60" },
        { "... also at a block's first sample",
          { { { "on", 1, 60, 10 } }, { { "on", 1, 60, 0 }, { "off", 1, 60, 0 }, { "off", 1, 60, 20 } } },
          " on 1/60@10 off 1/60@64 on 1/60@64 off 1/60@84" },
        { "a note of one source ends where another's strikes the key, whichever comes first: struck again",
          { { { "on", 1, 60, 0 }, { "on", 1, 60, 30 }, { "off", 1, 60, 30 }, { "off", 1, 60, 50 } },
            { { "on", 1, 60, 10 }, { "off", 1, 60, 30 }, { "on", 1, 60, 30 }, { "off", 1, 60, 50 } } },
          " on 1/60@0 off 1/60@30 on 1/60@30 off 1/60@50 on 1/60@74 off 1/60@94 on 1/60@94 off 1/60@114" },
        { "a source that holds the key across the sample keeps it sounding through another's touching hits",
          { { { "on", 1, 60, 0 }, { "on", 1, 60, 10 }, { "on", 1, 60, 30 }, { "off", 1, 60, 30 }, { "off", 1, 60, 50 }, { "off", 1, 60, 60 } } },
          " on 1/60@0 off 1/60@60" },
        { "a hit ending where a note of zero length strikes and ends: struck again, then ended a sample on",
          { { { "on", 1, 60, 0 }, { "on", 1, 60, 30 }, { "off", 1, 60, 30 }, { "off", 1, 60, 30 } } },
          " on 1/60@0 off 1/60@30 on 1/60@30 off 1/60@31" },
        { "a note-off at the sample of its note-on goes one sample later",
          { { { "on", 2, 61, 7 }, { "off", 2, 61, 7 }, { "on", 2, 62, 9 }, { "off", 2, 62, 20 } } },
          " on 2/61@7 off 2/61@8 on 2/62@9 off 2/62@20" },
        { "... into the next block from the block's last sample",
          { { { "on", 2, 61, blockSize - 1 }, { "off", 2, 61, blockSize - 1 } }, { { "on", 2, 61, 0 } }, { { "off", 2, 61, 3 } } },
          " on 2/61@63 off 2/61@64 on 2/61@64 off 2/61@131" },
        { "a note-on of another source at that sample keeps the key sounding",
          { { { "on", 3, 40, 4 }, { "off", 3, 40, 4 }, { "on", 3, 40, 4 }, { "off", 3, 40, 12 } } },
          " on 3/40@4 off 3/40@12" },
        { "other channels and keys are apart",
          { { { "on", 1, 60, 1 }, { "on", 2, 60, 1 }, { "on", 1, 61, 1 }, { "off", 2, 60, 2 }, { "off", 1, 61, 3 }, { "off", 1, 60, 4 } } },
          " on 1/60@1 on 2/60@1 on 1/61@1 off 2/60@2 off 1/61@3 off 1/60@4" },
        { "a note-off of a key nobody holds is dropped",
          { { { "off", 1, 60, 3 }, { "on", 1, 60, 5 }, { "off", 1, 60, 9 }, { "off", 1, 60, 10 } } },
          " on 1/60@5 off 1/60@9" },
        { "at one sample note-offs go before the note-ons of other keys, struck first ...",
          { { { "on", 1, 60, 0 }, { "on", 1, 61, 10 }, { "on", 2, 5, 10 }, { "off", 1, 60, 10 }, { "off", 1, 61, 20 }, { "off", 2, 5, 20 } } },
          " on 1/60@0 off 1/60@10 on 1/61@10 on 2/5@10 off 1/61@20 off 2/5@20" },
        { "... or let go first: either way the same, whatever the sources' order",
          { { { "on", 1, 60, 0 }, { "off", 1, 60, 10 }, { "on", 1, 61, 10 }, { "on", 2, 5, 10 }, { "off", 2, 5, 20 }, { "off", 1, 61, 20 } } },
          " on 1/60@0 off 1/60@10 on 1/61@10 on 2/5@10 off 2/5@20 off 1/61@20" },
        { "all-notes-off ends the channel's keys and their holders",
          { { { "on", 1, 60, 0 }, { "on", 1, 60, 1 }, { "cc123", 1, 0, 5 }, { "off", 1, 60, 6 }, { "on", 1, 60, 8 }, { "off", 1, 60, 9 } } },
          " on 1/60@0 cc123 1@5 on 1/60@8 off 1/60@9" },
    };

    for (const auto& c : cases)
    {
        HostNoteMerger merger;
        juce::MidiBuffer scratch;
        std::string got;

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            auto midi = makeBlock (c.blocks[b]);
            merger.merge (midi, scratch, blockSize, (juce::int64) b * blockSize);
            got += describe (midi, (int) b);
        }

        for (int b = (int) c.blocks.size(); b < (int) c.blocks.size() + 2; ++b)
        {
            juce::MidiBuffer midi;
            merger.merge (midi, scratch, blockSize, (juce::int64) b * blockSize);
            got += describe (midi, b);
        }

        EXPECT_EQ (got, std::string (c.expected)) << c.name;
    }
}

TEST (HostNoteMerger, EveryHitOfAnEnginesRatchetWhoseHitsTouchIsStruck)
{
    // One step of four hits, the first long and the others short, each ending where the next
    // begins (gate 1). Where an ending hit's exact time falls a rounding after the next hit's,
    // at the same sample, the engine writes the next hit's note-on first.
    using namespace velto::test;
    FakePlayHead head;
    head.bpm = 120.0;
    constexpr double rate = 44100.0;
    auto engine = std::make_unique<PlaybackEngine>();
    engine->setSampleRate (rate);
    engine->setHostDriven (true);
    engine->setPlayHead (&head);
    engine->setNoteValue (5);   // sixteenths: 5512.5 samples a step
    engine->setPlayMode (1);    // once through
    engine->setCompiledSteps (makeStepSequence ({ withRatchets (makeStep (60, 1.0f), 4, RatchetTiming::longFirst) }), false);
    engine->start();

    HostNoteMerger merger;
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi, scratch;
    std::string got;

    for (int b = 0; b < 10000 / blockSize; ++b)
    {
        head.ppq = (double) (b * blockSize) * head.bpm / 60.0 / rate;
        midi.clear();
        engine->processBlockEvents (audio, blockSize, &midi);
        merger.merge (midi, scratch, blockSize, (juce::int64) b * blockSize);
        got += describe (midi, b);
    }

    // The hits as the plan lays them out: 2/3 of the step, then a third of the rest each.
    EXPECT_EQ (got, " on 1/60@0 off 1/60@3675 on 1/60@3675 off 1/60@4288 on 1/60@4288 off 1/60@4900 on 1/60@4900 off 1/60@5513");
}

namespace
{
    /** One source's note on a key: from `start` to `end` (the same sample for a note of zero length). */
    struct SourceNote
    {
        int key;
        juce::int64 start, end;
    };

    /** Random sources on channel 1, keys 60 and 61, each holding a key at most once at a time:
        notes of any length, zero included, often starting where the source's last one ended. */
    std::vector<std::vector<SourceNote>> makeSources (juce::Random& random, juce::int64 length)
    {
        std::vector<std::vector<SourceNote>> sources ((size_t) (1 + random.nextInt (4)));

        for (auto& notes : sources)
            for (int key = 60; key <= 61; ++key)
                for (auto t = (juce::int64) random.nextInt (40); t < length;)
                {
                    const auto duration = random.nextInt (5) == 0 ? 0 : 1 + random.nextInt (random.nextBool() ? 3 : 60);
                    notes.push_back ({ key, t, t + duration });
                    const auto touching = duration > 0 && random.nextInt (3) != 0;
                    const auto gap = duration == 0 ? 1 + random.nextInt (20) : (touching ? 0 : random.nextInt (40));
                    t += duration + gap;
                }

        return sources;
    }

    /** The sources' notes as the merger gets them: at each sample every source's events
        together, the sources in a random order, and a source's own events in a random order but
        for a note of zero length, whose note-on comes before its note-off. */
    std::map<juce::int64, std::vector<juce::MidiMessage>> writeSources (const std::vector<std::vector<SourceNote>>& sources, juce::Random& random)
    {
        std::map<juce::int64, std::vector<std::vector<juce::MidiMessage>>> perSource;

        for (size_t s = 0; s < sources.size(); ++s)
            for (const auto& note : sources[s])
                for (const auto& [at, message] : { std::pair (note.start, juce::MidiMessage::noteOn (1, note.key, (juce::uint8) 100)),
                                                   std::pair (note.end, juce::MidiMessage::noteOff (1, note.key)) })
                {
                    auto& atSample = perSource[at];
                    atSample.resize (sources.size());
                    auto& events = atSample[s];

                    // A note-off of zero length goes behind its note-on; anything else anywhere.
                    const auto earliest = message.isNoteOff() && note.start == note.end ? events.size() : 0;
                    const auto place = earliest + (size_t) random.nextInt ((int) (events.size() - earliest) + 1);
                    events.insert (events.begin() + (long) place, message);
                }

        std::map<juce::int64, std::vector<juce::MidiMessage>> written;

        for (auto& [at, bySource] : perSource)
        {
            std::vector<size_t> order (bySource.size());

            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;

            for (size_t i = order.size(); i > 1; --i)
                std::swap (order[i - 1], order[(size_t) random.nextInt ((int) i)]);

            for (const auto s : order)
                written[at].insert (written[at].end(), bySource[s].begin(), bySource[s].end());
        }

        return written;
    }

    /** The merged stream, in blocks of sizes drawn from `sizes`, as (sample, message) lines. */
    std::vector<std::pair<juce::int64, juce::MidiMessage>> mergeInBlocks (const std::map<juce::int64, std::vector<juce::MidiMessage>>& written,
                                                                          juce::int64 length, juce::Random sizes)
    {
        HostNoteMerger merger;
        juce::MidiBuffer midi, scratch;
        std::vector<std::pair<juce::int64, juce::MidiMessage>> out;

        for (juce::int64 start = 0; start < length;)
        {
            const auto size = 1 + sizes.nextInt (sizes.nextBool() ? 8 : 300);
            midi.clear();

            for (auto it = written.lower_bound (start); it != written.end() && it->first < start + size; ++it)
                for (const auto& message : it->second)
                    midi.addEvent (message, (int) (it->first - start));

            merger.merge (midi, scratch, size, start);

            for (const auto m : midi)
                out.emplace_back (start + m.samplePosition, m.getMessage());

            start += size;
        }

        return out;
    }
}

TEST (HostNoteMerger, RandomSourcesAreMergedIntoWhatTheirNotesPlay)
{
    // What the host must get of the sources' notes on a key, sample by sample: a note-on where
    // a note starts and no other note sounds on across that sample (so every hit of touching
    // hits is struck), and only where a note starts; while a note sounds on across a sample, no
    // note-off and no note-on there (but for notes of zero length, struck and ended there: their
    // note-offs cannot be told from those of the notes that sounded, and as many of them end
    // those); after a sample, sound wherever a note sounds on, or one of zero length was struck
    // there (its note-off a sample later); nothing left sounding; and the same however the
    // blocks are cut.
    for (int seed = 1; seed <= 300; ++seed)
    {
        juce::Random random (seed * 104729 + 7);   // neighbouring small seeds start alike
        constexpr juce::int64 length = 3000;
        const auto sources = makeSources (random, length);
        const auto written = writeSources (sources, random);
        const auto merged = mergeInBlocks (written, length + 200, juce::Random (seed * 31 + 7));
        const auto again = mergeInBlocks (written, length + 200, juce::Random (seed * 17 + 3));
        ASSERT_EQ (again.size(), merged.size()) << "seed " << seed << ": blocks cut otherwise differ";

        for (size_t i = 0; i < merged.size(); ++i)
            ASSERT_TRUE (merged[i].first == again[i].first && merged[i].second.getDescription() == again[i].second.getDescription())
                << "seed " << seed << ": blocks cut otherwise differ at message " << i;

        for (int key = 60; key <= 61; ++key)
        {
            std::vector<SourceNote> notes;

            for (const auto& source : sources)
                for (const auto& note : source)
                    if (note.key == key)
                        notes.push_back (note);

            const auto any = [&notes] (auto predicate) { return std::any_of (notes.begin(), notes.end(), predicate); };
            std::map<juce::int64, std::vector<bool>> host;   // per sample, its note-ons (true) and note-offs in order

            for (const auto& [at, message] : merged)
                if (message.getNoteNumber() == key)
                    host[at].push_back (message.isNoteOn());

            std::vector<juce::int64> samples;

            for (const auto& note : notes)
                for (const auto at : { note.start, note.end, note.end + 1 })
                    samples.push_back (at);

            for (const auto& [at, events] : host)
                samples.push_back (at);

            std::sort (samples.begin(), samples.end());
            samples.erase (std::unique (samples.begin(), samples.end()), samples.end());
            auto sounding = false;

            for (const auto t : samples)
            {
                const auto where = "seed " + std::to_string (seed) + ", key " + std::to_string (key) + ", sample " + std::to_string (t);
                const auto count = [&notes] (auto predicate) { return std::count_if (notes.begin(), notes.end(), predicate); };
                const auto heldAcross = count ([t] (const SourceNote& n) { return n.start < t && t < n.end; });
                const auto zeroLength = count ([t] (const SourceNote& n) { return n.start == t && n.end == t; });
                const auto starts = any ([t] (const SourceNote& n) { return n.start == t; });
                const auto soundsAfter = any ([t] (const SourceNote& n) { return n.start <= t && t < n.end; }) || zeroLength > 0;
                // Notes of zero length as many as those that sound on across the sample end them.
                const auto carriedOver = heldAcross > zeroLength;
                auto struck = false, ended = false;

                for (const auto on : host[t])
                {
                    ASSERT_NE (on, sounding) << where << ": " << (on ? "a note-on of a sounding key" : "a note-off of a silent key");
                    sounding = on;
                    (on ? struck : ended) = true;
                }

                EXPECT_EQ (struck, starts && ! carriedOver) << where << (struck ? ": struck" : ": not struck");
                EXPECT_FALSE (ended && carriedOver) << where << ": a sounding note cut";
                EXPECT_EQ (sounding, soundsAfter) << where;
            }

            EXPECT_FALSE (sounding) << "seed " << seed << ", key " << key << ": left sounding";
        }

        if (::testing::Test::HasFailure())
            break;
    }
}

TEST (HostNoteMerger, MergesWithoutAllocatingAndForgetsEverythingOnReset)
{
    HostNoteMerger merger;
    juce::MidiBuffer scratch;
    scratch.ensureSize (65536);
    auto midi = makeBlock ({ { "on", 1, 60, 0 }, { "on", 1, 60, 1 }, { "on", 4, 11, 2 }, { "on", 4, 12, 9 }, { "off", 4, 11, 9 },
                             { "on", 4, 10, 63 }, { "off", 4, 10, 63 } });
    midi.ensureSize (65536);

    {
        velto::test::AllocationCounter counter;
        merger.merge (midi, scratch, blockSize, 0);
        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_EQ (merger.holdersOf (1, 60), 2);
    merger.reset();
    EXPECT_EQ (merger.holdersOf (1, 60), 0);

    // Neither the holders nor the note-off that waited for the next block survive a reset.
    juce::MidiBuffer next;
    merger.merge (next, scratch, blockSize, blockSize);
    EXPECT_EQ (describe (next, 1), "");
}
