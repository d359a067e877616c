/*
 * Keeps a list of the block ids excluded from Madrigal input: receiving removes the id, not
 * receiving adds it at most once, and id 0 is ignored.
 */
#include "MadrigalState.h"

#include <algorithm>

void MadrigalState::setReceivesMadrigalInput (juce::int64 blockId, bool receives)
{
    if (blockId == 0)
        return;

    const auto listed = std::find (inputExcluded.begin(), inputExcluded.end(), blockId);

    if (receives)
        inputExcluded.erase (std::remove (inputExcluded.begin(), inputExcluded.end(), blockId),
                             inputExcluded.end());
    else if (listed == inputExcluded.end())
        inputExcluded.push_back (blockId);
}
