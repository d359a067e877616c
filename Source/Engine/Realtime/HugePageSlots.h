#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

/**
    Room for objects of one size, carved out of 2 MB regions that the system maps as huge
    pages where it can. Objects that an audio thread reads side by side on every block (the
    playback engines) then share a few address translations instead of one for every 4 KB of
    them: an audio thread that wakes to a translation cache other work has emptied walks the
    page tables a few times per block rather than hundreds of times.

    A region is faulted in (and made huge, if the system can) when it is made, on the thread
    that asks for room, so that the audio thread never takes its first fault; a region the
    system cannot make huge is kept from the background merging of pages, which could stall a
    reader while it copies them. A region goes back to the system when its last object goes.

    Where huge pages are not to be had (other systems, or a build that checks every access to
    the heap), `allocate` and `release` hand the work to the global operator new and delete.

    `allocate` and `release` may be called from any thread but the audio thread: they take a
    mutex and may map memory.
*/
class HugePageSlots
{
public:
    /** Room for objects of `objectSize` bytes, aligned to `alignment` (at most 4096). */
    HugePageSlots (std::size_t objectSize, std::size_t alignment) noexcept;

    /** A region goes back when its last object does: one that still holds objects stays. */
    ~HugePageSlots() = default;

    HugePageSlots (const HugePageSlots&) = delete;
    HugePageSlots& operator= (const HugePageSlots&) = delete;

    /** Room for one object of `size` bytes; a size other than the slots' own comes from the
        global operator new. Throws std::bad_alloc when there is no memory. */
    void* allocate (std::size_t size);

    /** Gives back what `allocate` handed out for `size` bytes. */
    void release (void* p, std::size_t size) noexcept;

    /** Whether this build takes its slots from huge-page regions at all. */
    static bool regionsUsed() noexcept;

    /** The bytes of the slots handed out now, by every instance: memory the process holds
        outside the heap. */
    static std::size_t bytesInUse() noexcept;

    /** How many regions are mapped now, and how many slots one holds. */
    int regionCount() const;
    int slotsPerRegion() const noexcept { return perRegion; }

    /** Whether `p` lies in one of the regions. */
    bool holds (const void* p) const;

    static constexpr std::size_t regionBytes = (std::size_t) 2 << 20;

private:
    struct Region
    {
        std::uint8_t* base = nullptr;
        std::uint64_t used = 0;   // one bit per slot
    };

    void* allocateInRegion();
    void* allocateFallback (std::size_t size) const;
    void releaseFallback (void* p, std::size_t size) const noexcept;
    /** The index of the region that `p` lies in, or -1 (the lock held). */
    int findRegion (const void* p) const noexcept;

    const std::size_t objectSize, alignment, slotBytes;
    const int perRegion;

    mutable std::mutex lock;
    std::vector<Region> regions;
};
