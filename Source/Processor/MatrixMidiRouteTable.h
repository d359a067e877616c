#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    The global matrix's note routes between blocks, published by the processor
    with an atomic store of a shared pointer and read by the engines' callbacks
    with an atomic load.

    This holds, per source block 0..63, the mask of the target blocks it routes
    notes to; a table without routes routes nothing.
*/
struct MatrixMidiRouteTable
{
    /** Target blocks of a source block as a bit mask (bit i = block i); 0 outside 0..63. */
    juce::uint64 getTargetMask (int sourceBlock) const noexcept
    {
        return juce::isPositiveAndBelow (sourceBlock, 64) ? targetMasks[(size_t) sourceBlock] : 0;
    }

    std::array<juce::uint64, 64> targetMasks {};
};
