#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/Waiting.h"

#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

// Where a host note's pattern sounds, seen from outside: the built bundle, the default
// "Init" block, 48 kHz, 120 BPM, the transport playing, one note-on of 60 at sample 12004.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int samplesPerBeat = 24000;
    constexpr juce::int64 noteSample = 12004;
    constexpr juce::int64 renderLength = 3 * 48000;

    struct Rendered
    {
        std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> messages;
        velto::test::NoteBalance notes;

        std::vector<juce::int64> noteOnSamples() const
        {
            std::vector<juce::int64> out;

            for (const auto& [sample, bytes] : messages)
                if ((bytes[0] & 0xf0) == 0x90 && bytes[2] > 0)
                    out.push_back (sample);

            return out;
        }

        struct Note
        {
            juce::int64 on, off;
        };

        /** Every note as its note-on's and note-off's samples (each note-off closes the oldest
            waiting note-on of its channel and key). */
        std::vector<Note> notesPlayed() const
        {
            std::vector<Note> out;
            std::map<int, std::vector<juce::int64>> waiting;

            for (const auto& [sample, bytes] : messages)
            {
                const auto type = bytes[0] & 0xf0;
                const auto key = ((bytes[0] & 0x0f) << 7) | bytes[1];

                if (type == 0x90 && bytes[2] > 0)
                {
                    waiting[key].push_back (sample);
                }
                else if ((type == 0x80 || type == 0x90) && ! waiting[key].empty())
                {
                    out.push_back ({ waiting[key].front(), sample });
                    waiting[key].erase (waiting[key].begin());
                }
            }

            return out;
        }
    };

    /** How one render plays the host's part. */
    struct Take
    {
        bool offline = true;
        std::function<int (int blockIndex)> blockSizeAt = [] (int) { return 512; };
        int settleMs = 0;   // real time: the message thread's time after each block
        juce::int64 noteOn = noteSample;
        juce::int64 noteOff = noteSample + 2 * 48000;
        juce::int64 length = renderLength;
        int ticksPerQuarter = 0;   // > 0: the play head floors its position to these ticks
        double bpm = 120.0;
        /** When set, the tempo becomes `bpmAfter` from the first block that starts at or after this sample. */
        juce::int64 tempoChangeFrom = -1;
        double bpmAfter = 120.0;
        /** When set, the key is let go where this puts it, from the sample of the first note-on that
            sounds (wherever the message thread's service put it), and the take runs a beat past
            that; noteOff is then ignored, and length only caps the take until the release is known. */
        std::function<juce::int64 (juce::int64 firstOn)> releaseAt;
        /** When set (end > start, in samples at the take's tempo), the host loops between these
            samples of its song; it cuts its blocks where the loop ends unless `wrapsInsideBlocks`. */
        juce::int64 loopStart = 0, loopEnd = 0;
        bool wrapsInsideBlocks = false;
        bool givesTempo = true;   // false: the host moves at `bpm` but does not say so
    };

    /** Renders through a fresh plug-in, the note-on of 60 and its note-off where the take puts them. */
    Rendered render (Take take)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);

        Rendered result;

        if (found.size() != 1)
        {
            ADD_FAILURE() << "the bundle offers no plug-in";
            return result;
        }

        constexpr int maxBlock = 4096;
        juce::String error;
        auto plugin = formats.createPluginInstance (*found[0], rate, maxBlock, error);

        if (plugin == nullptr)
        {
            ADD_FAILURE() << error;
            return result;
        }

        velto::test::FakePlayHead head;
        plugin->setPlayHead (&head);
        plugin->enableAllBuses();
        plugin->setNonRealtime (take.offline);
        plugin->setRateAndBufferSizeDetails (rate, maxBlock);
        plugin->prepareToPlay (rate, maxBlock);

        head.bpm = take.bpm;
        head.givesTempo = take.givesTempo;

        juce::int64 tempoChangedAt = -1;

        const auto looping = take.loopEnd > take.loopStart;

        // Where the host's song is after `position` samples of playing: past the loop's end, back in it.
        const auto songAt = [&take, looping] (juce::int64 position) {
            if (! looping || position < take.loopEnd)
                return position;

            return take.loopStart + (position - take.loopEnd) % (take.loopEnd - take.loopStart);
        };

        if (looping)
        {
            head.looping = true;
            head.loopStart = (double) take.loopStart * take.bpm / 60.0 / rate;
            head.loopEnd = (double) take.loopEnd * take.bpm / 60.0 / rate;
        }

        const auto placeHead = [&head, &take, &tempoChangedAt, &songAt] (juce::int64 playedPosition) {
            const auto position = songAt (playedPosition);

            if (take.tempoChangeFrom >= 0 && position >= take.tempoChangeFrom && tempoChangedAt < 0)
                tempoChangedAt = position;

            if (tempoChangedAt < 0)
            {
                head.ppq = (double) position * take.bpm / 60.0 / rate;
            }
            else
            {
                head.bpm = take.bpmAfter;
                head.ppq = ((double) tempoChangedAt * take.bpm + (double) (position - tempoChangedAt) * take.bpmAfter) / 60.0 / rate;
            }

            head.timeInSamples = position;

            if (take.ticksPerQuarter > 0)
                head.ppq = std::floor (head.ppq * take.ticksPerQuarter) / take.ticksPerQuarter;
        };

        juce::AudioBuffer<float> audio (2, maxBlock);
        juce::int64 position = 0;

        for (int block = 0; position < take.length; ++block)
        {
            auto size = (int) juce::jmin ((juce::int64) juce::jlimit (1, maxBlock, take.blockSizeAt (block)),
                                          take.length - position);

            // A host that cuts its blocks at the loop's end ends this one there.
            if (looping && ! take.wrapsInsideBlocks)
            {
                const auto song = songAt (position);
                const auto toEnd = take.loopEnd - song;

                if (song < take.loopEnd && toEnd < size)
                    size = (int) toEnd;
            }

            juce::MidiBuffer midi;

            if (take.noteOn >= position && take.noteOn < position + size)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (int) (take.noteOn - position));

            if (take.noteOff >= position && take.noteOff < position + size)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (take.noteOff - position));

            placeHead (position);
            audio.setSize (2, size, false, false, true);
            audio.clear();
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
            {
                const auto* data = m.data;
                result.messages.push_back ({ position + m.samplePosition, std::vector<juce::uint8> (data, data + m.numBytes) });
                result.notes.track (m.getMessage());
            }

            if (take.releaseAt && take.noteOff < take.noteOn)
            {
                if (const auto ons = result.noteOnSamples(); ! ons.empty())
                {
                    take.noteOff = take.releaseAt (ons.front());
                    take.length = take.noteOff + samplesPerBeat;
                }
            }

            position += size;

            if (take.settleMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (take.settleMs));
        }

        // The key's release reaches the pattern; what still sounds ends within a few blocks.
        velto::test::repeatUntil ([&] {
            juce::MidiBuffer midi;
            audio.setSize (2, 512, false, false, true);
            placeHead (position);
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
                result.notes.track (m.getMessage());

            position += 512;
            std::this_thread::sleep_for (std::chrono::milliseconds (take.offline ? 0 : 1)); },
                                  [&] { return result.notes.sounding() == 0; });

        plugin->releaseResources();
        return result;
    }

    Rendered render (bool offline, const std::function<int (int blockIndex)>& blockSizeAt, int settleMs)
    {
        Take take;
        take.offline = offline;
        take.blockSizeAt = blockSizeAt;
        take.settleMs = settleMs;
        return render (take);
    }

    /** The key held from sample 12004 to 250000 in blocks of 70, 1024 and varying sizes: a host
        that plays `take` and one that `otherHost` makes of it hear the same bytes, and nothing is
        left sounding. */
    void expectHostsPlayAlike (Take take, const std::function<void (Take&)>& otherHost)
    {
        const std::pair<const char*, std::function<int (int)>> sizes[] = {
            { "70", [] (int) { return 70; } },
            { "1024", [] (int) { return 1024; } },
            { "varying", [] (int block) { return 1 + (block * 7919) % 3000; } },
        };

        take.noteOn = 12004;
        take.noteOff = 250000;
        take.length = 260000;

        for (const auto& [name, sizeAt] : sizes)
        {
            take.blockSizeAt = sizeAt;
            const auto reference = render (take);
            auto other = take;
            otherHost (other);
            const auto heard = render (other);

            ASSERT_GE (reference.noteOnSamples().size(), 8u) << name;
            EXPECT_TRUE (heard.messages == reference.messages) << "blocks of " << name;
            EXPECT_EQ (heard.notes.sounding(), 0) << name;
        }
    }

    struct BlockPattern
    {
        const char* name;
        std::function<int (int)> sizeAt;
    };

    std::vector<BlockPattern> blockPatterns()
    {
        return {
            { "1", [] (int) { return 1; } },
            { "64", [] (int) { return 64; } },
            { "512", [] (int) { return 512; } },
            { "2048", [] (int) { return 2048; } },
            { "changing", [] (int block) { return 1 + (block * 7919) % 3000; } },
        };
    }
}

