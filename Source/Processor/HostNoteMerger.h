#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/**
    Merges the notes that several sources (blocks, banks, pools, madrigal members) send on one
    output channel and key into one well-formed stream, as a MIDI merger does.

    A channel and key sounds from the first note-on that strikes it until the last source that
    holds it lets go: a note-on of a key that sounds already only adds a holder, a note-off only
    takes one away, and the note-off goes out with the last one. A host therefore never gets a
    second note-on for a sounding key, nor a note-off that one source sends while another still
    holds the key. A note-off that would end a note-on of the same sample goes out one sample
    later (at the next block's start when that sample is the block's last), so that no note is
    of zero length. Within a sample, note-offs go out before the other events, so the order at
    a sample does not depend on where the host's blocks begin. All-notes-off and all-sound-off on a channel end its keys and their holders.

    Audio thread only: fixed tables, no allocation (the buffers are sized in advance).
*/
class HostNoteMerger
{
public:
    /** Forgets every holder and every note-off that waits (after a panic, which ends all notes). */
    void reset() noexcept;

    /** Rewrites the time-ordered `output` of a block of `numSamples` that starts at
        `blockStart` on the running timeline; `scratch` is used and left holding the old content. */
    void merge (juce::MidiBuffer& output, juce::MidiBuffer& scratch, int numSamples, juce::int64 blockStart) noexcept;

    /** How many sources hold a channel (1..16) and key now. */
    int holdersOf (int channel, int key) const noexcept;

private:
    struct Key
    {
        std::uint16_t holders = 0;
        bool offWaiting = false;     // the last holder let go at the sample of the note-on
        bool listed = false;         // in the list of waiting note-offs
        juce::int64 struckAt = -1;   // the timeline sample of the note-on that sounds
    };

    static void orderNoteOffsFirst (juce::MidiBuffer& output, juce::MidiBuffer& scratch) noexcept;
    void flushWaitingOffs (juce::MidiBuffer& out, int sample) noexcept;
    void endChannel (int channelIndex) noexcept;

    // The count first: every block reads it, and the tables only for the notes it carries.
    int numWaiting = 0;
    std::array<std::array<Key, 128>, 16> keys {};
    /** The keys whose note-off waits, as channel * 128 + key; at most one entry per key. */
    std::array<std::uint16_t, 16 * 128> waiting {};
};
