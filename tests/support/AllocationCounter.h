#pragma once

#include <cstddef>

namespace velto::test
{
    /**
        Counts the heap allocations that the calling thread makes while
        the counter lives. Create, read and destroy it on that thread.

        @code
        AllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
        @endcode
    */
    class AllocationCounter
    {
    public:
        AllocationCounter();
        ~AllocationCounter();

        /** Allocations since this counter was created. */
        std::size_t count() const noexcept;

    private:
        std::size_t start;
    };
}
