#pragma once

#include "Model/MadrigalState.h"
#include "Model/XYLoaderBlock.h"

#include <vector>

/**
    Questions about the loader's block list and its madrigals: where a block with an id
    stands, where a block that moved stands now, and which madrigal holds a block. A
    plain view over the two lists, made whenever it is needed; it keeps nothing.
*/
class BlockLookup
{
public:
    BlockLookup (const std::vector<XYLoaderBlock>& blockList, const std::vector<MadrigalState>& madrigalList) noexcept
        : blocks (blockList), madrigals (madrigalList)
    {
    }

    int findBlockIndexById (juce::int64 id) const;
    /** Where the pattern that was at `index` with `id` is now (-1 when gone); a pattern without an id stays at `index`. */
    int blockIndexNow (int index, juce::int64 id) const;

    /** The madrigal whose members hold the id, or -1 (always -1 for id 0). */
    int findMadrigalOfBlockId (juce::int64 id) const;
    /** The madrigal that block `pattern` belongs to, or -1. */
    int findMadrigalOfPattern (int pattern) const;
    bool isInMadrigal (const XYLoaderBlock& block) const;
    bool isBlockInMadrigal (int index) const;
    /** Whether madrigal `index` still is the madrigal given: the same id and the same members. */
    bool isSameMadrigal (int index, const MadrigalState& madrigal) const;

private:
    const std::vector<XYLoaderBlock>& blocks;
    const std::vector<MadrigalState>& madrigals;
};
