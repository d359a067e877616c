/*
 * Keeps the router's records of held notes and chains in step with the block list, wires the
 * engines' callbacks and foresees which bank slots a batch of notes will take. The records refer
 * to blocks by list index, so a removal from the list has to be followed by blockRemoved, while
 * the callbacks and the foreseen slots go by block object or block id and survive a shift. For a
 * batch, prepareNoteOnBuilds and prepareNoteOff run in the order of the messages, each changing
 * the foreseen slots that the next one reads. discardPreparedBuilds then ends the batch.
 */
#include "Processor/BlockRouter.h"

#include "Processor/BlockRoutingHelpers.h"

using namespace blockrouting;

//==============================================================================
BlockRouter::BlockRouter (BlockList& blockList, RegionMap& regions, PatternBuildService& patternBuilds)
    : blocks (&blockList), regionMap (&regions), builds (patternBuilds), engineLock (patternBuilds.getEngineLockGate())
{
    releasesInProgress.reserve (64);
    // The lambda looks up onEngineLockReleased each time it runs, so that callback may be set or
    // replaced after construction.
    engineLock.onReleased = [this] {
        if (onEngineLockReleased)
            onEngineLockReleased();
    };
}

void BlockRouter::setEngineLock (juce::CriticalSection* lockForInstalls) noexcept
{
    engineLock.setLock (lockForInstalls);
}

void BlockRouter::setZoneBlockChooser (std::function<int (int, int)>&& chooser)
{
    chooseZoneBlock = std::move (chooser);
}

void BlockRouter::setBlockExclusion (std::function<bool (int)>&& exclusion)
{
    isBlockExcluded = std::move (exclusion);
}

PatternBlock* BlockRouter::blockAt (int index) const noexcept
{
    return blockrouting::blockAt (*blocks, index);
}

int BlockRouter::indexOfBlockId (juce::int64 id) const noexcept
{
    return blockrouting::indexOfBlockId (*blocks, id);
}

bool BlockRouter::isExcluded (int blockIndex) const
{
    // With no exclusion set, no block counts as excluded.
    return isBlockExcluded && isBlockExcluded (blockIndex);
}

void BlockRouter::reportBankLatch (int blockIndex)
{
    if (onBankLatchChanged)
        onBankLatchChanged (blockIndex);
}

void BlockRouter::reportFedEngine (const PlaybackEngine* engine)
{
    if (engine != nullptr && onFedEngineTriggered)
        onFedEngineTriggered (*engine);
}

void BlockRouter::reportNoteReceived (int blockIndex, int note)
{
    if (onBlockNoteReceived)
        onBlockNoteReceived (blockIndex, note);
}

// Unlike clearNoteState, this calls reset() rather than resetPlayback() on the engines, empties
// releasesInProgress too and sends no bank latch reports. The round-robin counters stay as they
// are.
void BlockRouter::reset()
{
    for (auto& block : *blocks)
    {
        if (block == nullptr)
            continue;

        block->forEachEngine ([] (PlaybackEngine& engine) { engine.reset(); });
        block->resetBankSlots();
    }

    heldVoidNotes.clear();
    voidChainSources.clear();
    directChainSources.clear();
    voidHeldCounts.clear();
    releasesInProgress.clear();
}

void BlockRouter::clearBlockNoteState (int blockIndex)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return;

    block->forEachEngine ([] (PlaybackEngine& engine) { engine.resetPlayback(); });
    block->resetBankSlots();

    // Each entry lists the blocks that hold it, and goes when its last block does: { 2, 5 }
    // becomes { 5 } when block 2 is cleared, and clearing block 5 then erases the entry. The
    // iterator comes from erase or next, because erasing invalidates the old one.
    for (auto it = heldVoidNotes.begin(); it != heldVoidNotes.end();)
    {
        auto& indices = it->second;
        indices.erase (std::remove (indices.begin(), indices.end(), blockIndex), indices.end());
        it = indices.empty() ? heldVoidNotes.erase (it) : std::next (it);
    }

    voidChainSources.erase (blockIndex);
    directChainSources.erase (blockIndex);
    voidHeldCounts.erase (blockIndex);

    reportBankLatch (blockIndex);
}

