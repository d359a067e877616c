/*
 * Plays keys into the built VST3 bundle through JUCE's hosting and checks how it shares notes out,
 * between two input channels in one test and among four blocks in the other. Each test opens a
 * host, rewrites the plug-in's state before the first key, then feeds MIDI block by block and
 * compares the notes that come back. Answers can arrive some blocks after the key that caused
 * them, so the tests keep running empty blocks until the awaited note is there, and only then send
 * the next key.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/FakePlayHead.h"
#include "support/NoteBalance.h"
#include "support/PluginState.h"
#include "support/Waiting.h"

#include <map>
#include <thread>
#include <vector>

// MIDI pools and madrigals in the built bundle, set up through the host's state.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // Construction can stop early and leave plugin null, and run uses it without a check, so a
    // test has to assert on plugin before its first block.
    struct HostedVelto
    {
        HostedVelto()
        {
            formats.addFormat (new juce::VST3PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formats.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);

            // The bundle must hold exactly one plug-in type; with none or several, plugin stays
            // null and the test's own assertion reports it.
            if (found.size() != 1)
                return;

            juce::String error;
            plugin = formats.createPluginInstance (*found[0], rate, blockSize, error);

            if (plugin == nullptr)
                return;

            plugin->setPlayHead (&head);
            plugin->enableAllBuses();
            plugin->prepareToPlay (rate, blockSize);
        }

        ~HostedVelto()
        {
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        /** One block; then the plug-in's message thread gets time to serve what it queued. */
        juce::MidiBuffer run (const juce::MidiBuffer& input = {}, int waitMs = 2)
        {
            juce::MidiBuffer midi (input);
            // At 48 kHz, 24000 samples make one beat of 120 beats per minute, so the second block
            // starts at 512 / 24000, about 0.021 beats. The position is set before processBlock
            // and advanced after it, so the plug-in sees the time of the block's first sample.
            head.ppq = (double) position / 24000.0;
            head.timeInSamples = position;
            // The buffer is reused for every block; clearing it keeps one block's output from
            // being the next one's input.
            audio.clear();
            plugin->processBlock (audio, midi);
            position += blockSize;

            // processBlock has replaced the input in midi with the plug-in's output, so the
            // balance counts only notes the plug-in sent, including those of blocks whose result
            // the caller drops.
            for (const auto m : midi)
                notes.track (m.getMessage());

            std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
            return midi;
        }

        juce::AudioPluginFormatManager formats;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::int64 position = 0;
        velto::test::NoteBalance notes;
    };

    juce::ValueTree blockWithId (juce::ValueTree& state, juce::int64 id)
    {
        // Searches among the siblings of the block findNode returns, and gives an invalid tree
        // when none has the id. The result refers to the same node as the state, so setting
        // properties on it edits the state itself.
        return velto::test::findNode (state, "Block").getParent().getChildWithProperty ("blockId", id);
    }

    // Writes the channel to the StepFx node and to each of its banks, so that no bank keeps a
    // channel of its own. The block is passed by value, but a ValueTree copy shares its node.
    void setOutputChannel (juce::ValueTree block, int channel)
    {
        auto stepFx = velto::test::findNode (block, "StepFx");
        stepFx.setProperty ("midiOutChannel", channel, nullptr);

        for (auto child : stepFx)
            if (child.hasType ("Bank"))
                child.setProperty ("midiOutChannel", channel, nullptr);
    }
}

TEST (Vst3Pools, AnEventPoolInRoundRobinAlternatesBetweenItsTwoChannelsAtTheStartOfTheNextBlock)
{
    HostedVelto host;
    ASSERT_NE (host.plugin, nullptr);

    ASSERT_TRUE (velto::test::editPluginState (*host.plugin, [] (juce::ValueTree& state) {
        // The Init block hears nothing: only the pool answers, on channel 5.
        velto::test::findNode (state, "Block").setProperty ("patternMidiInChannel", -1, nullptr);

        auto pool = velto::test::findNode (state, "MidiPools").getChildWithProperty ("index", 0);
        pool.setProperty ("evaluation", 1, nullptr);
        pool.setProperty ("inputRule", 0, nullptr);
        pool.setProperty ("outputBehaviour", 2, nullptr);
        // One bit per source channel: the two lowest bits let in channels 1 and 2, the ones the
        // chords are played on.
        pool.setProperty ("sourceExternalChannelMask", 0b11, nullptr);
        pool.setProperty ("midiOutChannel", 5, nullptr);
    }));

    // Chords on channels 1 and 2, each in a block of its own and all held: one note of each passes,
    // from channel 1, then channel 2, then channel 1 again.
    std::vector<int> passed;

    auto collect = [&] (const juce::MidiBuffer& out) {
        for (const auto m : out)
        {
            const auto message = m.getMessage();

            if (message.getChannel() == 5 && message.isNoteOn())
            {
                passed.push_back (message.getNoteNumber());
                // The keys go in at sample 100, so a note-on at sample 0 shows that the pool
                // answers at a block's start and not at the key's own offset.
                EXPECT_EQ (m.samplePosition, 0);
            }
        }
    };

    for (int chord = 0; chord < 4; ++chord)
    {
        juce::MidiBuffer keys;
        keys.addEvent (juce::MidiMessage::noteOn (1, 60 + chord, (juce::uint8) 100), 100);
        keys.addEvent (juce::MidiMessage::noteOn (2, 72 + chord, (juce::uint8) 100), 100);
        collect (host.run (keys, 5));

        // The pool's answer comes with a later block, once its message thread got to the chord;
        // the next chord waits for it, so that each chord is a batch of its own.
        velto::test::repeatUntil ([&] { collect (host.run ({}, 5)); }, [&] { return passed.size() >= (size_t) chord + 1; });
    }

    // Chord n holds 60 + n on channel 1 and 72 + n on channel 2. Alternating sources picks 60 from
    // the first, 73 from the second, 62 from the third and 75 from the last.
    EXPECT_EQ (passed, (std::vector<int> { 60, 73, 62, 75 }));

    juce::MidiBuffer release;

    for (int chord = 0; chord < 4; ++chord)
    {
        release.addEvent (juce::MidiMessage::noteOff (1, 60 + chord), 0);
        release.addEvent (juce::MidiMessage::noteOff (2, 72 + chord), 0);
    }

    // All eight keys go up in one block, including the four whose notes never passed; the pool's
    // notes must still all end.
    host.run (release, 5);

    velto::test::repeatUntil ([&] { host.run ({}, 5); }, [&] { return host.notes.sounding() == 0; });

    EXPECT_EQ (host.notes.sounding(), 0) << host.notes.describeSounding();
}

