#pragma once

#include <cstddef>

namespace velto::test
{
    /**
        Counts heap allocations made by any thread while at least one
        counter is alive.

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
