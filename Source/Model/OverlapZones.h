#pragma once

#include <utility>
#include <vector>

/** A run of keys on which the same two or more blocks overlap. */
struct OverlapZone
{
    int startNote = 0;
    int endNote = 0;                 // inclusive
    std::vector<int> blockIndices;   // the ranges covering every key of the zone, ascending
};

/** The zones of a set of key ranges (noteMin, noteMax), one per block index:
    each maximal run of keys 21..108 covered by the same two or more ranges, in
    ascending key order. A range whose low end lies above its high end covers
    nothing, so a block given (128, -1) never takes part. */
std::vector<OverlapZone> buildOverlapZones (const std::vector<std::pair<int, int>>& ranges);
