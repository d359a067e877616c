#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every heap allocation of the test executables' own code and of the JUCE
// modules linked into them passes through here: operator new directly, and
// malloc, calloc, realloc and aligned_alloc (which juce::HeapBlock, and so
// juce::MidiBuffer and juce::Array, call) through the linker's --wrap of
// those functions (see tests/CMakeLists.txt). The same wrap sees JUCE's
// writes to files and sockets, which is how its message queue wakes the
// message thread for a message posted.

extern "C"
{
    void* __real_malloc (std::size_t);
    void* __real_calloc (std::size_t, std::size_t);
    void* __real_realloc (void*, std::size_t);
    void* __real_aligned_alloc (std::size_t, std::size_t);
    ssize_t __real_write (int, const void*, std::size_t);
}

namespace
{
    // Per thread, so that what other threads do meanwhile (JUCE's timer thread
    // posting its messages, say) never counts against the measured code.
    thread_local int activeCounters = 0;
    thread_local std::size_t allocations = 0;

    // The lock an AllocationsUnderLock watches on this thread, and what it counted.
    thread_local const pthread_mutex_t* watchedLock = nullptr;
    thread_local std::size_t allocationsUnderLock = 0;
    thread_local std::size_t writesUnderLock = 0;
    thread_local pid_t threadId = 0;

    bool holdsWatchedLock() noexcept
    {
        if (watchedLock == nullptr)
            return false;

        if (threadId == 0)
            threadId = (pid_t) syscall (SYS_gettid);

        return watchedLock->__data.__owner == threadId;
    }

    void countAllocation() noexcept
    {
        if (activeCounters > 0)
            ++allocations;

        if (holdsWatchedLock())
            ++allocationsUnderLock;
    }

    void release (void* p) noexcept
    {
        if (p != nullptr && holdsWatchedLock())
            ++allocationsUnderLock;

        std::free (p);
    }

    void* allocate (std::size_t size)
    {
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        const auto align = static_cast<std::size_t> (alignment);
        const auto rounded = (size + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }
}

extern "C"
{
    void* __wrap_malloc (std::size_t size)
    {
        countAllocation();
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __real_calloc (count, size);
    }

    void* __wrap_realloc (void* p, std::size_t size)
    {
        if (size > 0)
            countAllocation();

        return __real_realloc (p, size);
    }

    void* __wrap_aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __real_aligned_alloc (alignment, size);
    }

    ssize_t __wrap_write (int fd, const void* data, std::size_t size)
    {
        if (holdsWatchedLock())
            ++writesUnderLock;

        return __real_write (fd, data, size);
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace velto::test
{
    AllocationCounter::AllocationCounter()
        : start (allocations)
    {
        ++activeCounters;
    }

    AllocationCounter::~AllocationCounter()
    {
        --activeCounters;
    }

    std::size_t AllocationCounter::count() const noexcept
    {
        return allocations - start;
    }

    AllocationsUnderLock::AllocationsUnderLock (const juce::CriticalSection& lock)
        : start (allocationsUnderLock), startOfWrites (writesUnderLock)
    {
        // A juce::CriticalSection on Linux is a pthread mutex and nothing else.
        static_assert (sizeof (juce::CriticalSection) == sizeof (pthread_mutex_t));
        jassert (watchedLock == nullptr);
        watchedLock = reinterpret_cast<const pthread_mutex_t*> (&lock);
    }

    AllocationsUnderLock::~AllocationsUnderLock()
    {
        watchedLock = nullptr;
    }

    std::size_t AllocationsUnderLock::count() const noexcept
    {
        return allocationsUnderLock - start;
    }

    std::size_t AllocationsUnderLock::writes() const noexcept
    {
        return writesUnderLock - startOfWrites;
    }
}
