#include <gtest/gtest.h>

#include "Processor/RequestQueues.h"

#include <atomic>
#include <thread>
#include <vector>

TEST (LockFreeQueue, HoldsItsCapacityAndShowsTheReadyRecordsInOrderAcrossTheWrap)
{
    LockFreeQueue<int, 8> queue;
    int next = 0, expected = 0;

    // Several rounds of part-filling and part-releasing, so the ready records wrap the cells.
    for (int round = 0; round < 5; ++round)
    {
        while (queue.push (next))
            ++next;

        EXPECT_EQ (queue.getNumReady(), 8) << "a full queue holds exactly its capacity";

        const auto ready = queue.peekReady();
        ASSERT_EQ (ready.size(), 8);
        ASSERT_TRUE (queue.push (-1) == false);

        for (int i = 0; i < ready.size(); ++i)
            EXPECT_EQ (ready[i], expected + i);

        // Releasing some frees room; what is pushed then is not part of the earlier view.
        queue.release (3);
        expected += 3;
        EXPECT_EQ (queue.getNumReady(), 5);
        EXPECT_EQ (queue.peekReady()[0], expected);
    }

    std::vector<int> drained;
    queue.drain ([&] (int record) { drained.push_back (record); });
    ASSERT_EQ (drained.size(), 5u);

    for (size_t i = 0; i < drained.size(); ++i)
        EXPECT_EQ (drained[i], expected + (int) i);

    EXPECT_EQ (queue.getNumReady(), 0);
    queue.push (1);
    queue.discardAll();
    EXPECT_EQ (queue.getNumReady(), 0);
}

// The message thread (this test's main thread) and another thread push in turn, each push
// begun only after the other's has finished, while a third thread drains: the records come
// out exactly in the order they were pushed, none lost, whichever ring the reader looks at
// first and however the writers and the reader interleave.
TEST (TwoWriterQueueThreads, RecordsPushedInTurnByBothWritersComeOutInThatOrder)
{
    ASSERT_TRUE (isCallerOnMessageThread());

    constexpr int count = 100000;
    TwoWriterQueue<int, 16> queue;
    std::atomic<int> pushed { 0 };
    std::atomic<bool> stop { false };

    auto pushTurns = [&] (int parity) {
        for (;;)
        {
            const auto n = pushed.load();

            if (n >= count)
                return;

            if (n % 2 != parity)
            {
                std::this_thread::yield();
                continue;
            }

            while (! queue.push (n))
                std::this_thread::yield();

            pushed.store (n + 1);
        }
    };

    std::vector<int> received;
    received.reserve (count);

    std::thread reader ([&] {
        while (! stop.load() || queue.getNumReady() > 0)
            if (queue.drain ([&] (int record) { received.push_back (record); }) == 0)
                std::this_thread::yield();
    });

    std::thread other ([&] { pushTurns (1); });
    pushTurns (0);
    other.join();
    stop = true;
    reader.join();

    ASSERT_EQ ((int) received.size(), count);
    int outOfOrder = 0;

    for (int i = 0; i < count; ++i)
        outOfOrder += received[(size_t) i] != i ? 1 : 0;

    EXPECT_EQ (outOfOrder, 0);
}
