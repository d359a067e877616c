/*
 * Sweeps the piano keys upwards once and emits a zone whenever the set of covering ranges changes.
 * Ranges (21, 60) and (50, 108) give one zone, 50..60, closed when key 61 is reached.
 */
#include "Model/OverlapZones.h"

#include "Model/PianoKeys.h"

#include <cstddef>

std::vector<OverlapZone> buildOverlapZones (const std::vector<std::pair<int, int>>& ranges)
{
    std::vector<OverlapZone> zones;
    std::vector<int> current, covering;
    int start = -1;

    const auto closeZone = [&] (int endNote) {
        if (start >= 0 && current.size() >= 2)
            zones.push_back ({ start, endNote, current });
    };

    for (int note = PianoKeys::lowest; note <= PianoKeys::highest; ++note)
    {
        covering.clear();

        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (ranges[i].first <= note && note <= ranges[i].second)
                covering.push_back ((int) i);

        // A single block is no overlap.
        if (covering.size() < 2)
            covering.clear();

        if (covering == current)
            continue;

        // Has to come before the swap, while current and start still describe the run that ended
        // one key below.
        closeZone (note - 1);
        current.swap (covering);
        start = current.empty() ? -1 : note;
    }

    // A run that reaches the top key meets no later change, so it is closed here.
    closeZone (PianoKeys::highest);
    return zones;
}
