#include <gtest/gtest.h>

#include "Engine/EngineCommandQueue.h"

// A clear from another thread than the reader's drops what was queued before it, and only
// that, and the room comes back as the reader passes over the dropped commands.
TEST (EngineCommandQueue, AClearDropsWhatWasQueuedBeforeItAndKeepsWhatFollows)
{
    EngineCommandQueue queue;

    for (int i = 0; i < EngineCommandQueue::capacity; ++i)
        ASSERT_TRUE (queue.tryPush (7));

    queue.clear();
    queue.clear();   // twice changes nothing

    std::uint8_t command = 0;
    EXPECT_FALSE (queue.tryPop (command)) << "everything queued before the clear is dropped";

    ASSERT_TRUE (queue.tryPush (1));
    ASSERT_TRUE (queue.tryPush (0));
    queue.clear();
    ASSERT_TRUE (queue.tryPush (1));

    ASSERT_TRUE (queue.tryPop (command));
    EXPECT_EQ (command, 1);
    EXPECT_FALSE (queue.tryPop (command));

    // The whole capacity is there again.
    for (int i = 0; i < EngineCommandQueue::capacity; ++i)
        ASSERT_TRUE (queue.tryPush ((std::uint8_t) (i % 2)));

    EXPECT_FALSE (queue.tryPush (1));
}
