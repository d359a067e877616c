#include <gtest/gtest.h>

#include "support/BlockRunner.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

// A host key's release while the message thread does not come round (a host whose window
// thread is busy): in real time the message thread routes the host's notes after the block
// that carried them, so what it sent for a key outside the key's own patterns (a Void
// pattern's answer, a pool's output, the madrigal members' notes) must still end at the
// release, on the audio thread; and a note-on it routes only after its key's release must
// not sound at all.

namespace
{
    constexpr int voidChannel = 3, poolChannel = 5, firstMemberChannel = 11;

    /** Block 0 a Void pattern on its own channel, a madrigal of two Void members (blocks 1 and
        2, input channel 1, Round Robin) and pool 0 over host channels 1 and 2. */
    struct StalledMessageThread : velto::test::BlockRunner
    {
        StalledMessageThread()
        {
            while (processor.getNumBlocks() < 3)
                processor.addBlock (21, 108);

            for (int b = 0; b < 3; ++b)
                block (b).patternType = patternTypeVoid;

            std::vector<MadrigalState> madrigals (1);
            madrigals[0].members = { block (1).blockId, block (2).blockId };
            madrigals[0].midiInChannel = 1;
            madrigals[0].behaviourId = 2;
            processor.setMadrigals (madrigals);

            block (0).stepFx.midiOutChannel = voidChannel;

            for (int b = 1; b <= 2; ++b)
                block (b).stepFx.midiOutChannel = firstMemberChannel + b - 1;

            auto pool = processor.midiPools[0];
            pool.sourceExternalChannelMask = 0b11;
            pool.midiOutChannel = poolChannel;
            EXPECT_TRUE (processor.setMidiPool (0, pool));
            processor.rebuildRoutingAndPublish();
        }

        /** The notes sent on the channels the key reaches outside patterns, as "+ch:note@sample",
            in order of sample, the note-ons first, then by channel. */
        juce::StringArray outsidePatterns() const
        {
            juce::StringArray out;

            for (const auto& [sample, message] : heard)
                if (message.isNoteOnOrOff() && message.getChannel() != 1)
                    out.add ((message.isNoteOn() ? "+" : "-") + juce::String (message.getChannel()) + ":"
                             + juce::String (message.getNoteNumber()) + "@" + juce::String (sample));

            std::stable_sort (out.begin(), out.end(), [] (const juce::String& a, const juce::String& b) {
                const auto at = [] (const juce::String& s) { return s.fromFirstOccurrenceOf ("@", false, false).getLargeIntValue(); };
                return at (a) != at (b) ? at (a) < at (b) : a < b;
            });
            return out;
        }

        static juce::MidiBuffer single (const juce::MidiMessage& message, int sample)
        {
            juce::MidiBuffer midi;
            midi.addEvent (message, sample);
            return midi;
        }
    };
}

TEST (HostReleases, EndWhatTheMessageThreadStartedForTheKeyWithoutIt)
{
    struct Case
    {
        const char* name;
        bool servedBeforeRelease;   // whether the message thread came round between key down and key up
        const char* expected;       // what went out on the other channels
    };

    // Key 60 down on channel 1 at sample 100 of the first block, up at 200 of the second.
    const Case cases[] {
        { "routed before the stall: everything it sent ends at the release's own sample",
          true, "+11:60@512 +3:60@512 +5:60@512 -11:60@712 -3:60@712 -5:60@712" },
        { "routed only after its release: nothing sounds", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StalledMessageThread rig;

        rig.run (rig.single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100), c.servedBeforeRelease);
        rig.run (rig.single (juce::MidiMessage::noteOff (1, 60), 200), false);

        // The message thread stays away for a while, then comes round once.
        for (int b = 0; b < 8; ++b)
            rig.run ({}, false);

        rig.processor.handleUpdateNowIfNeeded();

        for (int b = 0; b < 4; ++b)
            rig.run();

        EXPECT_EQ (rig.outsidePatterns().joinIntoString (" "), juce::String (c.expected));
        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
        EXPECT_EQ (rig.notes.repeatedNoteOns(), 0);
        EXPECT_EQ (rig.notes.zeroLengthNotes(), 0);
        EXPECT_EQ (rig.processor.getNumPendingMadrigalNotes(), 0);
    }
}