void BlockRouter::forgetNoteRecords()
{
    heldVoidNotes.clear();
    voidChainSources.clear();
    directChainSources.clear();
    voidHeldCounts.clear();
}

void BlockRouter::clearNoteState()
{
    for (int i = 0; i < (int) blocks->size(); ++i)
        clearBlockNoteState (i);
}

void BlockRouter::clearBlockNotes (int blockIndex)
{
    clearBlockNoteState (blockIndex);
}

// Call it once for each removal, with the index the block had before it: the records still use the
// old numbering. With 2 removed, index 1 stays and 3 becomes 2.
void BlockRouter::blockRemoved (int removedIndex)
{
    auto shifted = [removedIndex] (int index) { return index > removedIndex ? index - 1 : index; };

    for (auto it = heldVoidNotes.begin(); it != heldVoidNotes.end();)
    {
        auto& indices = it->second;
        // The removed index has to go before the shift. Left in, it would stay 2 and be taken for
        // the block that moves from 3 to 2.
        indices.erase (std::remove (indices.begin(), indices.end(), removedIndex), indices.end());

        for (auto& index : indices)
            index = shifted (index);

        it = indices.empty() ? heldVoidNotes.erase (it) : std::next (it);
    }

    // Map keys can't be changed in place, so the map is made anew. Two keys never meet, as the
    // removed one is skipped: with 2 removed, keys 1, 2 and 4 become 1 and 3.
    auto rekey = [&] (auto& byBlock, auto&& adjustValue) {
        std::remove_reference_t<decltype (byBlock)> moved;

        for (auto& [index, value] : byBlock)
            if (index != removedIndex)
                moved.emplace (shifted (index), adjustValue (value));

        byBlock = std::move (moved);
    };

    // For these two maps only the keys move. directChainSources below names blocks in its values
    // as well, so both sides of it are adjusted.
    rekey (voidChainSources, [] (const std::set<int>& banks) { return banks; });
    rekey (voidHeldCounts, [] (int count) { return count; });
    rekey (directChainSources, [&] (const std::set<std::pair<int, int>>& sources) {
        std::set<std::pair<int, int>> adjusted;

        for (const auto& [source, bank] : sources)
            if (source != removedIndex)
                adjusted.insert ({ source >= 0 ? shifted (source) : source, bank });

        return adjusted;
    });

    // A follower whose only source was the removed block now has an empty set. Dropping it keeps
    // the rule that an entry means at least one source.
    for (auto it = directChainSources.begin(); it != directChainSources.end();)
        it = it->second.empty() ? directChainSources.erase (it) : std::next (it);
}

void BlockRouter::rewireEngineCallbacks()
{
    for (auto& block : *blocks)
        if (block != nullptr)
            wireEngineCallbacks (*block);
}

void BlockRouter::wireEngineCallbacks (PatternBlock& block)
{
    // A block without a primary engine gets no wiring at all, its bank engines included.
    if (block.primaryEngine == nullptr)
        return;

    wireEngineCallbacks (block, *block.primaryEngine, -1);

    for (int bank = 0; bank < 4; ++bank)
        if (auto* engine = block.bankEngines[(size_t) bank].get())
            wireEngineCallbacks (block, *engine, bank);
}

