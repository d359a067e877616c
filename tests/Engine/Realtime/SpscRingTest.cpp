#include <gtest/gtest.h>

#include "Engine/Realtime/SpscRing.h"

#include <cstdint>
#include <thread>

namespace
{
    /** Two fields that must always agree: a cell copied while it was written would not. */
    struct Item
    {
        std::uint64_t value = 0;
        std::uint64_t check = ~(std::uint64_t) 0;
    };

    Item itemOf (std::uint64_t value) { return { value, ~value }; }

    /** Fills and empties `ring` over `rounds` rounds, checking full, empty and order. */
    template <typename Ring>
    void fillAndEmpty (Ring& ring, int rounds)
    {
        std::uint64_t next = 0, expected = 0;

        for (int round = 0; round < rounds; ++round)
        {
            for (std::size_t i = 0; i < Ring::capacity; ++i)
                ASSERT_TRUE (ring.push (itemOf (next++)));

            EXPECT_FALSE (ring.push (itemOf (next))) << "a full ring takes nothing";
            EXPECT_EQ (ring.getNumReady(), Ring::capacity);

            Item item;
            std::uint64_t index = 0;

            for (std::size_t i = 0; i < Ring::capacity; ++i)
            {
                ASSERT_TRUE (ring.pop (item, &index));
                EXPECT_EQ (item.value, expected);
                EXPECT_EQ (index, expected);
                ++expected;
            }

            EXPECT_FALSE (ring.pop (item)) << "an empty ring gives nothing";
            EXPECT_EQ (ring.getNumReady(), 0u);
        }

        EXPECT_EQ (ring.getNumWritten(), next);
    }
}

TEST (SpscRing, HoldsExactlyItsCapacityInOrderAcrossWraps)
{
    // Capacities that divide the counters' range and one that does not; several rounds wrap
    // the cells many times.
    SpscRing<Item, 1> one;
    SpscRing<Item, 3> three;
    SpscRing<Item, 64> sixtyFour;

    fillAndEmpty (one, 5);
    fillAndEmpty (three, 7);
    fillAndEmpty (sixtyFour, 3);
}

TEST (SpscRing, DiscardAllDropsWhatWasWrittenAndKeepsWhatFollows)
{
    SpscRing<Item, 8> ring;

    for (std::uint64_t i = 0; i < 5; ++i)
        ASSERT_TRUE (ring.push (itemOf (i)));

    ring.discardAll();
    EXPECT_EQ (ring.getNumReady(), 0u);

    // The ring has its whole capacity again, and the next item keeps its running number.
    for (std::uint64_t i = 5; i < 13; ++i)
        ASSERT_TRUE (ring.push (itemOf (i)));

    EXPECT_FALSE (ring.push (itemOf (13)));

    Item item;
    std::uint64_t index = 0;
    ASSERT_TRUE (ring.pop (item, &index));
    EXPECT_EQ (item.value, 5u);
    EXPECT_EQ (index, 5u);
}

// One writer and one reader on a small ring, so that it runs full and empty over and over:
// every item arrives once, whole and in order.
TEST (SpscRingThreads, EveryItemArrivesOnceWholeAndInOrder)
{
    constexpr std::uint64_t count = 200000;
    SpscRing<Item, 4> ring;
    std::uint64_t fullTries = 0;

    std::thread writer ([&] {
        for (std::uint64_t i = 0; i < count; ++i)
        {
            while (! ring.push (itemOf (i)))
            {
                ++fullTries;
                std::this_thread::yield();
            }
        }
    });

    std::uint64_t expected = 0, emptyTries = 0, torn = 0, outOfOrder = 0;
    Item item;

    while (expected < count)
    {
        if (! ring.pop (item))
        {
            ++emptyTries;
            std::this_thread::yield();
            continue;
        }

        torn += item.check != ~item.value ? 1 : 0;
        outOfOrder += item.value != expected ? 1 : 0;
        ++expected;
    }

    writer.join();

    EXPECT_EQ (torn, 0u);
    EXPECT_EQ (outOfOrder, 0u);
    EXPECT_FALSE (ring.pop (item)) << "nothing more than was written";
    EXPECT_EQ (ring.getNumWritten(), count);
    // How often each side found the ring full or empty depends on the machine; the counts
    // are kept so a debugger shows them, not checked.
    (void) fullTries;
    (void) emptyTries;
}
