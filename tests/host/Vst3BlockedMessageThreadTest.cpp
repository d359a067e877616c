#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/FakePlayHead.h"
#include "support/HostNoteStarts.h"
#include "support/MessageThreadHold.h"
#include "support/NoteBalance.h"
#include "support/Waiting.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

// A host note-on while the plug-in's message thread is busy: the built bundle with its
// default "Init" block, 48 kHz, 120 BPM, the transport playing, the audio called at the pace
// of real time. The plug-in's own message thread (JUCE's, inside the bundle) is held in a
// signal handler for 300 ms of audio (real time) while the note arrives; its pattern's first note must
// still come on the note's own sample, started on the audio thread from a build made ahead.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int samplesPerBeat = 24000;

    /** A plug-in played block by block in real time, its output gathered. */
    struct RealTimeHost
    {
        explicit RealTimeHost (int blockSizeToUse) : blockSize (blockSizeToUse)
        {
            formats.addFormat (new juce::VST3PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formats.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);

            if (found.size() != 1)
                return;

            juce::String error;
            plugin = formats.createPluginInstance (*found[0], rate, blockSize, error);

            if (plugin == nullptr)
                return;

            plugin->setPlayHead (&head);
            plugin->enableAllBuses();
            plugin->setNonRealtime (false);
            plugin->setRateAndBufferSizeDetails (rate, blockSize);
            plugin->prepareToPlay (rate, blockSize);
            audio.setSize (2, blockSize);
        }

        ~RealTimeHost()
        {
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        /** Plays one block, with a note-on or note-off of 60 at `event` when it falls in it. */
        void play (std::optional<juce::int64> noteOn = {}, std::optional<juce::int64> noteOff = {})
        {
            juce::MidiBuffer midi;

            if (noteOn && *noteOn >= position && *noteOn < position + blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), (int) (*noteOn - position));

            if (noteOff && *noteOff >= position && *noteOff < position + blockSize)
                midi.addEvent (juce::MidiMessage::noteOff (1, key), (int) (*noteOff - position));

            head.ppq = (double) position / samplesPerBeat;
            head.timeInSamples = position;
            audio.clear();
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
            {
                const auto message = m.getMessage();
                notes.track (message);

                if (message.isNoteOn())
                {
                    noteOns.push_back (position + m.samplePosition);

                    if (firstNoteOn < 0)
                        firstNoteOn = noteOns.back();
                }
            }

            position += blockSize;
        }

        /** Plays a trigger with the message thread free: held for two blocks past its first note. */
        juce::int64 playFreely (juce::int64 noteOn)
        {
            firstNoteOn = -1;
            velto::test::repeatUntil ([&] {
                play (noteOn);
                std::this_thread::sleep_for (std::chrono::milliseconds (1)); },
                                      [&] { return firstNoteOn >= 0; });

            const auto first = firstNoteOn;
            const auto noteOff = position + 7;
            play ({}, noteOff);
            play();
            settle();
            return first;
        }

        /** Plays on until nothing sounds and the message thread has served the last release. */
        void settle()
        {
            velto::test::repeatUntil ([&] {
                play();
                std::this_thread::sleep_for (std::chrono::milliseconds (1)); },
                                      [&] { return notes.sounding() == 0; });

            for (int i = 0; i < 8; ++i)
            {
                play();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        juce::AudioPluginFormatManager formats;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio;
        velto::test::NoteBalance notes;
        int blockSize;
        int key = 60;
        juce::int64 position = 0;
        juce::int64 firstNoteOn = -1;
        std::vector<juce::int64> noteOns;
    };
}

TEST (Vst3BlockedMessageThread, AHostNoteStartsItsPatternOnItsOwnSampleWhileTheMessageThreadIsHeld)
{
    velto::test::MessageThreadHold hold;
    ASSERT_TRUE (hold.isInstalled());

    for (const auto blockSize : { 64, 512, 2048 })
    {
        RealTimeHost host (blockSize);
        ASSERT_NE (host.plugin, nullptr);

        const auto threads = velto::test::MessageThreadHold::unnamedThreads();
        ASSERT_FALSE (threads.empty()) << "the plug-in runs no message thread of its own";

        // Once the message thread has made its builds, a note served freely starts on its own
        // sample too: that tells the builds are there. The first notes may come late.
        host.key = 48;
        ASSERT_TRUE (velto::test::repeatUntil ([] {}, [&] {
            const auto noteOn = host.position + blockSize / 3 + 1;
            return host.playFreely (noteOn) == noteOn; })) << "blocks of " << blockSize;

        // The message thread is held; the note comes 100 ms into the 300 ms that follow.
        const auto startsBefore = velto::test::readHostNoteStarts();
        ASSERT_TRUE (hold.hold (threads, 60.0));
        ASSERT_TRUE (velto::test::sleepUntil ([&] { return velto::test::MessageThreadHold::numHeld() == (int) threads.size(); }));

        host.key = 60;
        host.firstNoteOn = -1;
        host.noteOns.clear();
        const auto first = host.position;
        const auto noteOn = first + (juce::int64) (0.1 * rate) + 17;
        const auto blocks = (int) std::ceil (0.3 * rate / blockSize);
        const auto started = std::chrono::steady_clock::now();

        for (int block = 0; block < blocks; ++block)
        {
            std::this_thread::sleep_until (started + std::chrono::microseconds ((juce::int64) (1.0e6 * block * blockSize / rate)));
            host.play (noteOn);
        }

        const auto stillHeld = velto::test::MessageThreadHold::numHeld() == (int) threads.size();
        const auto starts = velto::test::readHostNoteStarts() - startsBefore;
        hold.letGo();
        ASSERT_EQ (velto::test::MessageThreadHold::numHeld(), 0);

        EXPECT_TRUE (stillHeld) << "blocks of " << blockSize;
        EXPECT_EQ (host.firstNoteOn, noteOn) << "blocks of " << blockSize;
        EXPECT_EQ (starts.triggers, 1) << "blocks of " << blockSize;
        EXPECT_EQ (starts.startedAhead, 1) << "blocks of " << blockSize;

        // Let go, the message thread routes the note late: the pattern goes on on its grid
        // and ends at the release.
        const auto noteOff = noteOn + 2 * samplesPerBeat + 5;

        while (host.position <= noteOff)
        {
            host.play ({}, noteOff);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        host.settle();
        EXPECT_EQ (host.noteOns, (std::vector<juce::int64> { noteOn, noteOn + samplesPerBeat, noteOn + 2 * samplesPerBeat }))
            << "blocks of " << blockSize;
        EXPECT_EQ (host.notes.sounding(), 0) << "blocks of " << blockSize;
    }
}
