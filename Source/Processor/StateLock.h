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
        lock.enter();
        noteEntered();
    }

    bool tryEnter() const noexcept
    {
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

    using ScopedLockType = juce::GenericScopedLock<StateLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<StateLock>;

private:
    void noteEntered() const noexcept
    {
        if (depth++ == 0)
            owner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    }

    juce::CriticalSection lock;
    mutable int depth = 0;
    mutable std::atomic<std::thread::id> owner {};

    JUCE_DECLARE_NON_COPYABLE (StateLock)
};
