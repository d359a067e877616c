#pragma once

#include "Model/PresetSnapshot.h"
#include "Processor/PatternBlock.h"
#include "Processor/PatternBuildService.h"
#include "Processor/PublishedTables.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class BlockRenderer;
class GlobalModulation;
class PoolsAndMadrigals;
class ProcessorCore;
class RequestHub;
struct ValueTables;
struct XYLoaderBlock;

/**
    The block list's structural changes on the processor's side: matching the list to the XY
    loader's list by id, the steps of a block's removal, with the store of removed blocks and
    of the links their removal cut, kept by id until the blocks come back, and the blocks
    replaced by a state or preset out of the audio thread's reach.

    One per processor, which owns it and forwards its own methods of these names here. It
    changes the processor's block list, value tables, focus and note records, under the
    processor's state lock and then its audio lock, as the processor's entry points take them.
*/
class BlockListChanges
{
public:
    BlockListChanges (ProcessorCore& coreToServe, ValueTables& tablesToCarry, PoolsAndMadrigals& poolsToReset,
                      GlobalModulation& modulationToReset, RequestHub& requestsToRaise, BlockRenderer& rendererToReset)
        : core (coreToServe), valueTables (tablesToCarry), pools (poolsToReset), modulation (modulationToReset),
          requests (requestsToRaise), renderer (rendererToReset)
    {
    }

    using BlockList = std::vector<std::unique_ptr<PatternBlock>>;
    using BlocksById = std::map<juce::int64, std::unique_ptr<PatternBlock>>;

    //==============================================================================
    /** Makes the block list match the XY loader's list, by id; true when the list changed. */
    bool syncBlocksFromLoader (std::vector<XYLoaderBlock>& loaderBlocks);

    //==============================================================================
    // The steps of the processor's removeBlock, the last two under the block locks.
    /** Keeps, by id, the chain links of the block being removed at `index` and the other
        blocks' links to it, for its return: before the audio lock, as it may allocate. */
    void recordRemovedBlockLinks (const PatternBlock& removed, int index);
    /** Moves the other blocks' links past the removed block's place; links to it end. */
    void relinkBlocksAfterRemoval (int index);
    void moveFocusAfterRemoval (int index);

    //==============================================================================
    // A state or preset is applied to blocks out of the audio thread's reach: the blocks are
    // swapped out for stand-ins (PatternBlock::makeStandIn) in one short hold of the lock,
    // released and given their new records, patterns and callbacks without it, and swapped
    // back in a second short hold. The caller holds the state lock throughout.
    void applyPresetSnapshot (const PresetSnapshot& snapshot, std::vector<PatternBlockState> incoming);
    /** Puts stand-ins in the list and returns the blocks, now this thread's alone. The first
        `numTakingNewRecords` blocks hand their records to their stand-ins (they are given new
        ones before they are listed again); the others' stand-ins copy them. */
    BlockList detachBlocks (size_t numTakingNewRecords = 0);
    /** Releases detached blocks as releasing every note would: their engines stop, the note-offs
        they owe go into `noteOffs`, their slots and held notes are cleared, and the router forgets
        its note records. Their engines lose their callbacks, which would reach the listed stand-ins. */
    void releaseDetachedBlocks (BlockList& detached, juce::MidiBuffer& noteOffs);
    /** Lists `ready` (wired and prepared) in place of the stand-ins, which it then holds, and hands
        the note-offs to the next audio block; the blocks that were detached are reported released. */
    void reattachBlocks (BlockList& ready, juce::MidiBuffer& noteOffs, int releasedCount);
    /** Clears every engine callback of a block that has left the list. */
    static void unwireBlockEngines (PatternBlock& block);
    /** Frees what the last restore left for the message thread (the message thread, under the
        state lock). */
    void freeRestoreLeftovers();

    //==============================================================================
    /** Blocks taken out by removeBlock, kept whole by id until they return or a preset replaces them. */
    BlocksById removedBlocks;
    /** Per block id, the id of the block that fed its pattern input when a removal cut the link. */
    std::map<juce::int64, juce::int64> removedPatternLinks;
    /** The same per (block id, bank) input. */
    std::map<std::pair<juce::int64, int>, juce::int64> removedBankLinks;

private:
    ProcessorCore& core;
    ValueTables& valueTables;
    PoolsAndMadrigals& pools;
    GlobalModulation& modulation;
    RequestHub& requests;
    BlockRenderer& renderer;

