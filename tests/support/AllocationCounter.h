#pragma once

#include <cstddef>

namespace juce
{
    class CriticalSection;
}

namespace velto::test
{
    /**
        Counts the heap allocations that the calling thread makes while
        the counter lives. Create, read and destroy it on that thread.

        @code
        AllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
        @endcode
    */
    class AllocationCounter
    {
    public:
        AllocationCounter();
        ~AllocationCounter();

        /** Allocations since this counter was created. */
        std::size_t count() const noexcept;

    private:
        std::size_t start;
    };

    /**
        Counts the heap allocations and frees that the calling thread makes while it holds
        `lock`, for as long as the counter lives: work that a thread should have done before
        taking a lock that the audio thread waits for, or after letting it go. Create, read
        and destroy it on that thread; one at a time per thread.

        (Whether the thread holds the lock is read from the lock's owner, which glibc keeps
        in the mutex of a juce::CriticalSection.)
    */
    class AllocationsUnderLock
    {
    public:
        explicit AllocationsUnderLock (const juce::CriticalSection& lock);
        ~AllocationsUnderLock();

        /** Allocations and frees made under the lock since this counter was created. */
        std::size_t count() const noexcept;

        /** Writes to a file or socket made under the lock since this counter was created:
            a system call, and JUCE's message queue makes one for a message posted. */
        std::size_t writes() const noexcept;

    private:
        std::size_t start, startOfWrites;
    };
}