TEST (Vst3Timing, OfflineRendersStartAtTheNoteAndAgreeForEveryBlockSize)
{
    const auto reference = render (
        true, [] (int) { return 512; }, 0);
    const auto ons = reference.noteOnSamples();
    ASSERT_GE (ons.size(), 4u);
    EXPECT_EQ (ons[0], noteSample);

    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ (ons[i], noteSample + (juce::int64) i * samplesPerBeat) << i;

    EXPECT_EQ (reference.notes.sounding(), 0);

    for (const auto& pattern : blockPatterns())
    {
        for (int run = 0; run < 2; ++run)
        {
            const auto again = render (true, pattern.sizeAt, 0);
            EXPECT_TRUE (again.messages == reference.messages) << "blocks of " << pattern.name << ", run " << run;
            EXPECT_EQ (again.notes.sounding(), 0) << pattern.name;
        }
    }
}

TEST (Vst3Timing, RealTimeNotesAfterTheFirstLandOnTheGridOfTheHostNote)
{
    for (const auto& pattern : blockPatterns())
    {
        if (std::string (pattern.name) == "1")
            continue;   // a sleep after every single sample would take minutes

        const auto rendered = render (false, pattern.sizeAt, 1);
        const auto ons = rendered.noteOnSamples();
        ASSERT_GE (ons.size(), 3u) << pattern.name;

        // The first sounds once the note was served: within the grid's first step, or on a
        // later line of the grid when the note was served later than that; the grid holds.
        EXPECT_GE (ons[0], noteSample) << pattern.name;
        const auto firstLine = ons[0] < noteSample + samplesPerBeat ? 0 : (ons[0] - noteSample) / samplesPerBeat;

        for (size_t i = 0; i < ons.size(); ++i)
        {
            if (i > 0 || firstLine > 0)
            {
                EXPECT_EQ (ons[i], noteSample + (firstLine + (juce::int64) i) * samplesPerBeat)
                    << pattern.name << ", note " << i << ", the first at " << ons[0];
            }
        }

        EXPECT_EQ (rendered.notes.sounding(), 0) << pattern.name;
    }
}

