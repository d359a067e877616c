#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The value of a process-wide id counter before an atomic increment. */
inline juce::int64 takeNextId (std::atomic<juce::int64>& counter) noexcept
{
    return counter.fetch_add (1);
}

/** Raises a process-wide id counter to id + 1 unless it is already above the id,
    so that ids handed out later never reuse it. Safe against concurrent callers. */
inline void raiseIdCounter (std::atomic<juce::int64>& counter, juce::int64 id) noexcept
{
    if (id == std::numeric_limits<juce::int64>::max())
        return;

    auto current = counter.load();

    while (current <= id && ! counter.compare_exchange_weak (current, id + 1))
    {
    }
}