namespace
{
    constexpr int fedByVoidChannel = 6, fedByPoolChannel = 7, chainedChannel = 8, memberChannel = 9;

    /** Patterns that a host key starts only through something else: block 0 a Void pattern (on
        channel 3) heard by block 1 (a pattern, on 6), which block 3 hears in turn (on 8); block 2
        hears pool 0 (over host channel 1, on 5) and plays on 7; block 4 a pattern in a madrigal
        (input channel 1, on 9). Each pattern plays on for as long as it is not stopped. */
    struct FedPatterns : velto::test::BlockRunner
    {
        FedPatterns()
        {
            while (processor.getNumBlocks() < 5)
                processor.addBlock (21, 108);

            block (0).patternType = patternTypeVoid;
            sendTo (0, voidChannel);

            feed (1, 0);
            sendTo (1, fedByVoidChannel);
            feed (2, -1, MidiChannelCode::firstPool);
            sendTo (2, fedByPoolChannel);
            feed (3, 1);
            sendTo (3, chainedChannel);

            std::vector<MadrigalState> madrigals (1);
            madrigals[0].members = { block (4).blockId };
            madrigals[0].midiInChannel = 1;
            processor.setMadrigals (madrigals);
            sendTo (4, memberChannel);

            auto pool = processor.midiPools[0];
            pool.sourceExternalChannelMask = 0b1;
            pool.midiOutChannel = poolChannel;
            EXPECT_TRUE (processor.setMidiPool (0, pool));
            processor.rebuildRoutingAndPublish();
        }

        /** The note-ons on `channel` from `sample` on, and before it. */
        std::pair<int, int> noteOnsOn (int channel, juce::int64 sample) const
        {
            std::pair<int, int> count;

            for (const auto& [at, message] : heard)
                if (message.isNoteOn() && message.getChannel() == channel)
                    ++(at >= sample ? count.first : count.second);

            return count;
        }

        /** Key 60 down on channel 1 at sample 100, up `blocksHeld` blocks later at 200 of its
            block. The message thread comes round after the first `servedBlocks` blocks, then not
            until 8 blocks after the release's, then at every block. Returns the release's sample. */
        juce::int64 playStalledKey (int servedBlocks, int blocksHeld)
        {
            run (StalledMessageThread::single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100), servedBlocks > 0);

            for (int b = 1; b < blocksHeld; ++b)
                run ({}, b < servedBlocks);

            const auto release = played + 200;
            run (StalledMessageThread::single (juce::MidiMessage::noteOff (1, 60), 200), false);

            for (int b = 0; b < 8; ++b)
                run ({}, false);

            processor.handleUpdateNowIfNeeded();

            for (int b = 0; b < 8; ++b)
                run();

            return release;
        }
    };
}

