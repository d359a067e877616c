#include "Processor/BlockListChanges.h"

#include "Processor/ProcessorCore.h"
#include "Processor/BlockRenderer.h"
#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/PoolsAndMadrigals.h"
#include "Processor/RequestHub.h"
#include "Processor/ScopedBlockLocks.h"
#include "Processor/ValueTables.h"

#include "Model/XYLoaderBlock.h"

/*  The XY loader edits a list of its own and hands the whole list over whenever
    it changes. The processor matches its blocks to it by id: live blocks stay
    with their engines, blocks parked by removeBlock come back with their links,
    new ids get new blocks and unlisted blocks go. Everything that names a block
    by its index follows the new order: the MIDI sources of patterns and banks,
    the value tables, the router's note records and the engines' callbacks.

    Ids flow back into the loader's list: an entry without an id, or with one an
    earlier entry already holds, gets the id of the block made for it. Were the
    loader to keep its 0, every later synchronisation would make that block
    afresh and everything edited in it would be lost. */

namespace
{
    constexpr int blockInput = MidiChannelCode::internalBlock;

    /** The value tables have a row for each of the first 64 blocks. */
    constexpr int valueTableBlocks = 64;
    constexpr int matrixValuesPerBlock = 12;

    using BlockList = std::vector<std::unique_ptr<PatternBlock>>;
    using BankKey = std::pair<juce::int64, int>;

    /** Every entry keeps its id unless it has none or an earlier entry holds it; those get fresh ones. */
    void giveEveryEntryItsOwnId (std::vector<XYLoaderBlock>& entries)
    {
        std::vector<juce::int64> given;
        given.reserve (entries.size());

        for (auto& entry : entries)
        {
            entry.id = resolveIncomingBlockId (entry.id, [&given] (juce::int64 id) {
                return std::find (given.begin(), given.end(), id) != given.end();
            });

            given.push_back (entry.id);
        }
    }

    int indexOfId (const BlockList& list, juce::int64 id) noexcept
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] != nullptr && list[i]->blockId == id)
                return (int) i;

        return -1;
    }

    bool takesInputFromBlock (const StepFxBank& bank) noexcept
    {
        return bank.separateMidiInput && bank.midiInOverrideChannel == blockInput;
    }

    /** What the value tables hold for one block. */
    struct BlockValues
    {
        float level = 0.0f;
        int hits = 0;
        std::array<float, matrixValuesPerBlock> matrix {};
    };

    /** Whether any of the router's note records, or a chained record of a block, still names a leaving index. */
    bool recordsNameAny (const BlockRouter& router, const BlockList& list, const std::vector<bool>& leaving)
    {
        auto isLeaving = [&leaving] (int index) {
            return juce::isPositiveAndBelow (index, (int) leaving.size()) && leaving[(size_t) index];
        };

        for (const auto& held : router.getHeldVoidNotes())
            if (std::any_of (held.second.begin(), held.second.end(), isLeaving))
                return true;

        for (const auto& chained : router.getVoidChainSources())
            if (isLeaving (chained.first))
                return true;

        for (const auto& count : router.getVoidHeldCounts())
            if (isLeaving (count.first))
                return true;

        for (const auto& direct : router.getDirectChainSources())
        {
            if (isLeaving (direct.first))
                return true;

            for (const auto& source : direct.second)
                if (isLeaving (source.first))
                    return true;
        }

        for (const auto& block : list)
            if (block != nullptr)
                for (size_t slot = 0; slot < block->chainedSlotNote.size(); ++slot)
                    if (block->chainedSlotNote[slot] >= 0 && isLeaving (block->chainedSlotSource[slot]))
                        return true;

        return false;
    }
}

