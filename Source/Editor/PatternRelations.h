#pragma once

#include "Model/PatternBlockState.h"

/**
    The block list as the editor relates its blocks: each block's records and
    whether it plays (its mark in the XY loader). Implementations read in place
    and allocate nothing.
*/
struct BlockListView
{
    virtual ~BlockListView() = default;
    virtual int size() const = 0;
    /** The block's records, or null when there is no such block. */
    virtual const PatternBlockState* records (int index) const = 0;
    virtual bool isActive (int index) const = 0;
};

/** How blocks pass notes to one another, read from their routing records. */
namespace PatternRelations
{
    /** Block i takes its MIDI from block a (both listed, different and active). */
    bool follows (const BlockListView& blocks, int i, int a);

    /** Some block takes its MIDI from block a. */
    bool hasFollowers (const BlockListView& blocks, int a);

    /** The block's input in one bank (clamped 0..3) lets a note of this channel in
        (channel 0 or less stands for a note without a channel). */
    bool receivesChannel (const PatternBlockState& block, int bank, int channel);

    /** The block sends nothing from its live bank. */
    bool isOutputOff (const PatternBlockState& block);
}