TEST (HostReleases, EndThePatternsTheKeyFedThroughVoidPatternsPoolsAndMadrigalsAtTheReleaseOnTheAudioThread)
{
    // The key is routed and held for a while, so that the patterns it fed play; the message
    // thread stays away from some time before the release to well after it. What the key
    // started must end at the release's own sample all the same.
    struct Case
    {
        const char* name;
        int servedBlocks;   // of the 40 that the key is held
        std::initializer_list<int> playing;   // the channels that play before the release
    };

    const Case cases[] {
        { "the message thread stays away from the key's first block on: the block that hears a fed one waits for it",
          1, { voidChannel, poolChannel, fedByVoidChannel, fedByPoolChannel, memberChannel } },
        { "the message thread stays away from a little before the release",
          30, { voidChannel, poolChannel, fedByVoidChannel, fedByPoolChannel, chainedChannel, memberChannel } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FedPatterns rig;
        const auto release = rig.playStalledKey (c.servedBlocks, 40);

        for (const auto channel : c.playing)
        {
            SCOPED_TRACE ("channel " + juce::String (channel));
            const auto [after, before] = rig.noteOnsOn (channel, release);
            EXPECT_GT (before, 0);
            EXPECT_EQ (after, 0);
        }

        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
        EXPECT_EQ (rig.notes.repeatedNoteOns(), 0);
        EXPECT_EQ (rig.notes.zeroLengthNotes(), 0);
        EXPECT_EQ (rig.processor.getNumPendingMadrigalNotes(), 0);

        for (int b = 0; b < 5; ++b)
            rig.block (b).forEachEngine ([b] (PlaybackEngine& engine) { EXPECT_FALSE (engine.isPlaying()) << "block " << b; });
    }
}

TEST (HostReleases, ANoteOnRoutedAfterItsReleaseReachesNothingBehindTheKey)
{
    // The message thread comes round only after the key's release: the key starts nothing at
    // all, neither the patterns fed by its Void pattern, its pool and its madrigal nor what
    // they would have sent, and the next key is answered as if it had never come.
    FedPatterns rig;
    auto liveNotes = [&rig] {
        juce::String text;

        for (int b = 1; b < 5; ++b)
            text << rig.block (b).runtimeState.currentNote << " ";

        return text;
    };

    const auto liveNotesBefore = liveNotes();
    rig.playStalledKey (0, 2);

    EXPECT_TRUE (std::none_of (rig.heard.begin(), rig.heard.end(), [] (const auto& m) { return m.second.isNoteOnOrOff(); }))
        << rig.notes.describeSounding();
    EXPECT_EQ (liveNotes(), liveNotesBefore);

    for (int b = 0; b < 5; ++b)
        rig.block (b).forEachEngine ([b] (PlaybackEngine& engine) { EXPECT_FALSE (engine.isPlaying()) << "block " << b; });

    // A key routed on time afterwards plays through all of them and ends with its release.
    const auto start = rig.played;
    rig.playStalledKey (30, 40);

    for (const auto channel : { voidChannel, poolChannel, fedByVoidChannel, fedByPoolChannel, chainedChannel, memberChannel })
        EXPECT_GT (rig.noteOnsOn (channel, start).first, 0) << "channel " << channel;

    EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
    EXPECT_EQ (rig.processor.getNumPendingMadrigalNotes(), 0);
}

TEST (HostReleases, NotesAPatternPlayedBeforeItsReleaseStartNoBlockThatHearsItOnceItHasEnded)
{
    // Block 0 plays key 60 and block 1 hears it. The key is let go while the message thread is
    // away, so the audio thread ends block 0 (and block 1, where it plays) at the release. Then
    // the message thread hands on what block 0 played before it (here as it removes a spare
    // block) and is away again before it routes the note-off that stops them: those notes must
    // not start block 1 afresh, which nothing would stop while the message thread stays away.
    constexpr int takerChannel = 2;

    for (const auto servedWhileHeld : { false, true })
    {
        SCOPED_TRACE (servedWhileHeld ? "the message thread came round while the key was held"
                                      : "the message thread stayed away while the key was held");
        velto::test::BlockRunner rig;
        auto& processor = rig.processor;

        while (processor.getNumBlocks() < 3)
            processor.addBlock (21, 108);

        rig.feed (1, 0);
        rig.sendTo (1, takerChannel);
        processor.rebuildRoutingAndPublish();

        rig.run (StalledMessageThread::single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100));

        for (int b = 0; b < 6; ++b)
            rig.run ({}, servedWhileHeld);

        const auto release = rig.played + 200;
        rig.run (StalledMessageThread::single (juce::MidiMessage::noteOff (1, 60), 200), false);
        processor.removeBlock (2);

        for (int b = 0; b < 20; ++b)
            rig.run ({}, false);

        int takerNoteOnsAfterRelease = 0, takerNoteOnsBefore = 0;

        for (const auto& [at, message] : rig.heard)
            if (message.isNoteOn() && message.getChannel() == takerChannel)
                ++(at >= release ? takerNoteOnsAfterRelease : takerNoteOnsBefore);

        EXPECT_EQ (takerNoteOnsAfterRelease, 0);
        EXPECT_EQ (takerNoteOnsBefore > 0, servedWhileHeld);
        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();

        // When it comes round at last, it stops both.
        processor.handleUpdateNowIfNeeded();
        rig.run();

        for (int b = 0; b < 2; ++b)
            rig.block (b).forEachEngine ([b] (PlaybackEngine& engine) { EXPECT_FALSE (engine.isPlaying()) << "block " << b; });
    }
}