//==============================================================================
bool BlockListChanges::syncBlocksFromLoader (std::vector<XYLoaderBlock>& loaderBlocks)
{
    if (loaderBlocks.empty())
    {
        // The blocks stay as they are; a capture writes none while they are not in use.
        const ScopedBlockLocks locks (core);
        const auto wasInUse = core.blocksInUse;
        core.blocksInUse = false;
        core.focusedBlock = core.blocks.empty() ? -1 : 0;
        return wasInUse;
    }

    giveEveryEntryItsOwnId (loaderBlocks);

    // Whatever the commit makes, it makes before the audio lock is taken, so that the audio
    // thread never waits while it is built: the blocks for ids the processor holds nowhere,
    // prepared to play, and for a new order the room and the records it needs. The state lock,
    // held throughout, keeps the list as it is meanwhile.
    const StateLock::ScopedLockType state (core.stateLock);

    BlocksById prebuilt;

    for (const auto& entry : loaderBlocks)
    {
        if (indexOfId (core.blocks, entry.id) >= 0)
            continue;

        if (auto parked = removedBlocks.find (entry.id); parked != removedBlocks.end())
        {
            // A parked block may have missed a preparation while it was out of the list.
            core.prepareBlockForPlayback (*parked->second);
            continue;
        }

        auto block = core.makeBlock();
        block->blockId = entry.id;
        core.prepareBlockForPlayback (*block);
        prebuilt[entry.id] = std::move (block);
    }

    LoaderOrder order;

    if (! isInLoaderOrder (loaderBlocks))
        prepareLoaderOrder (loaderBlocks, order);

    // Blocks that leave the list, like any made in vain, are destroyed once the lock is released.
    BlockList dropped;
    dropped.reserve (core.blocks.size());
    bool changed = false;
    const auto wasInUse = core.blocksInUse;

    // Notes the engines passed on name their blocks by place: they reach them while the
    // places are still theirs.
    if (order.prepared)
        requests.deliverPassedOnNotes();

    {
        const ScopedBlockLocks locks (core);
        changed = matchBlocksToLoader (loaderBlocks, prebuilt, dropped, order);
    }

    // A list that kept its order kept its indices: the audio thread's table of the blocks is
    // built anew for what the entries changed without the audio lock, and swapped in. A new
    // order's table came in with it; the old one goes now, and blocks that have come to use
    // their banks get their engines.
    if (changed)
    {
        core.tables.blockAudioTable.collectRetired();
        core.aheadInputsChanged();
        core.provideBankEngines();
    }
    else
    {
        core.tables.publishBlockAudioTable();
    }

    // Parked blocks that came back left empty places in the map.
    for (auto parked = removedBlocks.begin(); parked != removedBlocks.end();)
        parked = parked->second == nullptr ? removedBlocks.erase (parked) : std::next (parked);

    // While the loader held no block, the processor kept the last one the loader deleted. A block
    // drawn now takes its place, and the deleted one is parked whole as any removed block is, so
    // the loader's undo brings it back with its own records.
    if (! wasInUse)
        for (auto& block : dropped)
            if (block != nullptr)
                removedBlocks[block->blockId] = std::move (block);

    return changed;
}

bool BlockListChanges::isInLoaderOrder (const std::vector<XYLoaderBlock>& loaderBlocks) const
{
    return loaderBlocks.size() == core.blocks.size()
        && std::equal (loaderBlocks.begin(), loaderBlocks.end(), core.blocks.begin(),
                       [] (const XYLoaderBlock& entry, const std::unique_ptr<PatternBlock>& block) {
        return block != nullptr && block->blockId == entry.id;
                          });
}

