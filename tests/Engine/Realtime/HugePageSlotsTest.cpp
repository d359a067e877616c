#include "Engine/PlaybackEngine.h"
#include "Engine/Realtime/HugePageSlots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    std::uintptr_t addressOf (const void* p) { return reinterpret_cast<std::uintptr_t> (p); }

    /** Fills an object's room with `mark`, so that two slots that overlapped would show. */
    void fill (void* p, std::size_t size, int mark) { std::memset (p, mark, size); }

    bool holdsMark (const void* p, std::size_t size, int mark)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (p);
        return bytes[0] == (std::uint8_t) mark && bytes[size / 2] == (std::uint8_t) mark && bytes[size - 1] == (std::uint8_t) mark;
    }
}

TEST (HugePageSlots, HandsOutSlotsRegionByRegionAndGivesEmptyRegionsBack)
{
    if (! HugePageSlots::regionsUsed())
        GTEST_SKIP() << "this build takes the room from the heap";

    constexpr std::size_t size = 100000;
    HugePageSlots slots (size, 64);
    const auto perRegion = slots.slotsPerRegion();
    ASSERT_EQ (perRegion, (int) (HugePageSlots::regionBytes / size));

    const auto bytesBefore = HugePageSlots::bytesInUse();
    std::vector<void*> taken;

    for (int i = 0; i < 2 * perRegion + 1; ++i)
    {
        auto* p = slots.allocate (size);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (addressOf (p) % 64, 0u);
        EXPECT_TRUE (slots.holds (p));
        fill (p, size, i);
        taken.push_back (p);
    }

    EXPECT_EQ (slots.regionCount(), 3);
    EXPECT_GE (HugePageSlots::bytesInUse() - bytesBefore, taken.size() * size);

    for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_TRUE (holdsMark (taken[i], size, (int) i)) << i;

    // A slot given back is the next handed out, before any region is made.
    slots.release (taken[1], size);
    EXPECT_EQ (slots.allocate (size), taken[1]);
    EXPECT_EQ (slots.regionCount(), 3);

    // The last region held one object: it goes back with it.
    slots.release (taken.back(), size);
    taken.pop_back();
    EXPECT_EQ (slots.regionCount(), 2);

    for (auto* p : taken)
        slots.release (p, size);

    EXPECT_EQ (slots.regionCount(), 0);
    EXPECT_EQ (HugePageSlots::bytesInUse(), bytesBefore);
}

TEST (HugePageSlots, OtherSizesComeFromTheHeap)
{
    HugePageSlots slots (1000, 64);
    auto* p = slots.allocate (3000);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (addressOf (p) % 64, 0u);
    EXPECT_FALSE (slots.holds (p));
    EXPECT_EQ (slots.regionCount(), 0);
    fill (p, 3000, 7);
    slots.release (p, 3000);
}

TEST (HugePageSlots, ThreadsTakeAndGiveBackSlotsTogether)
{
    constexpr std::size_t size = 150000;
    HugePageSlots slots (size, 64);

    // Each thread keeps a few objects at a time, marked with its own byte, and checks them
    // before it gives them back: a slot handed to two threads at once would show.
    auto churn = [&slots] (int mark, bool& intact) {
        std::vector<void*> held;

        for (int round = 0; round < 300; ++round)
        {
            held.push_back (slots.allocate (size));
            fill (held.back(), size, mark);

            if (held.size() > 6 || round % 5 == 4)
            {
                intact = intact && holdsMark (held.front(), size, mark);
                slots.release (held.front(), size);
                held.erase (held.begin());
            }
        }

        for (auto* p : held)
        {
            intact = intact && holdsMark (p, size, mark);
            slots.release (p, size);
        }
    };

    bool firstIntact = true, secondIntact = true;
    std::thread first (churn, 1, std::ref (firstIntact));
    churn (2, secondIntact);
    first.join();

    EXPECT_TRUE (firstIntact);
    EXPECT_TRUE (secondIntact);
    EXPECT_EQ (slots.regionCount(), 0);
}

TEST (HugePageSlots, EnginesLieSideBySideInTheRegions)
{
    if (! HugePageSlots::regionsUsed())
        GTEST_SKIP() << "this build takes the room from the heap";

    // Engines made one after another take slots of their own size from a region's start.
    std::vector<std::unique_ptr<PlaybackEngine>> engines;

    for (int i = 0; i < 3; ++i)
        engines.push_back (std::make_unique<PlaybackEngine> (false));

    for (const auto& engine : engines)
    {
        const auto offset = addressOf (engine.get()) % HugePageSlots::regionBytes;
        EXPECT_EQ (offset % sizeof (PlaybackEngine), 0u) << offset;
    }
}
