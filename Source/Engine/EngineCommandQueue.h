#pragma once

#include "Engine/MessageThread.h"
#include "Engine/Realtime/SpinLock.h"
#include "Engine/Realtime/SpscRing.h"

#include <atomic>
#include <cstdint>
#include <mutex>

/**
    The one-byte commands an engine's triggers leave for its block scheduler, on the real-time
    kit's ring.

    Writers: the message thread, and the thread that renders (a note it starts ahead of the
    message thread), one at a time through a spin lock in front of the ring: the message
    thread waits for it, any other thread tries it within a bounded spin and, should another
    writer hold it that long, does not queue its command, as when the queue is full. (In the
    processor both write under its audio lock, so neither ever finds the spin lock taken; the
    spin lock keeps the ring to one writer whoever calls.) Reader: the block scheduler's
    thread, one at a time. `clear` may be called from any thread: it marks everything written
    so far, and the reader drops what lies below the mark.
*/
class EngineCommandQueue
{
public:
    static constexpr int capacity = 256;

    EngineCommandQueue() = default;
    EngineCommandQueue (const EngineCommandQueue&) = delete;
    EngineCommandQueue& operator= (const EngineCommandQueue&) = delete;

    /** Writer: queues `command`; false (and nothing queued) when the queue is full. */
    bool tryPush (std::uint8_t command) noexcept
    {
        if (isCallerOnMessageThread())
        {
            const std::scoped_lock held (writers);
            return ring.push (command);
        }

        const SpinLock::ScopedTryLock held (writers);
        return held.isLocked() && ring.push (command);
    }

    /** Reader: takes the oldest command not cleared. */
    bool tryPop (std::uint8_t& command) noexcept
    {
        const auto mark = discardMark.load (std::memory_order_acquire);
        std::uint64_t index = 0;

        while (ring.pop (command, &index))
            if (index >= mark)
                return true;

        return false;
    }

    /** Any thread: drops every command queued so far. */
    void clear() noexcept
    {
        const auto written = ring.getNumWritten();
        auto mark = discardMark.load (std::memory_order_relaxed);

        // The mark only moves on, whichever thread clears.
        while (mark < written && ! discardMark.compare_exchange_weak (mark, written, std::memory_order_acq_rel))
        {
        }
    }

private:
    SpscRing<std::uint8_t, (std::size_t) capacity> ring;
    SpinLock writers;
    std::atomic<std::uint64_t> discardMark { 0 };
};