bool BlockListChanges::matchBlocksToLoader (const std::vector<XYLoaderBlock>& loaderBlocks, BlocksById& prebuilt,
                                            BlockList& dropped, LoaderOrder& order)
{
    core.assertStateLockHeld();

    const AudioLockHold sl (core.lock);

    core.blocksInUse = true;

    const auto* focused = core.getBlock (core.focusedBlock);
    const auto focusedId = focused != nullptr ? focused->blockId : juce::int64 { 0 };

    // The order was prepared before the lock, under the state lock held since, where the list
    // was not in the loader's order already.
    const bool sameList = ! order.prepared;

    // From here on every engine reports under its block's new place. A list in the same order
    // keeps its places.
    if (! sameList)
    {
        orderBlocksAsLoader (loaderBlocks, prebuilt, dropped, order);
        core.numberBlocks();
    }
    applyLoaderEntries (loaderBlocks);
    keepFocusOnBlock (focusedId);

    // New and returning blocks take the tempo the others play at, and the audio thread reads
    // the new indices from the same hold of the lock on.
    if (! sameList)
    {
        if (core.router != nullptr)
            core.router->setTempo ((int) core.getTempo());

        core.tables.fillAndPublishBlockAudioTable (order.tableRoom);
    }

    return ! sameList;
}

/** What the value tables hold and which block feeds which, kept by id while the indices change. */
struct BlockListChanges::ValuesAndLinksById
{
    std::map<juce::int64, BlockValues> values;
    std::map<juce::int64, juce::int64> patternLinks;
    std::map<BankKey, juce::int64> bankLinks;
};

BlockListChanges::LoaderOrder::LoaderOrder() : kept (std::make_unique<ValuesAndLinksById>()) {}
BlockListChanges::LoaderOrder::~LoaderOrder() = default;

void BlockListChanges::prepareLoaderOrder (const std::vector<XYLoaderBlock>& loaderBlocks, LoaderOrder& order) const
{
    core.assertStateLockHeld();

    const auto oldCount = core.blocks.size();
    order.newIndexOfOld.assign (oldCount, -1);

    for (size_t j = 0; j < loaderBlocks.size(); ++j)
        if (const auto old = indexOfId (core.blocks, loaderBlocks[j].id); old >= 0)
            order.newIndexOfOld[(size_t) old] = (int) j;

    order.leaving.assign (oldCount, false);
    order.ordered.reserve (loaderBlocks.size());

    // The records' links are the message thread's, read here; the values the audio thread
    // writes are read under the lock, into places made here.
    keepLinksById (*order.kept);

    for (size_t i = 0; i < juce::jmin (oldCount, (size_t) valueTableBlocks); ++i)
        if (core.blocks[i] != nullptr)
            order.kept->values[core.blocks[i]->blockId];

    order.tableRoom = core.tables.makeRoomForBlockAudioTable (loaderBlocks.size());
    order.prepared = true;
}

void BlockListChanges::orderBlocksAsLoader (const std::vector<XYLoaderBlock>& loaderBlocks, BlocksById& prebuilt,
                                            BlockList& dropped, LoaderOrder& order)
{
    keepValuesById (*order.kept);
    releaseBlocksLeavingTheirPlace (order.newIndexOfOld, order.leaving);

    auto& ordered = order.ordered;

    for (const auto& entry : loaderBlocks)
        ordered.push_back (takeBlockForLoaderEntry (entry.id, prebuilt));

    core.blocks.swap (ordered);

    for (auto& old : ordered)
    {
        if (old != nullptr)
        {
            old->placeInList (-1);
            dropped.push_back (std::move (old));
        }
    }

    restoreValueTablesById (*order.kept);
    relinkBlocksById (*order.kept);
}

void BlockListChanges::keepValuesById (ValuesAndLinksById& kept) const
{
    const auto oldCount = (int) core.blocks.size();

    for (int i = 0; i < juce::jmin (oldCount, valueTableBlocks); ++i)
    {
        if (core.blocks[(size_t) i] == nullptr)
            continue;

        const auto place = kept.values.find (core.blocks[(size_t) i]->blockId);

        if (place == kept.values.end())
            continue;

        auto& saved = place->second;
        saved.level = valueTables.cellLevels[i].load();
        saved.hits = valueTables.cellHitCounts[i].load();

        for (int v = 0; v < matrixValuesPerBlock; ++v)
            saved.matrix[(size_t) v] = valueTables.matrixValues[i][v].load();
    }
}

