#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/RandomKeys.h"
#include "support/Waiting.h"

#include <thread>
#include <vector>

// A host note reaching the default "Init" block and coming back as the
// pattern's notes, seen through the VST3 interfaces only.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int samplesPerBeat = 24000;   // 120 beats per minute at 48 kHz

    struct TimedMessage
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };

    struct HostSession
    {
        HostSession()
        {
            formatManager.addFormat (new juce::VST3PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formatManager.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);

            if (found.size() == 1)
            {
                juce::String error;
                plugin = formatManager.createPluginInstance (*found[0], rate, blockSize, error);
            }

            if (plugin != nullptr)
            {
                plugin->setPlayHead (&head);
                plugin->enableAllBuses();
                plugin->setRateAndBufferSizeDetails (rate, blockSize);
                plugin->prepareToPlay (rate, blockSize);
            }
        }

        ~HostSession()
        {
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        /** One block; the plug-in's message thread then gets time to serve what the block queued. */
        void run (const juce::MidiBuffer& input = {}, int settleMs = 0)
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            audio.clear();
            juce::MidiBuffer midi (input);

            if (head.playing)
                head.ppq = (double) hostSamples / samplesPerBeat;

            head.timeInSamples = hostSamples;

            plugin->processBlock (audio, midi);

            for (const auto m : midi)
            {
                auto message = m.getMessage();

                if (message.isNoteOnOrOff())
                {
                    received.push_back ({ playedSamples + m.samplePosition, message });
                    notes.track (message);
                }
            }

            playedSamples += blockSize;

            if (head.playing)
                hostSamples += blockSize;

            if (settleMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
        }

        void runFor (juce::int64 samples)
        {
            for (juce::int64 end = playedSamples + samples; playedSamples < end;)
                run();
        }

        /** Runs blocks, giving the plug-in's message thread time between them, until a note-on comes. */
        bool runUntilNoteOn()
        {
            const auto before = noteOns().size();
            return velto::test::repeatUntil ([this] { run ({}, 5); }, [this, before] { return noteOns().size() > before; });
        }

        std::vector<TimedMessage> noteOns() const
        {
            std::vector<TimedMessage> out;

            for (const auto& m : received)
                if (m.message.isNoteOn())
                    out.push_back (m);

            return out;
        }

        int soundingNotes() const { return notes.sounding(); }

        static juce::MidiBuffer single (const juce::MidiMessage& message, int sample = 0)
        {
            juce::MidiBuffer midi;
            midi.addEvent (message, sample);
            return midi;
        }

        juce::AudioPluginFormatManager formatManager;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        velto::test::FakePlayHead head;
        juce::int64 playedSamples = 0, hostSamples = 0;
        std::vector<TimedMessage> received;
        velto::test::NoteBalance notes;
    };

}

TEST (Vst3NoteRoad, AHostNotePlaysTheInitPatternOnTheBeat)
{
    HostSession session;
    ASSERT_NE (session.plugin, nullptr);

    session.run (HostSession::single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100));
    ASSERT_TRUE (session.runUntilNoteOn());
    session.runFor (4 * samplesPerBeat);

    // The pattern starts on the first block after the note was routed and steps once
    // per quarter note up the chromatic Init pattern, on a grid that starts at the
    // host note's own sample.
    const auto ons = session.noteOns();
    ASSERT_GE (ons.size(), 4u);
    EXPECT_EQ (ons[0].sample % blockSize, 0);
    EXPECT_GT (ons[0].sample, 100);
    EXPECT_LT (ons[0].sample, 100 + samplesPerBeat);

    for (size_t i = 0; i < 4; ++i)
    {
        if (i > 0)
        {
            EXPECT_EQ (ons[i].sample, 100 + (juce::int64) i * samplesPerBeat) << i;
        }

        EXPECT_EQ (ons[i].message.getNoteNumber(), 60 + (int) i) << i;
        EXPECT_EQ (ons[i].message.getChannel(), 1);
        EXPECT_EQ (ons[i].message.getVelocity(), 100);
    }

    // Each note ends where the next one starts.
    for (size_t i = 1; i < 4; ++i)
    {
        const auto off = std::find_if (session.received.begin(), session.received.end(), [&] (const TimedMessage& m) {
            return m.message.isNoteOff() && m.message.getNoteNumber() == ons[i - 1].message.getNoteNumber();
        });

        ASSERT_NE (off, session.received.end());
        EXPECT_EQ (off->sample, ons[i].sample);
    }

    // The key's note-off ends the pattern on its own sample, and nothing follows.
    const auto releaseSample = session.playedSamples + 7;
    session.run (HostSession::single (juce::MidiMessage::noteOff (1, 60), 7));

    velto::test::repeatUntil ([&] { session.run ({}, 5); }, [&] { return session.soundingNotes() == 0; });

    const auto countAfterRelease = session.noteOns().size();
    const auto lastOff = session.received.back();
    session.runFor (3 * samplesPerBeat);

    EXPECT_EQ (session.soundingNotes(), 0);
    EXPECT_TRUE (lastOff.message.isNoteOff());
    EXPECT_EQ (lastOff.sample, releaseSample);
    EXPECT_EQ (session.noteOns().size(), countAfterRelease);
}

TEST (Vst3NoteRoad, WithTheTransportStoppedTheEnginesKeepTheirOwnTempo)
{
    HostSession session;
    ASSERT_NE (session.plugin, nullptr);
    session.head.playing = false;
    session.head.bpm = 90.0;

    session.run (HostSession::single (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 80)));
    ASSERT_TRUE (session.runUntilNoteOn());
    session.runFor (3 * samplesPerBeat);

    // The grid starts at the key's own sample (0), at the engine's own tempo.
    const auto ons = session.noteOns();
    ASSERT_GE (ons.size(), 3u);
    EXPECT_EQ (ons[0].sample % blockSize, 0);
    EXPECT_EQ (ons[0].message.getNoteNumber(), 64);
    EXPECT_EQ (ons[1].sample, samplesPerBeat);
    EXPECT_EQ (ons[2].sample - ons[1].sample, samplesPerBeat);
}

TEST (Vst3NoteRoad, EveryNoteOnGetsItsNoteOffInRandomHostStreams)
{
    HostSession session;
    ASSERT_NE (session.plugin, nullptr);

    for (int seed = 1; seed <= 2000; ++seed)
    {
        juce::Random random (seed);
        velto::test::RandomKeys keys;

        for (int block = 0; block < 40; ++block)
        {
            const auto input = keys.nextBlock (random, blockSize);

            if (random.nextInt (12) == 0)
                session.head.playing = ! session.head.playing;

            // Now and then the plug-in's message thread gets time to route what came so far.
            session.run (input, random.nextInt (8) == 0 ? 1 : 0);
        }

        session.run (keys.releaseAll(), 2);

        // The last note-offs come once the plug-in's message thread has routed the releases.
        velto::test::repeatUntil ([&] { session.run ({}, 2); }, [&] { return session.soundingNotes() == 0; });

        ASSERT_EQ (session.soundingNotes(), 0) << "seed " << seed;
    }

    EXPECT_GT (session.noteOns().size(), 4000u);
}
