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

        /** Note-ons that have not had their note-off yet. */
        int sounding() const
        {
            int total = 0;

            for (const auto& channel : waiting)
                for (auto count : channel)
                    total += count;

            return total;
        }

        int noteOnsSeen() const noexcept   { return noteOns; }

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
    };
}
