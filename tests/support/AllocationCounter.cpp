#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<int> activeCounters { 0 };
    std::atomic<std::size_t> allocations { 0 };

    void* allocate (std::size_t size)
    {
        if (activeCounters.load (std::memory_order_relaxed) > 0)
            allocations.fetch_add (1, std::memory_order_relaxed);

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (activeCounters.load (std::memory_order_relaxed) > 0)
            allocations.fetch_add (1, std::memory_order_relaxed);

        const auto align = static_cast<std::size_t> (alignment);
        const auto rounded = (size + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                         { return allocate (size); }
void* operator new[] (std::size_t size)                                       { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept         { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept       { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                     { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                   { return allocateAligned (size, a); }
void operator delete (void* p) noexcept                                       { std::free (p); }
void operator delete[] (void* p) noexcept                                     { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                          { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                        { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                     { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                   { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept        { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept      { std::free (p); }

namespace velto::test
{
    AllocationCounter::AllocationCounter()
        : start (allocations.load())
    {
        activeCounters.fetch_add (1);
    }

    AllocationCounter::~AllocationCounter()
    {
        activeCounters.fetch_sub (1);
    }

    std::size_t AllocationCounter::count() const noexcept
    {
        return allocations.load() - start;
    }
}
