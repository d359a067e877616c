/*
 * Runs buildOverlapZones on a table of key ranges, where the position of a range is its block
 * number, and compares the zones with the expected ones. Zones are turned into short texts first,
 * so one comparison covers their count, order, limits and block lists.
 */
#include "Model/OverlapZones.h"

#include <gtest/gtest.h>

namespace
{
    /** The zones as "start-end:blocks" texts, so that a failure shows them whole. */
    std::vector<std::string> describe (const std::vector<OverlapZone>& zones)
    {
        std::vector<std::string> texts;

        for (const auto& zone : zones)
        {
            auto text = std::to_string (zone.startNote) + "-" + std::to_string (zone.endNote) + ":";

            for (size_t i = 0; i < zone.blockIndices.size(); ++i)
                text += (i > 0 ? "," : "") + std::to_string (zone.blockIndices[i]);

            texts.push_back (text);
        }

        return texts;
    }
}

TEST (OverlapZones, EachRunOfKeysWithTheSameTwoOrMoreBlocksIsOneZone)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> ranges;
        std::vector<std::string> zones;
    };

    // Both ends of a range belong to it: { 30, 60 } and { 50, 80 } share 50 to 60, while 40 and 41
    // merely touch. Zones are cut to keys 21 to 108. Skipping the empty range { 128, -1 } must not
    // renumber the others, so the last block there is still 2.
    const Case cases[] {
        { "two ranges overlap once", { { 30, 60 }, { 50, 80 } }, { "50-60:0,1" } },
        { "a third range splits the zone", { { 30, 60 }, { 50, 80 }, { 55, 58 } }, { "50-54:0,1", "55-58:0,1,2", "59-60:0,1" } },
        { "one zone hands over to the next", { { 21, 60 }, { 40, 80 }, { 61, 90 } }, { "40-60:0,1", "61-80:1,2" } },
        { "equal ranges", { { 40, 50 }, { 40, 50 } }, { "40-50:0,1" } },
        { "touching ranges do not overlap", { { 21, 40 }, { 41, 60 } }, {} },
        { "a single block is no zone", { { 21, 108 } }, {} },
        { "no blocks", {}, {} },
        { "an empty range takes no part", { { 21, 108 }, { 128, -1 }, { 100, 108 } }, { "100-108:0,2" } },
        { "zones end at the highest key", { { 0, 127 }, { 100, 127 } }, { "100-108:0,1" } },
        { "keys below the lowest form no zone", { { 0, 127 }, { 10, 20 } }, {} },
        { "a zone from the lowest key", { { 0, 30 }, { 21, 25 } }, { "21-25:0,1" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (buildOverlapZones (c.ranges)), c.zones) << c.name;
}
