#include "Model/MadrigalState.h"
#include "Model/PatternBlockState.h"

#include <atomic>
#include <limits>

namespace
{
    // Both process-wide counters start at 1 so that 0 can mean "no id".
    std::atomic<juce::int64> blockIdCounter { 1 };
    std::atomic<juce::int64> madrigalIdCounter { 1 };

    juce::int64 takeNextId (std::atomic<juce::int64>& counter) noexcept
    {
        return counter.fetch_add (1);
    }

    void raiseIdCounter (std::atomic<juce::int64>& counter, juce::int64 id) noexcept
    {
        // An id near the top of the range would leave no room above it: the
        // counter would wrap to negative ids. Such ids never move the counter.
        if (id > maxBlockId)
            return;

        auto current = counter.load();

        while (current <= id && ! counter.compare_exchange_weak (current, id + 1))
        {
        }
    }
}   // namespace

juce::int64 takeNextBlockId() noexcept { return takeNextId (blockIdCounter); }
void raiseBlockIdCounter (juce::int64 installedId) noexcept { raiseIdCounter (blockIdCounter, installedId); }

juce::int64 takeNextMadrigalId() noexcept { return takeNextId (madrigalIdCounter); }
void raiseMadrigalIdCounter (juce::int64 installedId) noexcept { raiseIdCounter (madrigalIdCounter, installedId); }
