#include "MadrigalState.h"

#include "IdCounter.h"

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

namespace
{
std::atomic<juce::int64>& madrigalIdCounter() noexcept
{
    static std::atomic<juce::int64> counter { 1 };
    return counter;
}
} // namespace

juce::int64 takeNextMadrigalId() noexcept
{
    return takeNextId (madrigalIdCounter());
}

void raiseMadrigalIdCounter (juce::int64 installedId) noexcept
{
    raiseIdCounter (madrigalIdCounter(), installedId);
}