void BlockRouter::wireEngineCallbacks (PatternBlock& blockToWire, PlaybackEngine& engine, int bank)
{
    // The block's id is read when a callback runs: a block given its id later (one made for the
    // loader, one taking a preset's records) keeps the callbacks it was wired with.
    auto* block = &blockToWire;

    // Only the primary engine asks for a rebuild on a trigger; a bank engine gets just the step
    // callback, and its trigger callbacks are left untouched here.
    if (bank < 0)
    {
        engine.onTriggerNoteReceived = [this, block] (int) { builds.rebuildOnTrigger (block->blockId, true); };
        engine.onTriggerNote = [this, block] (int) { builds.rebuildOnTrigger (block->blockId, false); };
        engine.onStepPlayed = [this, block] {
            if (requestModulationPass)
                requestModulationPass ((juce::uint64) block->blockId);
        };
        return;
    }

    engine.onStepPlayed = [this, block, bank] {
        // The step is counted before the pass is requested, so that the pass can see the new
        // count. The addition is atomic because the callback may run on another thread than the
        // router's.
        block->bankStepCount[(size_t) bank].fetch_add (1);

        if (requestModulationPass)
            requestModulationPass ((juce::uint64) block->blockId);
    };
}

void BlockRouter::setTempo (int bpm)
{
    bpm = juce::jlimit (1, 999, bpm);

    for (auto& block : *blocks)
        if (block != nullptr)
            block->forEachEngine ([bpm] (PlaybackEngine& engine) { engine.setTempo (bpm); });
}

void BlockRouter::setBankActive (int blockIndex, int bank, bool active)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return;

    bank = clampBank (bank);
    block->stepFx.banks[(size_t) bank].patternBankActive = active;

    // Switching a bank off has to clear every record of its slot together. A leftover index would
    // lead a later note-off to this bank, and a leftover slot note would make it look taken when a
    // free bank is sought. Switching on changes only the flag.
    if (! active)
    {
        if (auto* engine = block->bankEngines[(size_t) bank].get())
            engine->resetPlayback();

        for (auto& slot : block->bankSlotByNote)
            if (slot == bank)
                slot = -1;

        for (auto& row : block->bankSlotByChannelNote)
            for (auto& slot : row)
                if (slot == bank)
                    slot = -1;

        block->bankSlotNote[(size_t) bank] = -1;
        block->bankSlotChannel[(size_t) bank] = -1;
        clearChainedRecord (*block, bank);
    }

    reportBankLatch (blockIndex);
}

void BlockRouter::updateHeldNoteVelocity (int note, int velocity)
{
    note = clampNote (note);
    velocity = clampVelocity (velocity);

    for (auto& block : *blocks)
    {
        if (block == nullptr)
            continue;

        if (block->isInBankMode())
        {
            // There is no early exit: the same note from two channels may hold two banks, and both
            // get the new velocity.
            for (int bank = 0; bank < 4; ++bank)
                if (auto* engine = block->bankEngines[(size_t) bank].get())
                    if (block->bankSlotNote[(size_t) bank] == note)
                        engine->setTriggerVelocity (note, velocity);
        }
        else if (block->primaryEngine != nullptr)
        {
            block->primaryEngine->setTriggerVelocity (note, velocity);
        }
    }
}

void BlockRouter::resetRoundRobinCounters()
{
    roundRobinCounters.clear();
}

void BlockRouter::prepareNoteOnBuilds (int note, int channel)
{
    note = clampNote (note);

    for (const auto index : candidatesForNote (note))
    {
        auto* block = blockAt (index);

        if (block->isVoidPattern() || ! blockAcceptsChannel (*block, channel))
            continue;

        if (block->isInBankMode())
        {
            // The bank that will take the note, as the slots stand after the notes prepared
            // before it in this batch; a bank chosen otherwise builds when it is triggered.
            auto& slots = foreseenSlotsOf (*block);
            const auto bank = foreseeSlotForNote (*block, note, channel, slots);

            // The slot is marked as taken even where the bank has no engine to build for, so that
            // the next note of the batch sees it occupied. With four free, eligible banks and none
            // with its own input, notes 60 and 64 foresee banks 0 and 1.
            if (bank >= 0)
            {
                slots.slotNotes[(size_t) bank] = note;
                slots.heldByKey[{ channelKey (channel), note }] = bank;
            }

            if (bank >= 0 && block->bankEngines[(size_t) bank] != nullptr)
                builds.prepareBankBuild (*block, index, bank, note);
        }
        else if (block->primaryEngine != nullptr)
        {
            builds.prepareBlockBuild (*block, index, note);
        }
    }
}