TEST (Vst3Timing, AHostThatRoundsItsPositionMovesNoStep)
{
    // The host reports its position floored to 1/1920 of a quarter at every block; the key is
    // held for exactly four steps and let go on the fifth step's sample.
    Take take;
    take.noteOn = 342000;
    take.noteOff = 438000;
    take.length = 480000;
    take.blockSizeAt = [] (int) { return 1024; };

    const auto exact = render (take);
    take.ticksPerQuarter = 1920;

    const auto ons = exact.noteOnSamples();
    ASSERT_EQ (ons.size(), 4u);

    for (size_t i = 0; i < ons.size(); ++i)
        EXPECT_EQ (ons[i], take.noteOn + (juce::int64) i * samplesPerBeat) << i;

    const auto asked = exact.notesPlayed().front().off - exact.notesPlayed().front().on;

    struct Blocks
    {
        const char* name;
        std::function<int (int)> sizeAt;
    };
    const Blocks sizes[] = {
        { "64", [] (int) { return 64; } },
        { "256", [] (int) { return 256; } },
        { "1024", [] (int) { return 1024; } },
        { "2048", [] (int) { return 2048; } },
        { "varying", [] (int block) { return 1 + (block * 7919) % 3000; } },
    };

    for (const auto& blocks : sizes)
    {
        take.blockSizeAt = blocks.sizeAt;
        const auto rounded = render (take);
        EXPECT_TRUE (rounded.messages == exact.messages) << "blocks of " << blocks.name;

        for (const auto& note : rounded.notesPlayed())
        {
            EXPECT_LT (note.on, take.noteOff) << blocks.name;
            EXPECT_GE (note.off - note.on, asked) << "blocks of " << blocks.name << ", the note at " << note.on;
        }

        EXPECT_EQ (rounded.notes.sounding(), 0) << blocks.name;
    }
}

TEST (Vst3Timing, AHostThatRoundsItsPositionAtATempoChangeMovesNoStep)
{
    // The tempo goes from 120 to 97 BPM between two ticks, at the first block from sample 96000
    // on, while the key is held: the steps after it land where they land for a host that
    // reports its position exactly, in every block size.
    Take take;
    take.tempoChangeFrom = 96000 + 77;
    take.bpmAfter = 97.0;

    expectHostsPlayAlike (take, [] (Take& rounding) { rounding.ticksPerQuarter = 960; });
}

