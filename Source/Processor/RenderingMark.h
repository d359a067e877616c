#pragma once

#include "Engine/Realtime/Published.h"

#include <atomic>
#include <thread>

/**
    Which thread renders the processor's engines now. Written by the thread that holds the audio
    lock, as it enters and leaves an audio block (`Scope`); read by any thread, each only about
    itself: engine stops reported on the rendering thread are recorded and released on the
    message thread, a stop reported anywhere else is released at once. The mark also counts the
    audio blocks on the render epoch, so that what the audio thread may still read is freed only
    once no block can be reading it.

    A plain member rather than a thread_local flag: a plug-in loaded at run time may allocate
    the first time a new thread touches a thread_local, and the audio thread must never allocate.
*/
class RenderingMark
{
public:
    explicit RenderingMark (ReadEpoch& epochToCount) noexcept : epoch (epochToCount) {}

    /** True on the thread that renders the engines of an audio block, while it does. */
    bool isOnThisThread() const noexcept { return thread.load (std::memory_order_relaxed) == std::this_thread::get_id(); }

    /** Marks the calling thread as the rendering one while it lives. */
    class Scope
    {
    public:
        explicit Scope (RenderingMark& markToSet) noexcept
            : mark (markToSet), previous (markToSet.thread.load (std::memory_order_relaxed))
        {
            if (previous != std::this_thread::get_id())
            {
                mark.thread.store (std::this_thread::get_id(), std::memory_order_relaxed);
                mark.epoch.beginRead();
            }
        }

        ~Scope() noexcept
        {
            if (previous != std::this_thread::get_id())
            {
                mark.epoch.endRead();
                mark.thread.store (previous, std::memory_order_relaxed);
            }
        }

    private:
        RenderingMark& mark;
        std::thread::id previous;
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

private:
    static_assert (std::atomic<std::thread::id>::is_always_lock_free, "the audio thread marks itself without a lock");

    // Only the thread that holds the audio lock marks itself, and a thread asks only whether the
    // mark is its own: an answer it reads about itself is right whatever the order of other
    // threads' writes, so the mark is read and written relaxed, without a locked instruction.
    std::atomic<std::thread::id> thread {};
    ReadEpoch& epoch;
};
