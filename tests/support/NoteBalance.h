#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace velto::test
{
    /** Counts, per channel and note, the note-ons that still wait for their note-off. */
    class NoteBalance
    {
    public:
        void track (const juce::MidiMessage& message)
        {
            if (! message.isNoteOnOrOff())
                return;

            auto& count = waiting[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()];

            if (message.isNoteOn())
            {
                ++count;
                ++noteOns;
            }
            else if (count > 0)
            {
                --count;
            }
        }

        /** The same, with the message's sample on the stream's running count: also counts the
            note-ons that repeat a sounding channel and key, and the note-offs that end a
            note-on of their own sample (a zero-length note), which a device cannot play. */
        void track (const juce::MidiMessage& message, juce::int64 sample)
        {
            if (message.isNoteOnOrOff())
            {
                auto& since = soundingSince[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()];

                if (message.isNoteOn())
                {
                    repeated += since >= 0 ? 1 : 0;
                    since = sample;
                }
                else
                {
                    zeroLength += since == sample ? 1 : 0;
                    since = -1;
                }
            }
            else if (message.isAllNotesOff() || message.isAllSoundOff())
            {
                soundingSince[(size_t) message.getChannel() - 1].fill (-1);
            }

            track (message);
        }

        /** What the timed track counted: note-ons of a sounding key, and zero-length notes. */
        int repeatedNoteOns() const noexcept { return repeated; }
        int zeroLengthNotes() const noexcept { return zeroLength; }

        /** Note-ons that have not had their note-off yet. */
        int sounding() const
        {
            int total = 0;

            for (const auto& channel : waiting)
                for (auto count : channel)
                    total += count;

            return total;
        }

        int noteOnsSeen() const noexcept { return noteOns; }

        /** The notes still waiting, as "channel/note" (times the count when more than one). */
        juce::String describeSounding() const
        {
            juce::String text;

            for (int channel = 1; channel <= 16; ++channel)
                for (int note = 0; note < 128; ++note)
                    if (const auto count = waiting[(size_t) channel - 1][(size_t) note]; count > 0)
                        text << " " << channel << "/" << note << (count > 1 ? "x" + juce::String (count) : juce::String());

            return text;
        }

    private:
        std::array<std::array<int, 128>, 16> waiting {};
        int noteOns = 0;
        std::array<std::array<juce::int64, 128>, 16> soundingSince = [] {
            std::array<std::array<juce::int64, 128>, 16> none;

            for (auto& channel : none)
                channel.fill (-1);

            return none;
        }();
        int repeated = 0, zeroLength = 0;
    };
}
