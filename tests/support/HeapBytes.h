#pragma once

#include "Engine/Realtime/HugePageSlots.h"

#include <cstddef>
#include <cstdlib>
#include <malloc.h>

namespace velto::test
{
    /** What the process holds on the heap now: what malloc handed out and has not got back,
        and the slots the engines take in regions of their own. */
    inline std::size_t heapBytesInUse()
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd + HugePageSlots::bytesInUse();
    }

    /** Whether malloc's figures follow this heap: under a sanitizer the heap is not malloc's,
        and they stay still. */
    inline bool heapBytesAreCounted()
    {
        constexpr std::size_t probeSize = 1 << 20;
        const auto before = heapBytesInUse();

        // Held through a volatile pointer, so that the compiler cannot leave the probe out.
        void* volatile probe = std::malloc (probeSize);
        const auto counted = probe != nullptr && heapBytesInUse() >= before + probeSize;
        std::free (probe);
        return counted;
    }
}
