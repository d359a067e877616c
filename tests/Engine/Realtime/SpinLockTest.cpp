#include <gtest/gtest.h>

#include "Engine/Realtime/SpinLock.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST (SpinLock, WorksWithTheStandardGuards)
{
    SpinLock lock;

    {
        const std::scoped_lock held (lock);
        EXPECT_FALSE (lock.try_lock()) << "taken while a guard holds it";
    }

    {
        std::unique_lock held (lock, std::try_to_lock);
        EXPECT_TRUE (held.owns_lock());
    }

    EXPECT_TRUE (lock.try_lock()) << "free once the guards are gone";
    lock.unlock();
}

// The audio thread's way in gives up after its spins while another thread holds the lock,
// leaves the holder's lock alone, and gets in as soon as it is free.
TEST (SpinLockThreads, BoundedTryGivesUpWhileAnotherThreadHoldsIt)
{
    SpinLock lock;
    lock.lock();

    bool tookHeld = true, scopedTookHeld = true, tookFree = false;

    std::thread audio ([&] {
        tookHeld = lock.tryLockWithin (SpinLock::audioThreadSpins);

        {
            const SpinLock::ScopedTryLock held (lock, 1000);
            scopedTookHeld = held.isLocked();
        }
    });

    audio.join();
    EXPECT_FALSE (tookHeld);
    EXPECT_FALSE (scopedTookHeld);
    EXPECT_FALSE (lock.try_lock()) << "a failed try must not release the holder's lock";

    lock.unlock();

    std::thread again ([&] {
        const SpinLock::ScopedTryLock held (lock);
        tookFree = held.isLocked();
    });

    again.join();
    EXPECT_TRUE (tookFree);
    EXPECT_TRUE (lock.try_lock()) << "the scope let it go";
    lock.unlock();
}

// Threads that wait and one that only tries (as the audio thread does, keeping what it could
// not add for its next turn) all change one plain counter: none is lost, none is torn.
TEST (SpinLockThreads, GuardsPlainDataAmongWaitersAndATryingThread)
{
    SpinLock lock;
    long long counter = 0;
    constexpr int waiters = 3, perWaiter = 50000, triedAdds = 50000;

    std::vector<std::thread> threads;

    for (int t = 0; t < waiters; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < perWaiter; ++i)
            {
                const std::scoped_lock held (lock);
                ++counter;
            }
        });

    int owed = 0, gaveUp = 0;

    threads.emplace_back ([&] {
        for (int i = 0; i < triedAdds || owed > 0; ++i)
        {
            owed += i < triedAdds ? 1 : 0;
            const SpinLock::ScopedTryLock held (lock);

            if (! held.isLocked())
            {
                ++gaveUp;
                std::this_thread::yield();
                continue;
            }

            counter += owed;
            owed = 0;
        }
    });

    for (auto& thread : threads)
        thread.join();

    const std::scoped_lock held (lock);
    EXPECT_EQ (counter, (long long) waiters * perWaiter + triedAdds);
    (void) gaveUp;   // depends on the machine's load
}
