/*
 * Copies sequence settings between a block's current settings and its layers, and hands out block
 * ids from one process-wide counter that starts at 1.
 */
#include "PatternBlockState.h"

#include "IdCounter.h"

void PatternBlockState::loadSequenceLayer (int layer)
{
    // An out-of-range layer is clamped, so 7 loads layer 3.
    seqSettings.assignKeepingPermanentFields (sequenceLayers[(size_t) juce::jlimit (0, 3, layer)]);
}

void PatternBlockState::initialiseSequenceLayers()
{
    for (auto& layer : sequenceLayers)
        layer = seqSettings;

    stepFxBankSequenceLayersInitialised = true;
}

namespace
{
std::atomic<juce::int64>& blockIdCounter() noexcept
{
    static std::atomic<juce::int64> counter { 1 };
    return counter;
}
} // namespace

juce::int64 takeNextBlockId() noexcept
{
    return takeNextId (blockIdCounter());
}

void raiseBlockIdCounter (juce::int64 installedId) noexcept
{
    raiseIdCounter (blockIdCounter(), installedId);
}
