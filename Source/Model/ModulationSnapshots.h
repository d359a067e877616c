#pragma once

#include <array>

/*  Plain snapshots of the matrix modulation that a playback engine applies by
    itself instead of having the pattern rebuilt.
*/

/** Per pattern row k: the destination the engine overrides (4..9, or 1 = none)
    and the row's current value mapped into its range. */
struct PatternRuntimeScalarSnapshot
{
    struct Pair
    {
        int destinationId = 1;
        int value = 0;
    };

    std::array<Pair, 8> pairs {};
};

/** One row that steps on the engine's own events ("Trig" or "Ratchet"). An entry
    left at its defaults is empty (source 1). */
struct EventCadenceEntry
{
    int sourceId = 1;         // 3, 10 or 11 when used
    int sourceDetailId = 1;   // 2 "Trig" or 3 "Ratchet" when used
    int eventCount = 1;       // 1..4096
    int amount = 0;
    int destinationId = 1;   // 4, 5 or 6 when used
    int rangeMin = 0;
    int rangeMax = 127;
};

/** Entries 0..7: the block's pattern rows; 8..71: global rows 0..63. */
struct PatternEventCadenceSnapshot
{
    static constexpr int numEntries = 72;

    std::array<EventCadenceEntry, numEntries> entries {};
};
