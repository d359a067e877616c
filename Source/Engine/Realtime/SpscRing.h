#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/**
    A fixed ring of `Capacity` items between one writing and one reading thread,
    without locks or allocation: `push` and `pop` finish in a bounded number of steps
    whatever the other thread does. The two running counters say how many items were
    ever written and read; they also let a writer mark "everything written so far"
    for the reader to drop (see `PlaybackEngine::clearNoteFifo`).

    The writer publishes an item by storing `written` with release after filling the
    cell, and the reader frees a cell by storing `read` with release after copying it
    out, so neither ever sees a half-written cell.
*/
template <typename Item, std::size_t Capacity>
class SpscRing
{
    static_assert (Capacity > 0, "a ring holds at least one item");

public:
    static constexpr std::size_t capacity = Capacity;

    /** Writer: appends a copy of `item`; false (and nothing written) when full. */
    bool push (const Item& item) noexcept
    {
        const auto w = written.load (std::memory_order_relaxed);

        if (w - read.load (std::memory_order_acquire) >= Capacity)
            return false;

        cells[(std::size_t) (w % Capacity)] = item;
        written.store (w + 1, std::memory_order_release);
        return true;
    }

    /** Reader: takes the oldest item; `index` receives its running number. */
    bool pop (Item& item, std::uint64_t* index = nullptr) noexcept
    {
        const auto r = read.load (std::memory_order_relaxed);

        if (written.load (std::memory_order_acquire) == r)
            return false;

        item = cells[(std::size_t) (r % Capacity)];

        if (index != nullptr)
            *index = r;

        read.store (r + 1, std::memory_order_release);
        return true;
    }

    /** Reader: the `i`-th oldest waiting item, for `i` below a count of `getNumReady` that the
        reader took; it stays in its cell until `release` frees it. */
    const Item& peek (std::size_t i) const noexcept
    {
        return cells[(std::size_t) ((read.load (std::memory_order_relaxed) + i) % Capacity)];
    }

    /** Reader: frees the `count` oldest items, which it has looked at with `peek`. */
    void release (std::size_t count) noexcept
    {
        read.store (read.load (std::memory_order_relaxed) + count, std::memory_order_release);
    }

    /** Reader: drops every item written so far. */
    void discardAll() noexcept { read.store (written.load (std::memory_order_acquire), std::memory_order_release); }

    /** Items ever written; any thread. */
    std::uint64_t getNumWritten() const noexcept { return written.load (std::memory_order_acquire); }

    /** Items waiting; any thread (a snapshot that may change at once). */
    std::size_t getNumReady() const noexcept
    {
        return (std::size_t) (written.load (std::memory_order_acquire) - read.load (std::memory_order_acquire));
    }

private:
    std::array<Item, Capacity> cells {};
    std::atomic<std::uint64_t> written { 0 };
    std::atomic<std::uint64_t> read { 0 };
};
