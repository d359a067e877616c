#pragma once

#include "Processor/BlockRouter.h"

#include <vector>

/**
    What the audio thread reads of the blocks' records, by block index: the clock-sync
    mode every engine of a block takes, whether and where a block passes controller
    messages on, whether it takes notes through the global matrix, and the blocks and
    banks that take the notes it plays.

    The editor edits the records themselves in place on the message thread, without the
    audio thread's lock. The processor builds a table from them on that thread whenever
    they may have changed and swaps it in under the lock (see
    VeltoAudioProcessor::publishBlockAudioTable), so that the audio thread reads only
    finished tables. A table never changes once built; a lookup never allocates.
*/
struct BlockAudioTable
{
    struct Block
    {
        int clockSyncMode = 0;            // 0..2
        bool passesControllers = false;   // an active Void pattern: controller messages go on
        int midiInChannel = 0;
        int midiOutChannel = 1;
        bool listensToGlobalMatrix = false;
        bool inBankMode = false;
        int firstTaker = 0;   // its chain takers in `takers`
        int numTakers = 0;
    };

    std::vector<Block> blocks;
    std::vector<BlockRouter::ChainTaker> takers;
    bool anyBlockTakesChainedNotes = false;

    /** The entry of a block; null outside the table. */
    const Block* getBlock (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, (int) blocks.size()) ? &blocks[(size_t) index] : nullptr;
    }

    /** Every block and bank that takes the notes of block `source`, in the order
        BlockRouter::findChainTakers gives them. Writes into `out` and gives the count. */
    int findChainTakers (int source, BlockRouter::ChainTakers& out) const noexcept;
};

/** Fills `table` from the records of the blocks of `list`; `listensToGlobalMatrix` tells
    whether a block takes notes through the global matrix. `scratch` is working space. */
template <typename ListensToGlobalMatrix>
void buildBlockAudioTable (BlockAudioTable& table, const BlockRouter::BlockList& list,
                           ListensToGlobalMatrix&& listensToGlobalMatrix, BlockRouter::ChainTakers& scratch)
{
    table.blocks.assign (list.size(), {});
    table.takers.clear();
    table.anyBlockTakesChainedNotes = BlockRouter::anyBlockTakesChainedNotesIn (list);

    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto* block = list[i].get();

        if (block == nullptr)
            continue;

        auto& entry = table.blocks[i];
        entry.clockSyncMode = juce::jlimit (0, 2, block->seqSettings.clockSyncMode);
        entry.passesControllers = block->active && block->patternType == 1;
        entry.midiInChannel = block->stepFx.midiInChannel;
        entry.midiOutChannel = block->stepFx.midiOutChannel;
        entry.listensToGlobalMatrix = listensToGlobalMatrix (*block);
        entry.inBankMode = block->isInBankMode();
        entry.firstTaker = (int) table.takers.size();
        entry.numTakers = BlockRouter::findChainTakersIn (list, (int) i, scratch);
        table.takers.insert (table.takers.end(), scratch.begin(), scratch.begin() + entry.numTakers);
    }
}
