#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    The global matrix's note routes between blocks. A table never changes once
    published: the processor publishes a new one through an atomic pointer, which
    the engines' callbacks read (see VeltoAudioProcessor::publishRouteTable).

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
