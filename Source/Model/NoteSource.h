#pragma once

/**
    Where a note came from, as the chains, the madrigals and the MIDI pools name it.

    The `source` of a chained or madrigal note is a block index (0 or more), a MIDI
    pool, or a channel of the MIDI input. A pool event carries a source id of its
    own: the notes from the MIDI input, a "Void Pattern" block's notes and the
    notes that a block's engines play each have a range.
*/
namespace NoteSource
{
    constexpr int firstPool = -2000;   // firstPool - k = MIDI pool k (0..7)
    constexpr int poolCount = 8;
    constexpr int firstInputChannel = 2000;       // + channel: a note from the MIDI input, towards the madrigals
    constexpr int firstInputChannelId = 100000;   // + channel: the same note's id towards the pools and madrigals
    constexpr int voidNoteIdStride = 1000;        // a "Void Pattern" block b's notes: b x 1000 + voidNoteIdOffset
    constexpr int voidNoteIdOffset = 1100;

    /** The source under which MIDI pool k (0..7) feeds chained and madrigal notes. */
    constexpr int pool (int k) noexcept { return firstPool - k; }

    /** Whether a source names a MIDI pool. */
    constexpr bool isPool (int source) noexcept { return source <= pool (0) && source >= pool (poolCount - 1); }

    /** The pool 0..7 that a pool source names. */
    constexpr int poolIndex (int source) noexcept { return firstPool - source; }

    /** The source of a note from the MIDI input on `channel` (0 = the editor's keyboards). */
    constexpr int inputChannel (int channel) noexcept { return firstInputChannel + channel; }

    /** The id of a note from the MIDI input on `channel`: a madrigal's source bank, or, with the
        channel clamped to 1..16, a pool event's source id. */
    constexpr int inputChannelId (int channel) noexcept { return firstInputChannelId + channel; }

    /** The pool-event source id of a note that "Void Pattern" block `block` played (below 0 taken as 0). */
    constexpr int voidNoteId (int block) noexcept
    {
        return (block < 0 ? 0 : block) * voidNoteIdStride + voidNoteIdOffset;
    }
}