void BlockListChanges::keepLinksById (ValuesAndLinksById& kept) const
{
    auto idAt = [this] (int index) {
        const auto* source = core.getBlock (index);
        return source != nullptr ? source->blockId : juce::int64 { 0 };
    };

    for (const auto& block : core.blocks)
    {
        if (block == nullptr)
            continue;

        if (core.isValidBlockIndex (block->stepFx.internalMidiSourceBlock))
            kept.patternLinks[block->blockId] = idAt (block->stepFx.internalMidiSourceBlock);

        for (int bank = 0; bank < 4; ++bank)
        {
            const auto& b = block->stepFx.banks[(size_t) bank];

            if (takesInputFromBlock (b) && core.isValidBlockIndex (b.internalMidiSourceBlock))
                kept.bankLinks[{ block->blockId, bank }] = idAt (b.internalMidiSourceBlock);
        }
    }

    // A link that a removal cut counts where the block has no live link of its own.
    kept.patternLinks.insert (removedPatternLinks.begin(), removedPatternLinks.end());
    kept.bankLinks.insert (removedBankLinks.begin(), removedBankLinks.end());
}

std::unique_ptr<PatternBlock> BlockListChanges::takeBlockForLoaderEntry (
    juce::int64 id, std::map<juce::int64, std::unique_ptr<PatternBlock>>& prebuilt)
{
    std::unique_ptr<PatternBlock> block;

    if (const auto old = indexOfId (core.blocks, id); old >= 0)
    {
        block = std::move (core.blocks[(size_t) old]);
    }
    else
    {
        // Both were made ready to play before the lock was taken. The places they leave in the
        // maps are erased after it.
        if (auto parked = removedBlocks.find (id); parked != removedBlocks.end() && parked->second != nullptr)
        {
            block = std::move (parked->second);

            // Its engines were stopped when it was parked; nothing it noted down still sounds.
            block->resetBankSlots();

            for (auto& queue : block->voidNoteQueues)
                queue.clear();
        }
        else if (auto made = prebuilt.find (id); made != prebuilt.end() && made->second != nullptr)
        {
            block = std::move (made->second);
        }
        else
        {
            // An id listed twice, which the loader never gives: a block of its own all the same.
            block = core.makeBlock();
            core.prepareBlockForPlayback (*block);
        }

        block->blockId = id;
    }

    return block;
}

void BlockListChanges::restoreValueTablesById (const ValuesAndLinksById& kept)
{
    for (int i = 0; i < valueTableBlocks; ++i)
    {
        valueTables.cellLevels[i].exchange (0.0f);
        valueTables.cellHitCounts[i].exchange (0);

        for (auto& value : valueTables.matrixValues[i])
            value.exchange (0.0f);
    }

    for (int i = 0; i < juce::jmin ((int) core.blocks.size(), valueTableBlocks); ++i)
    {
        const auto saved = kept.values.find (core.blocks[(size_t) i]->blockId);

        if (saved == kept.values.end())
            continue;

        valueTables.cellLevels[i].exchange (saved->second.level);
        valueTables.cellHitCounts[i].exchange (saved->second.hits);

        for (int v = 0; v < matrixValuesPerBlock; ++v)
            valueTables.matrixValues[i][v].exchange (saved->second.matrix[(size_t) v]);
    }
}

