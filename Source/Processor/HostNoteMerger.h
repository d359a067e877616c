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
    holds the key.

    Within a sample, the note-offs that end notes sounding before it go first (as many as the
    key had holders, and any that come before the sample's first note-on of the key), then the
    other events in their order: what leaves at a sample does not depend on where the host's
    blocks begin, and where every holder of a key lets go at the sample another note strikes it
    (one ratchet hit ending where the next begins), the host gets the note-off and then the
    note-on. Note-offs of one key cannot be told apart: where a note struck and ended at one
    sample meets notes that sound on across it, its note-off counts among those ending them,
    and as many such notes strike the key again. A note-off that ends a note-on of its own
    sample goes out one sample later (at the next block's start when that sample is the
    block's last), so that no note is of zero length. All-notes-off and all-sound-off on a
    channel end its keys and their holders.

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
        juce::int64 struckAt = -1;   // the timeline sample of the note-on that sounds
        std::uint16_t holders = 0;
        // Within the sample being merged, for a key with events there: how many of its
        // note-offs (the first ones) go first, counted down by the second pass as it passes
        // over them, and by the first as it takes them.
        std::uint16_t offsFirst = 0;
        std::uint16_t offsLeftFirst = 0;
        std::uint16_t offsBeforeStrike = 0;   // its note-offs before its first note-on
        bool offWaiting = false;              // the last holder let go at the sample of the note-on
        bool listed = false;                  // in the list of waiting note-offs
        bool inSample = false;                // in the list of the sample's keys
        bool struckInSample = false;          // a note-on of the key came in the sample so far
    };

    void mergeEvent (juce::MidiBuffer& out, const juce::MidiMessageMetadata& event, juce::int64 at, juce::int64& waitingSince) noexcept;
    /** Counts the note-offs that go first among the records from `from` up to `to` (one sample's). */
    void countOffsGoingFirst (const juce::uint8* from, const juce::uint8* to) noexcept;
    bool takesOffFirst (const juce::MidiMessageMetadata& event, bool firstPass) noexcept;
    void endSample() noexcept;
    void flushWaitingOffs (juce::MidiBuffer& out, int sample) noexcept;
    void endChannel (int channelIndex) noexcept;

    // The count first: every block reads it, and the tables only for the notes it carries.
    int numWaiting = 0;
    std::array<std::array<Key, 128>, 16> keys {};
    /** The keys whose note-off waits, as channel * 128 + key; at most one entry per key. */
    std::array<std::uint16_t, 16 * 128> waiting {};
    /** The keys with note events in the sample being merged, as channel * 128 + key. */
    int numInSample = 0;
    std::array<std::uint16_t, 16 * 128> keysInSample {};
};