TEST (Vst3Timing, AHostThatWrapsItsLoopInsideABlockPlaysAsOneThatCutsTheBlockThere)
{
    // The host loops over beats 3 and 4 while the key is held. A host that does not cut its
    // blocks at the loop's end plays the same bytes as one that does, in block sizes that do
    // not divide the loop.
    Take take;
    take.loopStart = 2 * samplesPerBeat;
    take.loopEnd = 4 * samplesPerBeat;

    expectHostsPlayAlike (take, [] (Take& wrapping) { wrapping.wrapsInsideBlocks = true; });

    // A loop of 1,700 samples over the step on beat 3 ends twice in some of the varying blocks
    // (up to 3,000 samples): the host wraps at each end.
    take.loopEnd = take.loopStart + 1700;

    expectHostsPlayAlike (take, [] (Take& wrapping) { wrapping.wrapsInsideBlocks = true; });

    // A host that gives no tempo moves at the one its engines play (the stored 120): its loop
    // ends where that tempo puts them.
    take.givesTempo = false;

    expectHostsPlayAlike (take, [] (Take& wrapping) { wrapping.wrapsInsideBlocks = true; });
}

TEST (Vst3Timing, RealTimeReleaseEndsThePatternOnItsOwnSample)
{
    // The key is let go on the sample of the pattern's fifth step: that step never sounds, and
    // nothing sounds past the release, whether or not the message thread has served it yet.
    for (const auto blockSize : { 256, 1024, 2048 })
    {
        Take take;
        take.offline = false;
        take.settleMs = 1;
        take.blockSizeAt = [blockSize] (int) { return blockSize; };
        take.noteOn = 12004;

        // The first note sounds on the host note's sample when the builds made ahead were ready,
        // else once the message thread served it, on a line of the same grid: the key is let go
        // four steps after it, however late a loaded machine served it.
        const auto held = (juce::int64) 4 * samplesPerBeat;
        take.releaseAt = [held] (juce::int64 firstOn) { return firstOn + held; };
        take.noteOff = -1;
        take.length = take.noteOn + 60 * 48000;   // ends a beat after the release

        const auto rendered = render (take);
        const auto played = rendered.notesPlayed();
        ASSERT_GE (played.size(), 3u) << blockSize;
        const auto release = played.front().on + held;

        for (const auto& note : played)
        {
            EXPECT_LT (note.on, release) << blockSize;
            EXPECT_LE (note.off, release) << blockSize << ", the note at " << note.on;
        }

        EXPECT_EQ (rendered.notes.sounding(), 0) << blockSize;
    }
}

TEST (Vst3Timing, AReleaseOnAStepAtAFractionalTempoEndsTheStepBeforeIt)
{
    // 97 BPM at 48 kHz: a quarter lasts 29690.72 samples. As a DAW plays a note from beat 1 held
    // for exactly two quarters, the note-on and the note-off come on the whole samples at or
    // before those positions (29690 and 89072); the third step lies on the release and is ended
    // by it, in every block size, offline and in real time.
    constexpr double quarter = 60.0 / 97.0 * rate;
    const auto stepLine = [] (juce::int64 quarters) { return (juce::int64) std::floor ((double) quarters * quarter); };

    struct Case
    {
        const char* name;
        bool offline;
        std::function<int (int)> sizeAt;
    };
    const Case cases[] = {
        { "offline, 64", true, [] (int) { return 64; } },
        { "offline, 1000", true, [] (int) { return 1000; } },
        { "offline, varying", true, [] (int block) { return 1 + (block * 7919) % 3000; } },
        { "real time, 512", false, [] (int) { return 512; } },
        { "real time, 2048", false, [] (int) { return 2048; } },
    };

    for (const auto& c : cases)
    {
        Take take;
        take.bpm = 97.0;
        take.noteOn = stepLine (1);
        take.offline = c.offline;
        take.settleMs = c.offline ? 0 : 1;
        take.blockSizeAt = c.sizeAt;

        // In real time a note whose builds were not ready sounds once the message thread served
        // it, within a later step of the same grid; the key is then let go two lines after that
        // step's own line.
        juce::int64 firstLine = 1;

        if (c.offline)
        {
            take.noteOff = stepLine (3);
            take.length = 120000;
        }
        else
        {
            take.noteOff = -1;
            take.length = take.noteOn + 60 * 48000;
            take.releaseAt = [&firstLine, &stepLine] (juce::int64 firstOn) {
                firstLine = (juce::int64) std::ceil ((double) (firstOn + 1) / quarter) - 1;   // the last line at or before it
                return stepLine (firstLine + 2);
            };
        }

        const auto played = render (take).notesPlayed();

        ASSERT_EQ (played.size(), 2u) << c.name;
        if (c.offline)
            EXPECT_EQ (played[0].on, stepLine (firstLine)) << c.name;
        else
            EXPECT_LT (played[0].on, stepLine (firstLine + 1)) << c.name;

        EXPECT_EQ (played[1].on, stepLine (firstLine + 1)) << c.name;
        EXPECT_EQ (played[1].off, stepLine (firstLine + 2)) << c.name;
    }
}
