#pragma once

#include "Engine/Realtime/SpinLock.h"

#include <atomic>
#include <mutex>
#include <utility>

/**
    One value handed from a writing thread to the audio thread, which takes it in at a moment
    of its own choosing (the start of its next block, say). The writer stages a value, replacing
    one still waiting; the reader swaps it with the one it holds, so that neither side allocates
    or frees under the slot's lock: the reader's old value stays in the slot, for the writer to
    release or reuse when it stages the next.

    The reader only tries the lock: while a writer is staging it keeps its current value a pass
    longer. Writers: one at a time (the owner's lock serialises them). Reader: one thread.
*/
template <typename Value>
class StagingSlot
{
public:
    StagingSlot() = default;
    StagingSlot (const StagingSlot&) = delete;
    StagingSlot& operator= (const StagingSlot&) = delete;

    /** Writer: leaves a copy of `value` waiting for the reader. */
    void stage (const Value& value)
    {
        const std::scoped_lock held (lock);
        staged = value;
        waiting.store (true, std::memory_order_release);
    }

    /** Writer: leaves `value` waiting by a swap; `value` then holds what the slot held (the
        reader's previous value, or a value that was still waiting). */
    void stageBySwap (Value& value) noexcept
    {
        const std::scoped_lock held (lock);
        std::swap (staged, value);
        waiting.store (true, std::memory_order_release);
    }

    /** Reader: swaps a waiting value into `current` (true), leaving the old one in the slot;
        false when none waits or a writer holds the slot just now. */
    bool tryTake (Value& current) noexcept
    {
        // A plain load first: the lock is needed only when a value is waiting.
        if (! waiting.load (std::memory_order_acquire))
            return false;

        std::unique_lock held (lock, std::try_to_lock);

        if (! held.owns_lock() || ! waiting.load (std::memory_order_relaxed))
            return false;

        std::swap (current, staged);
        waiting.store (false, std::memory_order_relaxed);
        return true;
    }

    /** Any thread: whether a staged value waits for the reader. */
    bool isWaiting() const noexcept { return waiting.load (std::memory_order_acquire); }

private:
    SpinLock lock;
    std::atomic<bool> waiting { false };
    Value staged {};
};
