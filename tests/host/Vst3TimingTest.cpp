#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/Waiting.h"

#include <functional>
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
    };

    /** Renders three seconds through a fresh plug-in, the note-on at noteSample and its
        note-off two seconds later; `blockSizeAt` gives each block's size. */
    Rendered render (bool offline, const std::function<int (int blockIndex)>& blockSizeAt, int settleMs)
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
        plugin->setNonRealtime (offline);
        plugin->setRateAndBufferSizeDetails (rate, maxBlock);
        plugin->prepareToPlay (rate, maxBlock);

        const auto noteOffSample = noteSample + 2 * 48000;
        juce::AudioBuffer<float> audio (2, maxBlock);
        juce::int64 position = 0;

        for (int block = 0; position < renderLength; ++block)
        {
            const auto size = (int) juce::jmin ((juce::int64) juce::jlimit (1, maxBlock, blockSizeAt (block)),
                                                renderLength - position);
            juce::MidiBuffer midi;

            if (noteSample >= position && noteSample < position + size)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (int) (noteSample - position));

            if (noteOffSample >= position && noteOffSample < position + size)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (noteOffSample - position));

            head.ppq = (double) position / samplesPerBeat;
            audio.setSize (2, size, false, false, true);
            audio.clear();
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
            {
                const auto* data = m.data;
                result.messages.push_back ({ position + m.samplePosition, std::vector<juce::uint8> (data, data + m.numBytes) });
                result.notes.track (m.getMessage());
            }

            position += size;

            if (settleMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
        }

        // The key's release reaches the pattern; what still sounds ends within a few blocks.
        velto::test::repeatUntil ([&]
        {
            juce::MidiBuffer midi;
            audio.setSize (2, 512, false, false, true);
            head.ppq = (double) position / samplesPerBeat;
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
                result.notes.track (m.getMessage());

            position += 512;
            std::this_thread::sleep_for (std::chrono::milliseconds (offline ? 0 : 1));
        },
        [&] { return result.notes.sounding() == 0; });

        plugin->releaseResources();
        return result;
    }

    struct BlockPattern
    {
        const char* name;
        std::function<int (int)> sizeAt;
    };

    std::vector<BlockPattern> blockPatterns()
    {
        return {
            { "1",        [] (int) { return 1; } },
            { "64",       [] (int) { return 64; } },
            { "512",      [] (int) { return 512; } },
            { "2048",     [] (int) { return 2048; } },
            { "changing", [] (int block) { return 1 + (block * 7919) % 3000; } },
        };
    }
}

TEST (Vst3Timing, OfflineRendersStartAtTheNoteAndAgreeForEveryBlockSize)
{
    const auto reference = render (true, [] (int) { return 512; }, 0);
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

        // The first sounds once the note was served, before the grid's second step.
        EXPECT_GE (ons[0], noteSample) << pattern.name;
        EXPECT_LT (ons[0], noteSample + samplesPerBeat) << pattern.name;

        for (size_t i = 1; i < ons.size(); ++i)
            EXPECT_EQ (ons[i], noteSample + (juce::int64) i * samplesPerBeat)
                << pattern.name << ", note " << i << ", the first at " << ons[0];

        EXPECT_EQ (rendered.notes.sounding(), 0) << pattern.name;
    }
}
