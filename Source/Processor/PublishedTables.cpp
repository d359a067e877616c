#include "Processor/PublishedTables.h"

#include "Processor/ProcessorCore.h"

std::unique_ptr<BlockAudioTable> PublishedTables::makeBlockAudioTable (const BlockRouter::BlockList& list) const
{
    auto table = std::make_unique<BlockAudioTable>();
    auto scratch = std::make_unique<BlockRouter::ChainTakers>();
    buildBlockAudioTable (
        *table, list, [this] (const PatternBlock& block) { return core.listensToGlobalMatrix (block); },
        *scratch);
    return table;
}

PublishedTables::Room PublishedTables::makeRoomForBlockAudioTable (size_t numBlocks) const
{
    Room room { std::make_shared<BlockAudioTable>(), std::make_unique<BlockRouter::ChainTakers>() };
    room.table->blocks.reserve (numBlocks);
    room.table->takers.reserve (blockAudioTable.get()->takers.size() + (size_t) BlockRouter::maxChainTakers);
    return room;
}

void PublishedTables::fillAndPublishBlockAudioTable (Room& room)
{
    buildBlockAudioTable (
        *room.table, core.blocks, [this] (const PatternBlock& block) { return core.listensToGlobalMatrix (block); },
        *room.scratch);
    blockAudioTable.publish (std::move (room.table));
}

void PublishedTables::publishBlockAudioTable()
{
    // The state lock keeps a state that the host's thread applies from changing the list meanwhile.
    const StateLock::ScopedLockType state (core.stateLock);
    core.provideBankEngines();
    std::shared_ptr<const BlockAudioTable> table = makeBlockAudioTable (core.blocks);

    {
        const AudioLockHold sl (core.lock);
        blockAudioTable.publish (std::move (table));
    }

    blockAudioTable.collectRetired();
    core.aheadInputsChanged();
}

// The audio thread reads the current table through one atomic pointer (see `Published`): no
// lock, and never the last reference.
void PublishedTables::publishRouteTable (std::shared_ptr<const MatrixMidiRouteTable> table)
{
    const StateLock::ScopedLockType state (core.stateLock);
    routeTable.publish (std::move (table));
    collectRetiredTables();
}

void PublishedTables::collectRetiredTables()
{
    // Tables are released on the message thread only; another thread leaves them for it.
    if (! isCallerOnMessageThread())
        return;

    const StateLock::ScopedLockType state (core.stateLock);
    routeTable.collectRetired();
    blockAudioTable.collectRetired();
}

int PublishedTables::getNumRetiredRouteTables() const
{
    const StateLock::ScopedLockType state (core.stateLock);
    return routeTable.getNumRetired();
}