void BlockListChanges::relinkBlocksById (const ValuesAndLinksById& kept)
{
    auto newIndexOfSource = [this] (const auto& links, const auto& key) {
        const auto link = links.find (key);
        return link != links.end() ? indexOfId (core.blocks, link->second) : -1;
    };

    for (auto& block : core.blocks)
    {
        const auto id = block->blockId;
        const auto source = newIndexOfSource (kept.patternLinks, id);
        block->stepFx.internalMidiSourceBlock = source;
        block->internalMidiSourceBlock = source;

        if (source >= 0)
            removedPatternLinks.erase (id);

        for (int bank = 0; bank < 4; ++bank)
        {
            auto& b = block->stepFx.banks[(size_t) bank];

            if (! takesInputFromBlock (b))
                continue;

            b.internalMidiSourceBlock = newIndexOfSource (kept.bankLinks, BankKey { id, bank });

            if (b.internalMidiSourceBlock >= 0)
                removedBankLinks.erase ({ id, bank });
        }

        block->applyClockMultipliers();
    }
}

void BlockListChanges::applyLoaderEntries (const std::vector<XYLoaderBlock>& loaderBlocks)
{
    for (size_t j = 0; j < loaderBlocks.size(); ++j)
    {
        const auto& entry = loaderBlocks[j];
        auto& block = *core.blocks[j];

        // Both lists hold the same ids in the same order by now.
        jassert (block.blockId == entry.id);

        // A block that changes kind plays and releases its notes another way from
        // now on, so what it sounds is released first, the way it was started.
        if (block.patternType != entry.kind)
        {
            core.retireBlockEngines (block);
            core.stopBlockNotes ((int) j);
        }

        block.patternType = entry.kind;
        block.noteMin = entry.lowNote;
        block.noteMax = entry.highNote;
        block.laneIndex = entry.lane;
        block.active = entry.active;

        // A text the entry leaves as it was is not replaced: the old copy would be freed here,
        // under the audio lock.
        const auto keep = [] (juce::String& text, const juce::String& given) {
            if (text != given)
                text = given;
        };

        keep (block.patchFile, entry.patchFile.getFullPathName());
        keep (block.blockName, entry.name);

        if (entry.name.isNotEmpty())
            keep (block.patchName, entry.name);
    }
}

void BlockListChanges::keepFocusOnBlock (juce::int64 focusedId)
{
    if (const auto index = indexOfId (core.blocks, focusedId); index >= 0)
        core.focusedBlock = index;

    core.focusedBlock = juce::jlimit (0, (int) core.blocks.size() - 1, core.getFocusedBlock());

    // When the focused block left, the block that takes the focus brings its own
    // pattern name and uuid, so that a capture does not give it the leaver's.
    if (const auto& nowFocused = *core.blocks[(size_t) core.focusedBlock]; nowFocused.blockId != focusedId)
    {
        core.patternName = nowFocused.patchName;
        core.patternUuid = nowFocused.patchUuid;
    }
}

void BlockListChanges::releaseBlocksLeavingTheirPlace (const std::vector<int>& newIndexOfOld, std::vector<bool>& leaving)
{
    const AudioLockHold sl (core.lock);

    jassert (leaving.size() == newIndexOfOld.size());
    bool anyLeaving = false;

    for (size_t i = 0; i < newIndexOfOld.size(); ++i)
    {
        leaving[i] = newIndexOfOld[i] != (int) i;
        anyLeaving = anyLeaving || leaving[i];
    }

    if (! anyLeaving)
        return;

    // The pools and madrigals know blocks by their place in the list: the pools end what they
    // send, and the madrigals' waiting notes follow their members to their new places. The
    // notes the engines passed on were delivered before the lock; any that came since go.
    pools.releaseAllPools();
    requests.discardQueuedNotes();
    pools.madrigalPendingNotes.remapTargets ([&newIndexOfOld] (int target) {
        return juce::isPositiveAndBelow (target, (int) newIndexOfOld.size()) ? newIndexOfOld[(size_t) target] : -1;
    });

    // The router and the engines' callbacks know blocks by index. A block that
    // moves or goes is released while they still use the old indices: its engines
    // stop (handing the note-offs they owe the host to the next block), which also
    // releases the blocks chained behind it, and the router forgets its records.
    for (int i = 0; i < (int) leaving.size(); ++i)
    {
        if (! leaving[(size_t) i])
            continue;

        if (auto* block = core.getBlock (i))
        {
            core.retireBlockEngines (*block);

            // The stop reported on the audio thread has just been served here.
            block->pendingStops.store (0);
        }

        core.stopBlockNotes (i);
    }

    // Whatever the releases did not reach would name the wrong blocks from now on:
    // then every note goes, as on a preset change.
    if (core.router != nullptr && recordsNameAny (*core.router, core.blocks, leaving))
    {
        // Engines owe the host note-offs for what they sent; those go out with the next block.
        for (auto& block : core.blocks)
            if (block != nullptr)
                core.retireBlockEngines (*block);

        core.resetNoteState();
    }
}

