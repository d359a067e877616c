#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "Engine/MessageThread.h"

#include <array>
#include <atomic>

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
    A wait-free single-producer, single-consumer ring that holds exactly
    `Capacity` records. A push into a full ring drops the new record.

    juce::AbstractFifo keeps one slot free to tell full from empty, so the
    ring is one slot larger than its capacity.
*/
template <typename Record, int Capacity>
class LockFreeQueue
{
public:
    static constexpr int capacity = Capacity;

    /** Copies the record into a free slot; false (and nothing written) when full. */
    bool push (const Record& record) noexcept
    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 != 1)
            return false;

        slots[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)] = record;
        return true;
    }

    /** The records that were ready when it was taken, oldest first. They stay in
        the ring until the reader releases them; records pushed meanwhile are not
        part of it. */
    class ReadyRecords
    {
    public:
        int size() const noexcept { return size1 + size2; }

        const Record& operator[] (int i) const noexcept
        {
            return i < size1 ? first[i] : second[i - size1];
        }

    private:
        friend class LockFreeQueue;
        const Record* first = nullptr;
        const Record* second = nullptr;
        int size1 = 0, size2 = 0;
    };

    /** The ready records, for a reader that looks at them more than once before release(). */
    ReadyRecords peekReady() const noexcept
    {
        int start1 = 0, start2 = 0;
        ReadyRecords ready;
        fifo.prepareToRead (fifo.getNumReady(), start1, ready.size1, start2, ready.size2);
        ready.first = slots.data() + start1;
        ready.second = slots.data() + start2;
        return ready;
    }

    /** Frees the oldest `count` records of what peekReady() gave. */
    void release (int count) noexcept { fifo.finishedRead (count); }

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

    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** Drops every ready record. Only the consuming thread may call this. */
    void discardAll() noexcept { fifo.finishedRead (fifo.getNumReady()); }

private:
    juce::AbstractFifo fifo { Capacity + 1 };
    std::array<Record, (size_t) Capacity + 1> slots {};
};

//==============================================================================
/**
    A queue of `Capacity` records that two threads write: the message thread,
    and whichever other thread holds the processor's lock (the audio thread
    inside processBlock, or the host's thread while it restores a state).

    Each writing side has a ring of its own, so every ring keeps a single
    producer and neither writer waits for the other. Writers off the message
    thread must hold the processor's lock, which serialises them among
    themselves. Every record takes a ticket as it is pushed, and the reader
    merges the two rings by ticket, so records come out in the order in which
    they were pushed (a note-off queued after its note-on by the other thread
    never overtakes it). The two rings together hold at most `Capacity`
    records; a push beyond that drops the new record.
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

        const Ticketed ticketed { nextTicket.fetch_add (1), record };
        auto& ring = isCallerOnMessageThread() ? fromMessageThread : fromOtherThread;

        if (ring.push (ticketed))
            return true;

        held.fetch_sub (1);
        return false;
    }

    /** Calls `visit` for every ready record in the order of pushing, then releases them. */
    template <typename Visitor>
    int drain (Visitor&& visit)
    {
        const auto other = fromOtherThread.peekReady();
        const auto message = fromMessageThread.peekReady();
        int i = 0, j = 0;

        while (i < other.size() || j < message.size())
        {
            const auto takeOther = j >= message.size()
                || (i < other.size() && other[i].ticket < message[j].ticket);

            visit (takeOther ? other[i++].record : message[j++].record);
        }

        fromOtherThread.release (i);
        fromMessageThread.release (j);
        held.fetch_sub (i + j);
        return i + j;
    }

    int getNumReady() const noexcept
    {
        return fromOtherThread.getNumReady() + fromMessageThread.getNumReady();
    }

private:
    struct Ticketed
    {
        juce::uint64 ticket = 0;
        Record record {};
    };

    std::atomic<int> held { 0 };
    std::atomic<juce::uint64> nextTicket { 0 };
    LockFreeQueue<Ticketed, Capacity> fromOtherThread, fromMessageThread;
};
