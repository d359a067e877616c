#pragma once

#include "Model/PianoKeys.h"

/** One note route of the global matrix: a note that the source block plays is
    mapped into the target block's key range and played there.

    The readers apply the routes of one source note in order; each moves the
    note it is given towards its place in rangeLow..rangeHigh. */
struct MatrixRouteEntry
{
    int targetBlock = 0;                  // index 0..63 of the target block in the block list
    int amount = 100;                     // percent of the move towards the range; a negative amount reverses the keys
    int rangeLow = PianoKeys::lowest;     // 21..108
    int rangeHigh = PianoKeys::highest;   // 21..108, at least rangeLow

    bool operator== (const MatrixRouteEntry& other) const noexcept
    {
        return targetBlock == other.targetBlock && amount == other.amount
            && rangeLow == other.rangeLow && rangeHigh == other.rangeHigh;
    }

    bool operator!= (const MatrixRouteEntry& other) const noexcept { return ! operator== (other); }
};