TEST (HostReleases, AVoidNoteTheAudioThreadEndedLeavesNothingBehindForTheNextNoteOfItsPitch)
{
    // A Void pattern answers key 60, which is let go while the message thread is away: the audio
    // thread ends the answer at the release, and the message thread's note-off for it comes
    // later. Then the pattern answers on another channel, and key 60 comes again (offline, where
    // the message thread's note-off ends it): its answer must end with its release.
    velto::test::BlockRunner rig;
    rig.block (0).patternType = patternTypeVoid;
    rig.sendTo (0, voidChannel);
    rig.processor.rebuildRoutingAndPublish();

    rig.run (StalledMessageThread::single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100));
    rig.run (StalledMessageThread::single (juce::MidiMessage::noteOff (1, 60), 200), false);
    rig.run();
    ASSERT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();

    rig.block (0).stepFx.midiOutChannel = voidChannel + 1;
    rig.processor.setNonRealtime (true);
    rig.run (StalledMessageThread::single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100));
    rig.run();
    rig.run (StalledMessageThread::single (juce::MidiMessage::noteOff (1, 60), 200));
    rig.run();

    const auto answers = std::count_if (rig.heard.begin(), rig.heard.end(), [] (const auto& m) {
        return m.second.isNoteOn() && m.second.getChannel() == voidChannel + 1;
    });
    EXPECT_EQ (answers, 1);
    EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
}

namespace
{
    /** Two Void patterns answer on one channel: block 0 key 60 of channel 1, block 1 key 60 of
        channel 2. */
    struct TwoVoidPatternsOnOneChannel : velto::test::BlockRunner
    {
        TwoVoidPatternsOnOneChannel()
        {
            while (processor.getNumBlocks() < 2)
                processor.addBlock (21, 108);

            for (int b = 0; b < 2; ++b)
            {
                block (b).patternType = patternTypeVoid;
                block (b).stepFx.midiInChannel = b + 1;
                sendTo (b, voidChannel);
            }

            processor.rebuildRoutingAndPublish();
        }

        /** Key 60 of `channel` down or up at `sample` of the next block. */
        void key (int channel, bool down, int sample, bool serve = true)
        {
            run (StalledMessageThread::single (down ? juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100)
                                                    : juce::MidiMessage::noteOff (channel, 60),
                                               sample),
                 serve);
        }

        /** The samples of the note-offs of key 60 on the patterns' channel. */
        std::vector<juce::int64> endings() const
        {
            std::vector<juce::int64> found;

            for (const auto& [sample, message] : heard)
                if (message.isNoteOff() && message.getChannel() == voidChannel && message.getNoteNumber() == 60)
                    found.push_back (sample);

            return found;
        }
    };
}

TEST (HostReleases, AVoidNoteEndedAtItsReleaseStaysEndedWhenThePatternsMidiOutChangesBeforeTheMessageThreadComes)
{
    // Key 60 of channel 1 is let go while the message thread is away, so the audio thread ends
    // block 0's answer at the release; block 0's MIDI Out then changes before the message thread
    // comes round with its note-off. The note block 1 holds on the same channel and key must
    // sound on until its own key's release.
    for (const auto newOutput : { voidChannel + 1, (int) MidiChannelCode::noOutput, (int) MidiChannelCode::globalMatrix })
    {
        SCOPED_TRACE (newOutput);
        TwoVoidPatternsOnOneChannel rig;

        rig.key (1, true, 100);
        rig.key (2, true, 100);
        rig.key (1, false, 200, false);
        ASSERT_TRUE (rig.processor.setBlockMidiOutput (0, newOutput));
        rig.run();
        rig.run();

        const auto heldRelease = rig.played + 300;
        rig.key (2, false, 300);
        rig.run();

        EXPECT_EQ (rig.endings(), std::vector<juce::int64> { heldRelease });
        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
    }
}