TEST (Vst3Pools, AMadrigalOfFourMembersReleasesTheMembersItsNotesWentTo)
{
    HostedVelto host;
    ASSERT_NE (host.plugin, nullptr);

    ASSERT_TRUE (velto::test::editPluginState (*host.plugin, [] (juce::ValueTree& state) {
        velto::test::copyFirstBlock (state, 5);
        velto::test::findNode (state, "Block").setProperty ("patternMidiInChannel", -1, nullptr);

        // Blocks 1001..1004 are Void patterns, each answering on a channel of its own.
        juce::ValueTree madrigals ("Madrigals");
        juce::ValueTree madrigal ("Madrigal");
        madrigal.setProperty ("index", 0, nullptr);
        madrigal.setProperty ("madrigalId", (juce::int64) 77, nullptr);
        madrigal.setProperty ("midiInChannel", 1, nullptr);
        madrigal.setProperty ("behaviourId", 2, nullptr);   // Round Robin
        madrigal.setProperty ("midiOutChannel", 11, nullptr);

        for (int k = 1; k <= 4; ++k)
        {
            auto block = blockWithId (state, 1000 + k);
            block.setProperty ("patternType", 1, nullptr);
            // With the members' own inputs off as well, a key on channel 1 can reach them only
            // through the madrigal.
            block.setProperty ("patternMidiInChannel", -1, nullptr);
            setOutputChannel (block, 10 + k);

            juce::ValueTree member ("MadrigalMember");
            member.setProperty ("blockId", (juce::int64) (1000 + k), nullptr);
            madrigal.appendChild (member, nullptr);
        }

        madrigals.appendChild (madrigal, nullptr);
        state.appendChild (madrigals, nullptr);
    }));

    std::map<int, int> channelOfNote;   // per note played, the channel its note-on came on
    std::vector<juce::String> offs;

    auto collect = [&] (const juce::MidiBuffer& out) {
        for (const auto m : out)
        {
            const auto message = m.getMessage();

            // The members answer on channels 11 to 14, so lower channels are left out of the
            // comparison.
            if (message.getChannel() <= 10)
                continue;

            // A map keeps one entry per note, so its size grows only when a new note sounds. The
            // note-offs go into a list instead, which keeps their order and would also show a
            // doubled one or one that came while the keys were still held.
            if (message.isNoteOn())
                channelOfNote[message.getNoteNumber()] = message.getChannel();
            else if (message.isNoteOff())
                offs.push_back (juce::String (message.getNoteNumber()) + "@" + juce::String (message.getChannel()));
        }
    };

    // Five overlapping notes go round the four members, each once the one before has sounded.
    for (const int note : { 60, 62, 64, 65, 67 })
    {
        const auto before = channelOfNote.size();
        collect (host.run ([note] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0); return m; }(), 5));
        velto::test::repeatUntil ([&] { collect (host.run ({}, 5)); }, [&] { return channelOfNote.size() > before; });
    }

    // Four members and five notes: the fifth, 67, wraps round to channel 11, where 60 is still
    // held.
    EXPECT_EQ (channelOfNote, (std::map<int, int> { { 60, 11 }, { 62, 12 }, { 64, 13 }, { 65, 14 }, { 67, 11 } }));

    // Released in another order, each note ends on the member that played it.
    for (const int note : { 64, 60, 67, 65, 62 })
    {
        const auto before = offs.size();
        collect (host.run ([note] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOff (1, note), 0); return m; }(), 5));
        velto::test::repeatUntil ([&] { collect (host.run ({}, 5)); }, [&] { return offs.size() > before; });
    }

    // Notes 60 and 67 share channel 11 and are released one after the other, so each release must
    // end its own note and leave the other sounding.
    EXPECT_EQ (offs, (std::vector<juce::String> { "64@13", "60@11", "67@11", "65@14", "62@12" }));
    EXPECT_EQ (host.notes.sounding(), 0) << host.notes.describeSounding();
}
