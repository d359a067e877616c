#pragma once

#include <atomic>
#include <thread>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>
#endif

/** Tells the processor that this thread spins, so that a sibling hyper-thread runs meanwhile
    and the loop leaves the memory bus alone; a yield where the processor has no such hint. */
inline void spinPause() noexcept
{
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_pause();
#elif defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

/**
    A lock for a few instructions' work between threads, one of which may be the audio thread.
    It never allocates and never calls the system while it is free.

    `lock` (for threads that may wait: the message thread, a timer thread) spins with a pause
    for a while and then yields between tries, so a holder that was pre-empted gets the core.
    `try_lock` tries once. The audio thread takes it with `tryLockWithin`, a bounded spin, and
    when that fails leaves the work for its next block (keeping whatever it could not do), so
    it never waits on a thread that the system has put to sleep while holding the lock.

    Usable with std::scoped_lock, std::lock_guard and std::unique_lock.
*/
class SpinLock
{
public:
    /** Tries the audio thread makes before it gives up for the block: a holder that runs
        finishes a few instructions' work well within them (some microseconds at most). */
    static constexpr int audioThreadSpins = 256;

    SpinLock() = default;
    SpinLock (const SpinLock&) = delete;
    SpinLock& operator= (const SpinLock&) = delete;

    bool try_lock() noexcept
    {
        // A plain load first, so a taken lock is watched in the cache rather than written to.
        return ! held.load (std::memory_order_relaxed) && ! held.exchange (true, std::memory_order_acquire);
    }

    /** Tries at most `spins` times, pausing between tries; true when the lock is now held. */
    bool tryLockWithin (int spins) noexcept
    {
        for (int i = 0;; ++i)
        {
            if (try_lock())
                return true;

            if (i + 1 >= spins)
                return false;

            spinPause();
        }
    }

    /** Waits as long as it takes: never on the audio thread. */
    void lock() noexcept
    {
        constexpr int spinsBeforeYielding = 64;

        for (int i = 0; ! try_lock(); ++i)
        {
            if (i < spinsBeforeYielding)
                spinPause();
            else
                std::this_thread::yield();
        }
    }

    void unlock() noexcept { held.store (false, std::memory_order_release); }

    /** Holds the lock for a scope if a bounded spin took it (the audio thread's way in). */
    class ScopedTryLock
    {
    public:
        explicit ScopedTryLock (SpinLock& lockToTake, int spins = audioThreadSpins) noexcept
            : spinLock (lockToTake), locked (lockToTake.tryLockWithin (spins))
        {
        }

        ~ScopedTryLock()
        {
            if (locked)
                spinLock.unlock();
        }

        ScopedTryLock (const ScopedTryLock&) = delete;
        ScopedTryLock& operator= (const ScopedTryLock&) = delete;

        bool isLocked() const noexcept { return locked; }

    private:
        SpinLock& spinLock;
        const bool locked;
    };

private:
    std::atomic<bool> held { false };
};
