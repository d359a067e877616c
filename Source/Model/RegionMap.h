#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** The behaviour ids of a zone, as the region map stores them; any other id acts as combine. */
namespace ZoneBehaviour
{
    constexpr int combine = 1;      // "Combine": every block of the zone plays
    constexpr int ignore = 2;       // "Ignore": the one block the zone picker names
    constexpr int roundRobin = 3;   // "Round Robin": the next block by a counter per zone
    constexpr int random = 6;       // "Random": one block at random

    /** The behaviour a stored id acts as. */
    constexpr int effective (int id) noexcept
    {
        return id == ignore || id == roundRobin || id == random ? id : combine;
    }
}

/** The region map: zone key (the decimal ids of a zone's blocks joined by ",") to the zone's
    behaviour id; saved in a preset as "MultiPatternMap". */
using RegionMap = std::map<juce::String, int>;
