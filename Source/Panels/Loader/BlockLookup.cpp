/*
 * Answers by linear search over two lists held by reference, turning a block's position into its
 * id before searching the madrigals, whose members are ids.
 */
#include "Panels/Loader/BlockLookup.h"

#include <algorithm>

int BlockLookup::findBlockIndexById (juce::int64 id) const
{
    for (int i = 0; i < (int) blocks.size(); ++i)
        if (blocks[(size_t) i].id == id)
            return i;

    return -1;
}

int BlockLookup::blockIndexNow (int index, juce::int64 id) const
{
    // Id 0 marks a pattern without an id, so searching for it could hit an unrelated block; its
    // old index is handed back instead, unchecked.
    return id != 0 ? findBlockIndexById (id) : index;
}

int BlockLookup::findMadrigalOfBlockId (juce::int64 id) const
{
    // Blocks without an id share 0, so they must not match one another through a member list.
    if (id == 0)
        return -1;

    for (int m = 0; m < (int) madrigals.size(); ++m)
    {
        const auto& members = madrigals[(size_t) m].members;

        if (std::find (members.begin(), members.end(), id) != members.end())
            return m;
    }

    return -1;
}

int BlockLookup::findMadrigalOfPattern (int pattern) const
{
    return juce::isPositiveAndBelow (pattern, (int) blocks.size()) ? findMadrigalOfBlockId (blocks[(size_t) pattern].id) : -1;
}

bool BlockLookup::isInMadrigal (const XYLoaderBlock& block) const
{
    return findMadrigalOfBlockId (block.id) >= 0;
}

bool BlockLookup::isBlockInMadrigal (int index) const
{
    return juce::isPositiveAndBelow (index, (int) blocks.size()) && isInMadrigal (blocks[(size_t) index]);
}

bool BlockLookup::isSameMadrigal (int index, const MadrigalState& madrigal) const
{
    if (! juce::isPositiveAndBelow (index, (int) madrigals.size()))
        return false;

    const auto& shown = madrigals[(size_t) index];
    return shown.madrigalId == madrigal.madrigalId && shown.members == madrigal.members;
}
