#pragma once

#include "Engine/Realtime/Published.h"
#include "Processor/BlockAudioTable.h"
#include "Processor/MatrixMidiRouteTable.h"

#include <memory>

class ProcessorCore;

/**
    The immutable tables that the processor hands whole to the audio thread: what it reads of
    the blocks' records (BlockAudioTable) and the global matrix's route table. Each is built off
    the audio thread, published through one atomic pointer, and a replaced one is kept until the
    audio blocks counted on `renderEpoch` show that none can still read it; it is then released
    on the message thread, so the audio thread neither locks for them nor frees them.

    Writers hold the processor's state lock.
*/
class PublishedTables
{
public:
    explicit PublishedTables (ProcessorCore& coreToServe) noexcept : core (coreToServe) {}

    /** Raised as an audio block starts rendering and again as it ends: odd while one renders.
        The tables below keep a replaced table until it shows no block can read it. */
    ReadEpoch renderEpoch;

    /** Read by the audio thread under the audio lock (by the rendering thread only: the others
        read the records); published whole under it. Never null. */
    Published<BlockAudioTable> blockAudioTable { renderEpoch, std::make_shared<BlockAudioTable>() };

    Published<MatrixMidiRouteTable> routeTable { renderEpoch };

    /** What the audio thread reads of the blocks' records, built from `list` on this thread. */
    std::unique_ptr<BlockAudioTable> makeBlockAudioTable (const BlockRouter::BlockList& list) const;

    /** An empty table with room for `numBlocks` blocks and for at least as many takers as the
        current table has: for a change of the list that only ends links (a removal), whose
        table fillAndPublishBlockAudioTable builds where nothing may allocate, with `scratch`. */
    struct Room
    {
        std::shared_ptr<BlockAudioTable> table;
        std::unique_ptr<BlockRouter::ChainTakers> scratch;
    };
    Room makeRoomForBlockAudioTable (size_t numBlocks) const;
    /** Builds the table of the listed blocks in `room` and makes it the latest, under the audio
        lock: it allocates nothing as long as the room lasts. The old table goes at the next
        collectRetiredTables. */
    void fillAndPublishBlockAudioTable (Room& room);
    /** Builds the table of the listed blocks and swaps it in under the audio lock; the old one
        goes when this returns. Called wherever the records may have changed: every commit of an
        edit, and every change of the block list, within the same hold of the lock. */
    void publishBlockAudioTable();

    /** Publishes a new route table (message thread; tables are immutable). */
    void publishRouteTable (std::shared_ptr<const MatrixMidiRouteTable> table);
    /** The current route table. On the audio thread it stays valid until the audio block ends, on
        the message thread until the next publish. */
    const MatrixMidiRouteTable* getRouteTable() const noexcept { return routeTable.get(); }
    /** Route tables published before the current one that are still kept. */
    int getNumRetiredRouteTables() const;
    /** Releases, on the message thread, the retired tables that no audio block can still read. */
    void collectRetiredTables();

private:
    ProcessorCore& core;

    JUCE_DECLARE_NON_COPYABLE (PublishedTables)
};
