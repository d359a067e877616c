#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

/**
    The processor's state lock: a recursive lock that knows which thread holds it, so that
    the code that must run under it can assert so (isHeldByCurrentThread) in Debug builds.
    Works with juce::GenericScopedLock and juce::GenericScopedTryLock, like a
    juce::CriticalSection.
*/
class StateLock
{
public:
    StateLock() = default;

    void enter() const noexcept
    {
        jassert (! isForbiddenOnThisThread());   // the real-time render never takes this lock
        lock.enter();
        noteEntered();
    }

    bool tryEnter() const noexcept
    {
        jassert (! isForbiddenOnThisThread());

        if (! lock.tryEnter())
            return false;

        noteEntered();
        return true;
    }

    void exit() const noexcept
    {
        // Only the holder changes the depth, so it needs no atomic of its own.
        if (--depth == 0)
            owner.store (std::thread::id(), std::memory_order_relaxed);

        lock.exit();
    }

    /** True on the thread that holds the lock. Another thread may be taking or leaving it
        meanwhile, but the answer about the calling thread itself is always right. */
    bool isHeldByCurrentThread() const noexcept
    {
        return owner.load (std::memory_order_relaxed) == std::this_thread::get_id();
    }

    /** While it lives, the calling thread (rendering an audio block in real time) may not take
        the lock: Debug builds assert so. Release builds mark nothing, so that the audio block
        writes no line that the message thread's use of the lock keeps busy. */
    class ScopedForbidden
    {
    public:
#if JUCE_DEBUG
        explicit ScopedForbidden (const StateLock& lockToForbid) noexcept
            : owner (lockToForbid), previous (lockToForbid.forbiddenThread.exchange (std::this_thread::get_id()))
        {}

        ~ScopedForbidden() { owner.forbiddenThread.store (previous); }

    private:
        const StateLock& owner;
        std::thread::id previous;
#else
        explicit ScopedForbidden (const StateLock&) noexcept
        {}
#endif
        JUCE_DECLARE_NON_COPYABLE (ScopedForbidden)
    };

    using ScopedLockType = juce::GenericScopedLock<StateLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<StateLock>;

    /** Holds a lock for its lifetime when it is given one: for the window's panels, which
        take the lock of the records they show only when their owner has set one. */
    class ScopedLockIfAny
    {
    public:
        explicit ScopedLockIfAny (const StateLock* lockToTake) noexcept : taken (lockToTake)
        {
            if (taken != nullptr)
                taken->enter();
        }

        ~ScopedLockIfAny()
        {
            if (taken != nullptr)
                taken->exit();
        }

    private:
        const StateLock* taken;
        JUCE_DECLARE_NON_COPYABLE (ScopedLockIfAny)
    };

private:
    void noteEntered() const noexcept
    {
        if (depth++ == 0)
            owner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    }

    bool isForbiddenOnThisThread() const noexcept
    {
        return forbiddenThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
    }

    juce::CriticalSection lock;
    mutable std::atomic<std::thread::id> forbiddenThread {};
    mutable int depth = 0;
    mutable std::atomic<std::thread::id> owner {};

    JUCE_DECLARE_NON_COPYABLE (StateLock)
};
