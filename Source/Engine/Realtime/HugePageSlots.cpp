/*
 * Hands out fixed-size slots from mapped regions on Linux and falls back to aligned operator new
 * elsewhere. A request of the slot size takes the lowest free bit in a region's mask, mapping a
 * new region only when the others are full. A release looks the address up among the regions: a
 * hit clears the bit and unmaps a region left empty, a miss goes to operator delete. The region
 * list and its masks change only under the instance's mutex, while one atomic byte count is shared
 * by all instances.
 */
#include "Engine/Realtime/HugePageSlots.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <new>

#if defined(__linux__) && ! defined(__SANITIZE_ADDRESS__)
 #include <sys/mman.h>
 #define VELTO_HUGE_PAGE_REGIONS 1
#else
 #define VELTO_HUGE_PAGE_REGIONS 0
#endif

namespace
{
    // Relaxed order is enough because the count guards no other data. Fallback allocations are not
    // counted.
    std::atomic<std::size_t> slotBytesInUse { 0 };

    std::size_t roundUp (std::size_t n, std::size_t to) noexcept { return (n + to - 1) / to * to; }

#if VELTO_HUGE_PAGE_REGIONS
    constexpr std::size_t pageBytes = 4096;

    /** A region aligned to its size: twice the size is mapped and the ends cut off. */
    std::uint8_t* mapRegion()
    {
        // With a start at 3 MB, the 4 MB span ends at 7 MB; the aligned base is 4 MB, so 1 MB is
        // cut from each end.
        const auto span = 2 * HugePageSlots::regionBytes;
        auto* mapped = ::mmap (nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (mapped == MAP_FAILED)
            throw std::bad_alloc();

        const auto start = reinterpret_cast<std::uintptr_t> (mapped);
        const auto aligned = roundUp (start, HugePageSlots::regionBytes);
        auto* base = reinterpret_cast<std::uint8_t*> (aligned);

        if (const auto head = aligned - start; head > 0)
            ::munmap (mapped, head);

        if (const auto tail = start + span - (aligned + HugePageSlots::regionBytes); tail > 0)
            ::munmap (base + HugePageSlots::regionBytes, tail);

        ::madvise (base, HugePageSlots::regionBytes, MADV_HUGEPAGE);

        // Faulted in here, not on the audio thread's first read.
        for (std::size_t at = 0; at < HugePageSlots::regionBytes; at += pageBytes)
            base[at] = 0;

       #ifdef MADV_COLLAPSE
        constexpr int collapse = MADV_COLLAPSE;
       #else
        // For headers that lack the name. A kernel that refuses the advice makes the call fail,
        // which leads to MADV_NOHUGEPAGE below.
        constexpr int collapse = 25;
       #endif

        // A region that is not huge by now is left as it is: the background merging of pages
        // would copy it while an audio thread reads it.
        if (::madvise (base, HugePageSlots::regionBytes, collapse) != 0)
            ::madvise (base, HugePageSlots::regionBytes, MADV_NOHUGEPAGE);

        return base;
    }

    void unmapRegion (std::uint8_t* base) noexcept { ::munmap (base, HugePageSlots::regionBytes); }
#endif
}

// A size of 100000 with alignment 8 gives slots of 100032 bytes and 20 per region. The cap of 64
// matches the bits in a region's mask, and an object larger than a region gives 0, which sends
// `allocate` to the fallback.
HugePageSlots::HugePageSlots (std::size_t size, std::size_t align) noexcept
    : objectSize (size),
      alignment (std::max<std::size_t> (align, alignof (std::max_align_t))),
      slotBytes (roundUp (std::max<std::size_t> (size, 1), std::max<std::size_t> (align, 64))),
      perRegion ((int) std::min<std::size_t> (64, regionBytes / slotBytes))
{
}

bool HugePageSlots::regionsUsed() noexcept { return VELTO_HUGE_PAGE_REGIONS != 0; }

std::size_t HugePageSlots::bytesInUse() noexcept { return slotBytesInUse.load (std::memory_order_relaxed); }

void* HugePageSlots::allocateFallback (std::size_t size) const
{
    return ::operator new (size, std::align_val_t { alignment });
}

// The alignment must equal the one given to operator new, so both read the same constant member.
void HugePageSlots::releaseFallback (void* p, std::size_t size) const noexcept
{
    ::operator delete (p, size, std::align_val_t { alignment });
}

void* HugePageSlots::allocate (std::size_t size)
{
    if (regionsUsed() && size == objectSize && perRegion > 0)
        return allocateInRegion();

    return allocateFallback (size);
}

void* HugePageSlots::allocateInRegion()
{
   #if VELTO_HUGE_PAGE_REGIONS
    const std::scoped_lock held (lock);
    // Shifting a 64-bit value by 64 is undefined, so a full mask of 64 slots is written out
    // separately. With 20 slots it is 0xFFFFF.
    const auto full = perRegion == 64 ? ~(std::uint64_t) 0 : (((std::uint64_t) 1 << perRegion) - 1);

    // The fullest region with room first: objects gather in few regions, and the others empty
    // and go back.
    const auto count = [] (std::uint64_t used) { return std::bitset<64> (used).count(); };
    Region* region = nullptr;

    for (auto& r : regions)
        if (r.used != full && (region == nullptr || count (r.used) > count (region->used)))
            region = &r;

    if (region == nullptr)
    {
        // Growing the list first means a failed allocation here throws before anything is mapped,
        // so no region is lost.
        regions.reserve (regions.size() + 1);
        regions.push_back ({ mapRegion(), 0 });
        region = &regions.back();
    }

    int slot = 0;

    // Ends within the mask because the chosen region has a clear bit: a mask of binary 1011 gives
    // slot 2.
    while ((region->used >> slot) & 1)
        ++slot;

    region->used |= (std::uint64_t) 1 << slot;
    slotBytesInUse.fetch_add (slotBytes, std::memory_order_relaxed);
    return region->base + (std::size_t) slot * slotBytes;
   #else
    return allocateFallback (objectSize);
   #endif
}

void HugePageSlots::release (void* p, std::size_t size) noexcept
{
    if (p == nullptr)
        return;

   #if VELTO_HUGE_PAGE_REGIONS
    {
        const std::scoped_lock held (lock);

        if (const auto index = findRegion (p); index >= 0)
        {
            auto& region = regions[(size_t) index];
            // With 128-byte slots, an offset of 384 gives slot 3.
            const auto slot = (std::size_t) (static_cast<std::uint8_t*> (p) - region.base) / slotBytes;
            region.used &= ~((std::uint64_t) 1 << slot);
            slotBytesInUse.fetch_sub (slotBytes, std::memory_order_relaxed);

            if (region.used == 0)
            {
                // The base is read before the erase, which invalidates `region` and shifts later
                // indices; no index is kept past the lock.
                unmapRegion (region.base);
                regions.erase (regions.begin() + index);
            }

            return;
        }
    }
   #endif

    // Reached with the lock already released, for memory that lies in no region.
    releaseFallback (p, size);
}

int HugePageSlots::findRegion (const void* p) const noexcept
{
    const auto* byte = static_cast<const std::uint8_t*> (p);

    for (size_t i = 0; i < regions.size(); ++i)
        if (byte >= regions[i].base && byte < regions[i].base + regionBytes)
            return (int) i;

    return -1;
}

int HugePageSlots::regionCount() const
{
    const std::scoped_lock held (lock);
    return (int) regions.size();
}

bool HugePageSlots::holds (const void* p) const
{
    const std::scoped_lock held (lock);
    return findRegion (p) >= 0;
}
