#include <gtest/gtest.h>

#include "Processor/HostNoteMerger.h"
#include "support/AllocationCounter.h"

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
        { "two sources restriking a held key at one sample: the note goes on",
          { { { "on", 1, 60, 0 }, { "on", 1, 60, 0 } },
            { { "off", 1, 60, 5 }, { "on", 1, 60, 5 }, { "off", 1, 60, 5 }, { "on", 1, 60, 5 } },
            { { "off", 1, 60, 9 }, { "off", 1, 60, 9 } } },
          " on 1/60@0 off 1/60@137" },
        { "one source restriking: off then on",
          { { { "on", 1, 60, 0 }, { "off", 1, 60, 30 }, { "on", 1, 60, 30 }, { "off", 1, 60, 50 } } },
          " on 1/60@0 off 1/60@30 on 1/60@30 off 1/60@50" },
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