void BlockRouter::prepareNoteOff (int note, int channel)
{
    note = clampNote (note);
    const auto key = channelKey (channel);

    // A note-off frees the slot its note holds in every bank-mode block.
    for (const auto& block : *blocks)
    {
        if (block == nullptr || ! block->isInBankMode())
            continue;

        auto& slots = foreseenSlotsOf (*block);
        const auto found = slots.heldByKey.find ({ key, note });
        // The batch's own record wins over the block's live table, even when it says -1. The live
        // table does not change while the batch is prepared and would still show a slot that an
        // earlier note-off has freed.
        const auto held = found != slots.heldByKey.end() ? found->second
                                                         : block->bankSlotByChannelNote[(size_t) key][(size_t) note];

        if (held >= 0 && held <= 3)
        {
            slots.slotNotes[(size_t) held] = -1;
            // Stores -1 instead of erasing the entry, since a missing entry falls back to the live
            // table. A second note-off for the same key then finds nothing, and does not free a
            // slot since given to another note.
            slots.heldByKey[{ key, note }] = -1;
        }
    }
}

void BlockRouter::discardPreparedBuilds()
{
    builds.discardPreparedBuilds();
    // The foreseen slots are copies taken at a block's first use in a batch. Kept longer, they
    // would hide what the real slots have become by the next one.
    foreseenSlots.clear();
}

BlockRouter::ForeseenSlots& BlockRouter::foreseenSlotsOf (const PatternBlock& block)
{
    auto [entry, added] = foreseenSlots.try_emplace (block.blockId);

    // Only the first use copies the live slots; later calls return the same entry with the batch's
    // changes. The reference stays valid while other blocks are added, as a std::map does not move
    // its entries.
    if (added)
        entry->second.slotNotes = block.bankSlotNote;

    return entry->second;
}

int BlockRouter::foreseeSlotForNote (const PatternBlock& block, int note, int channel, const ForeseenSlots& slots) const
{
    // The choice of takeSlotForNote, without taking the slot, with the slots as the batch's
    // earlier notes leave them.
    const auto eligible = [&] (int bank) {
        return bankIsActive (block, bank) && inputAcceptsOutsideChannel (effectiveInput (block, bank), channel);
    };

    const auto key = channelKey (channel);
    note = clampNote (note);
    const auto found = slots.heldByKey.find ({ key, note });
    const auto held = found != slots.heldByKey.end() ? found->second : block.bankSlotByChannelNote[(size_t) key][(size_t) note];

    // A key that already holds a bank keeps it. If that bank no longer takes the channel the
    // answer is -1, and no other bank is tried.
    if (held >= 0 && held <= 3)
        return eligible (held) ? held : -1;

    // Free banks come first, those with their own input ahead of the rest, each group from bank 0
    // up. If only bank 2 has its own input and accepts the channel, it is chosen before a free
    // bank 0.
    for (const bool ownInputPass : { true, false })
        for (int bank = 0; bank < 4; ++bank)
            if (bankHasOwnInput (block, bank) == ownInputPass && slots.slotNotes[(size_t) bank] == -1 && eligible (bank))
                return bank;

    // With no eligible bank free, an occupied one is taken over, again own input first but from
    // bank 3 down. Four eligible banks without own input, all taken, give bank 3.
    for (const bool ownInputPass : { true, false })
        for (int bank = 3; bank >= 0; --bank)
            if (bankHasOwnInput (block, bank) == ownInputPass && eligible (bank))
                return bank;

    return -1;
}
