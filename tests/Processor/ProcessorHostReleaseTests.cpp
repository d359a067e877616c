#include <gtest/gtest.h>

#include "support/BlockRunner.h"

#include <algorithm>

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
            processor.rebuildRoutingAndRewire();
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