//==============================================================================
void BlockListChanges::recordRemovedBlockLinks (const PatternBlock& removed, int index)
{
    auto sourceIdAt = [this] (int sourceIndex) -> juce::int64 {
        auto* source = core.getBlock (sourceIndex);
        return source != nullptr ? source->blockId : 0;
    };

    const auto removedId = removed.blockId;

    if (core.isValidBlockIndex (removed.stepFx.internalMidiSourceBlock))
        removedPatternLinks[removedId] = sourceIdAt (removed.stepFx.internalMidiSourceBlock);
    else
        removedPatternLinks.erase (removedId);

    for (int bank = 0; bank < 4; ++bank)
    {
        const auto& b = removed.stepFx.banks[(size_t) bank];

        if (takesInputFromBlock (b) && core.isValidBlockIndex (b.internalMidiSourceBlock))
            removedBankLinks[{ removedId, bank }] = sourceIdAt (b.internalMidiSourceBlock);
        else
            removedBankLinks.erase ({ removedId, bank });
    }

    // The blocks that follow the removed one lose their link to it (relinkBlocksAfterRemoval)
    // and get it back when it returns.
    for (const auto& block : core.blocks)
    {
        if (block == nullptr || block.get() == &removed)
            continue;

        if (block->stepFx.internalMidiSourceBlock == index)
            removedPatternLinks[block->blockId] = removedId;

        for (int bank = 0; bank < 4; ++bank)
        {
            const auto& b = block->stepFx.banks[(size_t) bank];

            if (takesInputFromBlock (b) && b.internalMidiSourceBlock == index)
                removedBankLinks[{ block->blockId, bank }] = removedId;
        }
    }
}

void BlockListChanges::relinkBlocksAfterRemoval (int index)
{
    auto relink = [index] (int& source) {
        if (source == index)
            source = -1;
        else if (source > index)
            --source;
    };

    for (auto& block : core.blocks)
    {
        if (block == nullptr)
            continue;

        auto source = block->stepFx.internalMidiSourceBlock;
        relink (source);
        block->stepFx.internalMidiSourceBlock = source;
        block->internalMidiSourceBlock = source;

        for (int bank = 0; bank < 4; ++bank)
        {
            auto& b = block->stepFx.banks[(size_t) bank];

            if (takesInputFromBlock (b))
                relink (b.internalMidiSourceBlock);
        }

        block->applyClockMultipliers();
    }
}

void BlockListChanges::moveFocusAfterRemoval (int index)
{
    // The focus stays on the block it was on; only a removed focused block hands it on,
    // and then the focused pattern's name and uuid are those of the block that takes it,
    // so that the next capture does not give the removed pattern's name to another block.
    const auto count = (int) core.blocks.size();
    const bool focusWasRemoved = core.focusedBlock == index;

    if (core.focusedBlock > index)
        --core.focusedBlock;

    if (core.focusedBlock >= count)
        core.focusedBlock = juce::jmax (count - 1, 0);

    if (focusWasRemoved)
    {
        if (auto* focused = core.getBlock (core.focusedBlock))
        {
            core.patternName = focused->patchName;
            core.patternUuid = focused->patchUuid;
        }
    }
}
