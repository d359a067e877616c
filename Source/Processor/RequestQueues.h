#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>

/** True on the thread that runs JUCE's message loop. */
inline bool isCallerOnMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

//==============================================================================
// Records that travel between the audio thread and the message thread.

/** A note from the MIDI input, waiting for the note router. */
struct NoteInputEvent
{
    bool on = false;
    int note = 0;
    int velocity = 0;   // 1..127 for a note-on, 0 for a note-off
    int channel = 1;    // 1..16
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
    int source = 0;         // block index, or -2000 - k for MIDI pool k
    int sourceBank = 0;     // -1 = the source's primary engine, 0..3 = a bank engine
    int sourceVoice = 0;    // -1..31
    int targetBank = 0;     // -1 = the block itself, 0..3 = one of its banks
    bool bypassInput = false;
    bool isOn = false;
    int note = 0;
    int velocity = 0;
};

/** A note that reaches a MIDI pool member. */
struct PoolEvent
{
    int member = -1;        // 0..63 a block index, 64..79 MIDI input channel 1..16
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

    /** Calls `visit` for every ready record in order, then releases them all. */
    template <typename Visitor>
    int drain (Visitor&& visit)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            visit (slots[(size_t) (start1 + i)]);

        for (int i = 0; i < size2; ++i)
            visit (slots[(size_t) (start2 + i)]);

        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    /** Copies every ready record into `out` (up to `maxRecords`), releasing what was copied. */
    int popInto (Record* out, int maxRecords)
    {
        int copied = 0;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (juce::jmin (maxRecords, fifo.getNumReady()), start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            out[copied++] = slots[(size_t) (start1 + i)];

        for (int i = 0; i < size2; ++i)
            out[copied++] = slots[(size_t) (start2 + i)];

        fifo.finishedRead (copied);
        return copied;
    }

    int getNumReady() const noexcept   { return fifo.getNumReady(); }

    /** Drops every ready record. Only the consuming thread may call this. */
    void discardAll() noexcept         { fifo.finishedRead (fifo.getNumReady()); }

private:
    juce::AbstractFifo fifo { Capacity + 1 };
    std::array<Record, (size_t) Capacity + 1> slots {};
};

//==============================================================================
/**
    A queue that two threads write: the audio thread and the message thread.

    Each writing thread has a ring of its own, so each ring keeps a single
    producer and neither writer ever waits for the other. The reader drains
    the audio thread's ring first, then the message thread's.
*/
template <typename Record, int Capacity>
class TwoWriterQueue
{
public:
    static constexpr int capacity = Capacity;

    bool push (const Record& record) noexcept
    {
        return (isCallerOnMessageThread() ? fromMessageThread : fromOtherThread).push (record);
    }

    template <typename Visitor>
    int drain (Visitor&& visit)
    {
        const auto fromOther = fromOtherThread.drain (visit);
        return fromOther + fromMessageThread.drain (visit);
    }

    int popInto (Record* out, int maxRecords)
    {
        const auto fromOther = fromOtherThread.popInto (out, maxRecords);
        return fromOther + fromMessageThread.popInto (out + fromOther, maxRecords - fromOther);
    }

    int getNumReady() const noexcept
    {
        return fromOtherThread.getNumReady() + fromMessageThread.getNumReady();
    }

private:
    LockFreeQueue<Record, Capacity> fromOtherThread, fromMessageThread;
};