TEST (HostReleases, AVoidNoteStoppedWhileItsKeyIsHeldEndsNothingElseAtTheKeysRelease)
{
    // Block 0's notes end another way while its key is held, then block 1 answers key 60 of
    // channel 2; key 60 of channel 1 is let go while the message thread is away. Block 1's note
    // must sound on until its own key's release.
    struct Case
    {
        const char* name;
        void (*endsBlock0) (VeltoAudioProcessor&);
    };

    const Case cases[] {
        { "its notes stopped", [] (VeltoAudioProcessor& p) { p.stopBlockNotes (0); } },
        { "the block removed", [] (VeltoAudioProcessor& p) { p.removeBlock (0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoVoidPatternsOnOneChannel rig;

        rig.key (1, true, 100);
        rig.run();
        c.endsBlock0 (rig.processor);
        rig.run();
        rig.key (2, true, 100);
        rig.key (1, false, 200, false);
        rig.run();
        rig.run();

        const auto heldRelease = rig.played + 300;
        rig.key (2, false, 300);
        rig.run();

        const auto endings = rig.endings();
        ASSERT_EQ (endings.size(), 2u);
        EXPECT_EQ (endings.back(), heldRelease);
        EXPECT_EQ (rig.notes.sounding(), 0) << rig.notes.describeSounding();
    }
}

TEST (HostReleases, AKeyStopsThePatternItStartedThoughTheBlockNoLongerHearsIt)
{
    // The key went down while the block heard it; an edit moves the block's range off the key,
    // or switches its banks on or off, before the key comes up. Its release must stop the
    // pattern all the same, which then starts again at the next key the block hears.
    const auto moveRange = [] (velto::test::BlockRunner& r) { r.processor.setBlockNoteRange (0, 70, 80); };
    const auto switchBanks = [] (velto::test::BlockRunner& r) {
        auto& handling = r.block (0).stepFx.midiInputHandling;
        handling = 1 - handling;
        r.processor.provideBankEngines();
        r.processor.recompileBlockPattern (0, true, PatternBuildRequest(), nullptr, true);
    };

    struct Case
    {
        const char* name;
        bool banks, offline;
        std::function<void (velto::test::BlockRunner&)> edit;
        int nextKey;
    };

    const std::vector<Case> cases {
        { "range moved, in real time", false, false, moveRange, 74 },
        { "range moved, offline", false, true, moveRange, 74 },
        { "range moved, in banks", true, false, moveRange, 74 },
        { "range moved, in banks, offline", true, true, moveRange, 74 },
        { "banks switched on", false, false, switchBanks, 60 },
        { "banks switched off", true, false, switchBanks, 60 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        velto::test::BlockRunner r;
        r.processor.setNonRealtime (c.offline);
        r.block (0).stepFx.midiOutChannel = 2;

        for (auto& bank : r.block (0).stepFx.banks)
            bank.midiOutChannel = 2;

        if (c.banks)
        {
            r.block (0).stepFx.midiInputHandling = 1;
            r.processor.provideBankEngines();
        }

        r.processor.recompileWithDefaultRequest (0, false);

        const auto noteOnsSent = [&r] {
            return std::count_if (r.heard.begin(), r.heard.end(), [] (const auto& m) { return m.second.isNoteOn(); });
        };

        const auto press = [&r] (bool down, int key) {
            juce::MidiBuffer midi;
            midi.addEvent (down ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, key), 0);
            r.run (midi);

            for (int i = 0; i < 100; ++i)
                r.run();
        };

        press (true, 60);
        ASSERT_TRUE (r.block (0).anyEnginePlays());
        ASSERT_GT (noteOnsSent(), 0);

        c.edit (r);
        press (false, 60);
        EXPECT_FALSE (r.block (0).anyEnginePlays());
        EXPECT_EQ (r.notes.sounding(), 0);

        const auto before = noteOnsSent();
        press (true, c.nextKey);
        EXPECT_GT (noteOnsSent(), before);
        press (false, c.nextKey);
        EXPECT_FALSE (r.block (0).anyEnginePlays());
        EXPECT_EQ (r.notes.sounding(), 0);
    }
}
