#include <gtest/gtest.h>

#include "Engine/Realtime/StagingSlot.h"

#include <atomic>
#include <thread>
#include <vector>

// The reader takes a staged value by a swap: what it played before stays in the slot, so the
// writer, not the reader, is the one that frees it (or gets it back when it stages by a swap).
TEST (StagingSlot, ValuesMoveBySwapsAndTheReaderNeverFreesOne)
{
    StagingSlot<std::vector<int>> slot;
    std::vector<int> current { 1 };

    EXPECT_FALSE (slot.tryTake (current)) << "nothing staged yet";
    EXPECT_EQ (current, std::vector<int> { 1 });

    slot.stage ({ 2, 2 });
    slot.stage ({ 3, 3, 3 });   // replaces the value still waiting
    EXPECT_TRUE (slot.isWaiting());

    const auto* readersOld = current.data();
    ASSERT_TRUE (slot.tryTake (current));
    EXPECT_EQ (current, (std::vector<int> { 3, 3, 3 }));
    EXPECT_FALSE (slot.isWaiting());
    EXPECT_FALSE (slot.tryTake (current)) << "taken once only";

    std::vector<int> next { 4 };
    slot.stageBySwap (next);
    EXPECT_EQ (next.data(), readersOld) << "the writer gets back the reader's old storage";
}

// A reader that races the writer takes every value whole or keeps its own, never a mixture.
TEST (StagingSlotThreads, TheReaderTakesWholeValuesWhileTheWriterStages)
{
    StagingSlot<std::vector<int>> slot;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 1; i <= 2000; ++i)
            slot.stage (std::vector<int> ((size_t) (i % 7 + 1), i));

        done = true;
    });

    std::vector<int> current;
    int last = 0;

    while (! done || slot.isWaiting())
    {
        if (! slot.tryTake (current))
            continue;

        ASSERT_FALSE (current.empty());
        EXPECT_EQ (current.size(), (size_t) (current.front() % 7 + 1));
        EXPECT_EQ (current.back(), current.front());
        EXPECT_GT (current.front(), last) << "a staged value never goes back in time";
        last = current.front();
    }

    writer.join();
    EXPECT_EQ (last, 2000);
}