    struct ValuesAndLinksById;

    /** What a new order of the blocks needs beyond moves, made before the audio lock is taken:
        where each block goes, room for the new list and its table, the links kept by id and
        places for the values. */
    struct LoaderOrder
    {
        LoaderOrder();
        ~LoaderOrder();

        bool prepared = false;
        std::vector<int> newIndexOfOld;
        std::vector<bool> leaving;
        BlockList ordered;
        std::unique_ptr<ValuesAndLinksById> kept;
        PublishedTables::Room tableRoom;
    };

    /** Whether the blocks are listed in the loader's order already. */
    bool isInLoaderOrder (const std::vector<XYLoaderBlock>& loaderBlocks) const;
    /** Makes what ordering the blocks as `loaderBlocks` needs; the state lock held until it is used. */
    void prepareLoaderOrder (const std::vector<XYLoaderBlock>& loaderBlocks, LoaderOrder& order) const;

    /** The loader synchronisation's work under the lock; blocks it takes out go to `dropped`. `order` is
        prepared (prepareLoaderOrder) exactly when the list is not in the loader's order yet. */
    bool matchBlocksToLoader (const std::vector<XYLoaderBlock>& loaderBlocks, BlocksById& prebuilt, BlockList& dropped,
                              LoaderOrder& order);

    // The steps of matchBlocksToLoader, under the audio lock.
    /** Puts the blocks in the loader's order: blocks it no longer lists go to `dropped`, blocks new to
        the list come back from the parked ones or from `prebuilt`; links and values follow. */
    void orderBlocksAsLoader (const std::vector<XYLoaderBlock>& loaderBlocks, BlocksById& prebuilt, BlockList& dropped,
                              LoaderOrder& order);
    /** The links between blocks, by id (before the lock), and the values the audio thread writes (under it). */
    void keepLinksById (ValuesAndLinksById& kept) const;
    void keepValuesById (ValuesAndLinksById& kept) const;
    std::unique_ptr<PatternBlock> takeBlockForLoaderEntry (juce::int64 id, BlocksById& prebuilt);
    void restoreValueTablesById (const ValuesAndLinksById& kept);
    void relinkBlocksById (const ValuesAndLinksById& kept);
    /** Gives the listed blocks (in the loader's order by now) the kind, range, lane and names of their entries. */
    void applyLoaderEntries (const std::vector<XYLoaderBlock>& loaderBlocks);
    /** The focus stays on block `focusedId` where it is still listed. */
    void keepFocusOnBlock (juce::int64 focusedId);
    /** Releases, in the old order, the notes of every block that leaves its index (-1: leaves the list). */
    void releaseBlocksLeavingTheirPlace (const std::vector<int>& newIndexOfOld, std::vector<bool>& leaving);

    using PatternBuilds = std::vector<std::unique_ptr<PatternBuildService::BlockPatternBuild>>;

    /** What a restore let go of: the stand-ins with the old records, and the builds with the
        step lists they took out of the engines. Nothing reads them any more, so the message
        thread's next update frees them instead of the restore. Under the state lock; a restore
        that finds the last one's still there frees those itself, so no more than one
        restore's worth ever waits. */
    struct RestoreLeftovers
    {
        BlockList standIns;
        PatternBuilds builds;
    };

    RestoreLeftovers restoreLeftovers;
    /** The incoming blocks' patterns, built under the preset's global rows (none for a Void pattern). */
    PatternBuilds buildIncomingPatterns (const PresetSnapshot& snapshot, std::vector<PatternBlockState>& incoming);
    /** Gives the detached list's blocks the incoming records, their engines' wiring and tempo and their builds. */
    void installIncomingRecords (BlockList& list, std::vector<PatternBlockState>& incoming, const PatternBuilds& builds,
                                 int bpm);

    JUCE_DECLARE_NON_COPYABLE (BlockListChanges)
};
