#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "Engine/MessageThread.h"
#include "Engine/Realtime/SpscRing.h"

#include <array>
#include <atomic>
#include <cstdint>

//==============================================================================
// Records that travel between the audio thread and the message thread.

/** A note from the MIDI input, waiting for the note router. */
struct NoteInputEvent
{
    bool on = false;
    int note = 0;
    int velocity = 0;          // 1..127 for a note-on, 0 for a note-off
    int channel = 1;           // 1..16
    double position = -1.0;    // in quarter notes while the host plays, else -1
    juce::int64 sample = -1;   // on the processor's running sample count, -1 unknown
    int releaseStamp = -1;     // in real time, the key's count of host releases when it came (HostKeyNotes), else -1
};

/** A note that the global matrix routes to a block playing in bank mode. */
struct RoutedNoteEvent
{
    int targetBlock = -1;
    int note = 0;
    int velocity = 0;
};

/** A note that one block (or a MIDI pool, or a madrigal) plays into another block. */
struct ChainedNoteEvent
{
    int targetBlock = 0;
    int source = 0;        // block index, or -2000 - k for MIDI pool k
    int sourceBank = 0;    // -1 = the source's primary engine, 0..3 = a bank engine
    int sourceVoice = 0;   // -1..31
    int targetBank = 0;    // -1 = the block itself, 0..3 = one of its banks
    bool bypassInput = false;
    bool isOn = false;
    int note = 0;
    int velocity = 0;
    std::uint32_t sourceReleases = 0;   // the source engine's release count when it played the note
    juce::int64 playedAt = -1;          // where the source played it on the running count, -1 unknown
    juce::int64 orderedAt = -1;         // its place in a drain: playedAt, or for a note of unknown time that of the note before
};

/** A note that reaches a MIDI pool member. */
struct PoolEvent
{
    int member = -1;   // 0..63 a block index, 64..79 MIDI input channel 1..16
    int sourceId = -1;
    bool noHold = true;
    bool isOn = false;
    int note = 0;
    int velocity = 0;
};

/** A note that a MIDI pool sends to the host. */
struct PoolMidiOutEvent
{
    bool on = false;
    int channel = 1;
    int note = 0;
    int velocity = 0;
};

//==============================================================================
/**
    A wait-free single-producer, single-consumer queue that holds exactly
    `Capacity` records, on the real-time kit's ring. A push into a full queue
    drops the new record.
*/
template <typename Record, int Capacity>
class LockFreeQueue
{
public:
    static constexpr int capacity = Capacity;

    /** Copies the record into a free slot; false (and nothing written) when full. */
    bool push (const Record& record) noexcept { return ring.push (record); }

    /** The records that were ready when it was taken, oldest first. They stay in
        the ring until the reader releases them; records pushed meanwhile are not
        part of it. */
    class ReadyRecords
    {
    public:
        int size() const noexcept { return count; }

        const Record& operator[] (int i) const noexcept { return ring->peek ((std::size_t) i); }

    private:
        friend class LockFreeQueue;
        const SpscRing<Record, (std::size_t) Capacity>* ring = nullptr;
        int count = 0;
    };

    /** The ready records, for a reader that looks at them more than once before release(). */
    ReadyRecords peekReady() const noexcept
    {
        ReadyRecords ready;
        ready.ring = &ring;
        ready.count = getNumReady();
        return ready;
    }

    /** Frees the oldest `count` records of what peekReady() gave. */
    void release (int count) noexcept { ring.release ((std::size_t) count); }

    /** Calls `visit` for every ready record in order, then releases them all. */
    template <typename Visitor>
    int drain (Visitor&& visit)
    {
        const auto ready = peekReady();

        for (int i = 0; i < ready.size(); ++i)
            visit (ready[i]);

        release (ready.size());
        return ready.size();
    }

    int getNumReady() const noexcept { return (int) ring.getNumReady(); }

    /** Drops every ready record. Only the reading side may call this: the consuming thread,
        or a thread that holds a lock the consumer reads under. */
    void discardAll() noexcept { ring.discardAll(); }

private:
    SpscRing<Record, (std::size_t) Capacity> ring;
};

//==============================================================================
/**
    A queue of `Capacity` records that two threads write: the message thread,
    and whichever other thread holds the processor's lock (the audio thread
    inside processBlock, or the host's thread while it restores a state).

    Each writing side has a ring of its own, so every ring keeps a single
    producer and neither writer waits for the other. Writers off the message
    thread must hold the processor's lock, which serialises them among
    themselves. Every record takes a ticket as it is pushed, one after the
    other, and the reader takes the records strictly in ticket order: when the
    next ticket is in neither ring yet (its writer took it and has not stored
    the record), the reader stops there and takes it and what follows at its
    next drain. So records come out in the order in which they were pushed (a
    note-off queued after its note-on by the other thread never overtakes it,
    even while the reader looks at one ring before the other). The two rings
    together hold at most `Capacity` records; a push beyond that drops the new
    record and takes no ticket.
*/
template <typename Record, int Capacity>
class TwoWriterQueue
{
public:
    static constexpr int capacity = Capacity;

    bool push (const Record& record) noexcept
    {
        if (held.fetch_add (1) >= Capacity)
        {
            held.fetch_sub (1);
            return false;
        }

        // The record is counted in `held`, which never falls below what the rings hold, so
        // its ring has room: every ticket taken reaches a ring.
        auto& ring = isCallerOnMessageThread() ? fromMessageThread : fromOtherThread;
        const auto pushed = ring.push ({ nextTicket.fetch_add (1), record });
        jassertquiet (pushed);
        return true;
    }

    /** Calls `visit` for every ready record in the order of pushing, then releases them. */
    template <typename Visitor>
    int drain (Visitor&& visit)
    {
        const auto other = fromOtherThread.peekReady();
        const auto message = fromMessageThread.peekReady();
        int i = 0, j = 0;

        for (;; ++nextToVisit)
        {
            if (i < other.size() && other[i].ticket == nextToVisit)
                visit (other[i++].record);
            else if (j < message.size() && message[j].ticket == nextToVisit)
                visit (message[j++].record);
            else
                break;
        }

        // An empty drain (most audio blocks) writes nothing the writers share.
        if (i + j == 0)
            return 0;

        fromOtherThread.release (i);
        fromMessageThread.release (j);
        held.fetch_sub (i + j);
        return i + j;
    }

    /** Calls `visit` for every ready record, in no particular order, and keeps them: the
        reader looks ahead at what its next drain will take. */
    template <typename Visitor>
    void visitReady (Visitor&& visit)
    {
        for (auto* ring : { &fromOtherThread, &fromMessageThread })
        {
            const auto ready = ring->peekReady();

            for (int i = 0; i < ready.size(); ++i)
                visit (ready[i].record);
        }
    }

    int getNumReady() const noexcept
    {
        return fromOtherThread.getNumReady() + fromMessageThread.getNumReady();
    }

private:
    struct Ticketed
    {
        std::uint64_t ticket = 0;
        Record record {};
    };

    std::atomic<int> held { 0 };
    std::atomic<std::uint64_t> nextTicket { 0 };
    std::uint64_t nextToVisit = 0;   // the reader's
    LockFreeQueue<Ticketed, Capacity> fromOtherThread, fromMessageThread;
};
