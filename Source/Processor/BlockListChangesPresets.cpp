#include "Processor/BlockListChanges.h"

#include "Processor/ProcessorCore.h"
#include "Processor/RequestBits.h"
#include "Model/PresetSnapshot.h"
#include "Processor/BlockRenderer.h"
#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/PoolsAndMadrigals.h"
#include "Processor/RequestHub.h"
#include "Processor/ValueTables.h"

#include "State/StateStreams.h"

/*  A state or preset is applied to blocks out of the audio thread's reach: the blocks are
    swapped out for stand-ins (PatternBlock::makeStandIn) in one short hold of the lock,
    released and given their new records, patterns and callbacks without it, and swapped
    back in a second short hold. The caller holds the state lock throughout. */

namespace
{
    int wholeTempo (double tempo)
    {
        if (! std::isfinite (tempo))
            return 120;

        return (int) juce::jlimit (1.0, 999.0, tempo);
    }

    /** Gives the incoming records unique ids and a fresh runtime state, their sequence layers and
        their pattern input. */
    void prepareIncomingRecords (std::vector<PatternBlockState>& incoming)
    {
        std::vector<juce::int64> installedIds;

        for (auto& record : incoming)
        {
            // Ids stay unique: one that is missing, out of range or given to an
            // earlier block already is replaced by a fresh one.
            record.blockId = resolveIncomingBlockId (record.blockId, [&installedIds] (juce::int64 id) {
                return std::find (installedIds.begin(), installedIds.end(), id) != installedIds.end();
            });
            installedIds.push_back (record.blockId);

            record.runtimeState.reset();

            if (record.stepFxBankSequenceLayersInitialised)
                record.loadSequenceLayer (record.stepFx.cueBank);
            else
                record.initialiseSequenceLayers();

            record.stepFx.internalMidiSourceBlock = record.internalMidiSourceBlock;
            record.stepFx.internalMidiClockMultiplier = snapClockMultiplier (record.internalMidiClockMultiplier);

            if (record.internalMidiSourceBlock >= 0)
                record.stepFx.midiInChannel = MidiChannelCode::internalBlock;
        }
    }

    /** The preset's madrigals, as many as there may be, each with a name. */
    std::vector<MadrigalState> madrigalsOfPreset (const PresetSnapshot& snapshot)
    {
        std::vector<MadrigalState> newMadrigals (snapshot.madrigals.begin(),
                                                 snapshot.madrigals.begin() + (long) juce::jmin (snapshot.madrigals.size(), (size_t) maxMadrigals));

        for (size_t m = 0; m < newMadrigals.size(); ++m)
            if (newMadrigals[m].name.isEmpty())
                newMadrigals[m].name = "Madrigal " + juce::String ((int) m + 1);

        return newMadrigals;
    }

    /** Cuts the detached list to the preset's blocks (without blocks it keeps its first one, unused)
        and appends the `added` blocks; returns the blocks cut off. */
    std::vector<std::unique_ptr<PatternBlock>> fitBlockListToPreset (std::vector<std::unique_ptr<PatternBlock>>& list,
                                                                     std::vector<std::unique_ptr<PatternBlock>>& added,
                                                                     size_t newCount)
    {
        const auto kept = newCount > 0 ? newCount : juce::jmin (list.size(), (size_t) 1);
        std::vector<std::unique_ptr<PatternBlock>> dropped;

        for (auto i = kept; i < list.size(); ++i)
            dropped.push_back (std::move (list[i]));

        list.resize (juce::jmin (list.size(), kept));

        for (auto& block : added)
            list.push_back (std::move (block));

        return dropped;
    }
}

//==============================================================================
void BlockListChanges::applyPresetSnapshot (const PresetSnapshot& snapshot, std::vector<PatternBlockState> incoming)
{
    core.assertNotOnAudioThread();

    const StateLock::ScopedLockType state (core.stateLock);

    // Everything new is made first, while the blocks still play: the blocks the list lacks,
    // the records (`incoming`, the snapshot's blocks) and every block's pattern.
    const auto newCount = incoming.size();
    const auto oldCount = core.blocks.size();
    const auto bpm = wholeTempo (snapshot.tempo);

    // What the last restore left and no update has freed since goes with this one's own leftovers.
    RestoreLeftovers earlierLeftovers;
    std::swap (earlierLeftovers, restoreLeftovers);

    // Added blocks take their ids before the incoming ids are checked, as they always have.
    BlockList added;

    for (auto count = oldCount; count < newCount; ++count)
        added.push_back (core.makeBlock());

    prepareIncomingRecords (incoming);
    auto builds = buildIncomingPatterns (snapshot, incoming);

    // Whatever sounds now belongs to the old preset: every engine, bank slot,
    // held note and pool note is released, whether or not blocks follow. The
    // blocks take their new records out of the audio thread's reach; those that
    // stay hand their old ones to their stand-ins.
    auto list = detachBlocks (juce::jmin (oldCount, newCount));
    juce::MidiBuffer noteOffs;
    releaseDetachedBlocks (list, noteOffs);

    // The pools end their notes on the channels they were sent on, before the new pools come.
    auto newMadrigals = madrigalsOfPreset (snapshot);
    auto newPools = snapshot.midiPools;

    {
        const AudioLockHold sl (core.lock);
        core.clearHeldNoteRecords();
        std::swap (core.midiPools, newPools);
        pools.poolsReplaced();
        std::swap (core.madrigals, newMadrigals);
        pools.madrigalRoundRobin.fill (0);
        pools.madrigalToggleChoice.fill (-1);
    }

    auto removed = std::move (removedBlocks);
    removedBlocks.clear();
    removedPatternLinks.clear();
    removedBankLinks.clear();

    auto dropped = fitBlockListToPreset (list, added, newCount);
    installIncomingRecords (list, incoming, builds, bpm);

    core.blocksInUse = newCount > 0;
    core.focusedBlock = newCount > 0 ? juce::jlimit (0, (int) newCount - 1, snapshot.focusedBlock) : 0;
    core.patternName = newCount > 0 ? list[(size_t) core.focusedBlock]->patchName : juce::String();
    core.patternUuid = newCount > 0 ? list[(size_t) core.focusedBlock]->patchUuid : juce::String();

    core.presetName = snapshot.name;
    core.presetUuid = snapshot.uuid;
    valueTables.clearMatrixMeters();

    core.regionMap = snapshot.regionMap;
    core.resetRegionCounters();
    reattachBlocks (list, noteOffs, (int) oldCount);

    if (core.blocks.empty())
        core.addDefaultBlock();

    // The preset's own rows route between its own blocks.
    core.rebuildMidiRouteTable();

    {
        const AudioLockHold sl (core.lock);
        core.setTempo (bpm);

        // The new pools and madrigals choose their toggled member by the new rows at once,
        // not by the old preset's choice or none until a source next moves.
        modulation.evaluatePoolToggles();
        modulation.evaluateMadrigalToggles();
    }

    if (core.patternBuilds != nullptr)
        for (size_t d = 0; d < builds.size(); ++d)
            if (builds[d] != nullptr)
                core.patternBuilds->notifyPatternCompiled ((int) d, builds[d]->pattern);

    // A state restored on the host's thread may drop blocks an open window still shows: those
    // wait for the message thread, which tells the window first (the state-replaced update).
    if (! isCallerOnMessageThread())
        for (auto& block : dropped)
            core.blocksDroppedOffMessageThread.push_back (std::move (block));

    // The old records (with the stand-ins that hold them) and the step lists the builds took
    // out of the engines are freed by the message thread's next update, after this call has
    // returned, whichever thread restores.
    restoreLeftovers.standIns = std::move (list);
    restoreLeftovers.builds = std::move (builds);
    requests.postRequest (RequestBits::RequestFreeRestoreLeftovers);

    // What is still here of the stand-ins, the dropped blocks, the old records and step lists
    // goes now, after the last hold of the lock.
    list.clear();
    dropped.clear();
    removed.clear();
    incoming.clear();
    builds.clear();
    newMadrigals.clear();
    earlierLeftovers = {};

    requests.notifyStateReplaced();
}

BlockListChanges::PatternBuilds BlockListChanges::buildIncomingPatterns (const PresetSnapshot& snapshot,
                                                                         std::vector<PatternBlockState>& incoming)
{
    PatternBuilds builds (incoming.size());

    // The preset's global rows act on its blocks' builds; they follow the blocks' ids as they
    // will be listed, and forget the event choices of the rows they replace.
    modulation.unlistedBuildRecords = &incoming;
    core.setGlobalMatrixRows (snapshot.globalMatrixRows);

    for (size_t d = 0; d < incoming.size(); ++d)
    {
        if (incoming[d].patternType == patternTypeVoid || core.patternBuilds == nullptr)
            continue;

        builds[d] = std::make_unique<PatternBuildService::BlockPatternBuild>();
        core.patternBuilds->buildBlockPatterns (incoming[d], (int) d, PatternBuildService::defaultRequest(), nullptr, *builds[d]);
    }

    modulation.unlistedBuildRecords = nullptr;

    return builds;
}

void BlockListChanges::installIncomingRecords (BlockList& list, std::vector<PatternBlockState>& incoming,
                                               const PatternBuilds& builds, int bpm)
{
    const auto newCount = incoming.size();

    for (size_t d = 0; d < newCount; ++d)
    {
        auto& block = *list[d];
        static_cast<PatternBlockState&> (block) = std::move (incoming[d]);
        core.prepareBlockForPlayback (block);
    }

    for (size_t d = 0; d < list.size(); ++d)
    {
        auto& block = *list[d];
        block.placeInList ((int) d);
        core.wireBlockEngines (block);
        block.forEachEngine ([bpm] (PlaybackEngine& engine) { engine.setTempo (bpm); });
    }

    for (size_t d = 0; d < newCount && core.patternBuilds != nullptr; ++d)
    {
        auto& block = *list[d];
        core.patternBuilds->applySequenceSettingsToEngines (block);

        if (builds[d] != nullptr)
        {
            core.patternBuilds->rememberBuildRequest (block.blockId, PatternBuildService::defaultRequest());
            core.patternBuilds->installBuildInUnlistedBlock (block, *builds[d], false);
        }
    }
}

//==============================================================================
BlockListChanges::BlockList BlockListChanges::detachBlocks (size_t numTakingNewRecords)
{
    core.assertStateLockHeld();
    core.assertNotOnAudioThread();

    auto& blocks = core.blocks;
    BlockList standIns;
    standIns.reserve (blocks.size());

    // Records that are about to be replaced are not copied: the stand-in takes them over
    // (and frees them with itself, after the last hold of the lock).
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto& records = static_cast<PatternBlockState&> (*blocks[i]);
        standIns.push_back (i < numTakingNewRecords ? PatternBlock::makeStandIn (std::move (records))
                                                    : PatternBlock::makeStandIn (records));
    }

    {
        const AudioLockHold sl (core.lock);
        std::swap (core.blocks, standIns);
    }

    return standIns;
}

void BlockListChanges::releaseDetachedBlocks (BlockList& detached, juce::MidiBuffer& noteOffs)
{
    core.assertStateLockHeld();

    // The same steps in the same order as releasing every note of the listed blocks: every
    // engine is retired, then stopped again with its slots and held notes cleared.
    for (auto& block : detached)
        unwireBlockEngines (*block);

    for (auto& block : detached)
        core.retireEngines (*block, noteOffs);

    for (auto& block : detached)
    {
        block->forEachEngine ([] (PlaybackEngine& engine) { engine.resetPlayback(); });
        block->resetBankSlots();

        for (auto& queue : block->voidNoteQueues)
            queue.clear();
    }

    if (core.router != nullptr)
        core.router->forgetNoteRecords();
}

void BlockListChanges::reattachBlocks (BlockList& ready, juce::MidiBuffer& noteOffs, int releasedCount)
{
    core.assertStateLockHeld();

    // The audio thread's table of the new blocks comes in with them.
    std::shared_ptr<const BlockAudioTable> table = core.tables.makeBlockAudioTable (ready);

    {
        const AudioLockHold sl (core.lock);
        std::swap (core.blocks, ready);
        core.numberBlocks();
        core.tables.blockAudioTable.publish (std::move (table));

        // Note-offs waiting from an earlier retirement go first.
        if (renderer.retiredEngineMidi.isEmpty())
            renderer.retiredEngineMidi.swapWith (noteOffs);
        else
            renderer.retiredEngineMidi.addEvents (noteOffs, 0, -1, 0);

        // Every note the blocks' engines played is gone: so are the pools' and madrigals' records of them.
        core.clearHeldNoteRecords();
    }

    core.tables.blockAudioTable.collectRetired();

    for (int i = 0; i < releasedCount; ++i)
        requests.notifyBankLatchChanged (i);
}

void BlockListChanges::freeRestoreLeftovers()
{
    core.assertStateLockHeld();
    RestoreLeftovers leftovers;
    std::swap (leftovers, restoreLeftovers);
}

void BlockListChanges::unwireBlockEngines (PatternBlock& block)
{
    block.forEachEngine ([] (PlaybackEngine& engine) {
        engine.onTriggerNote = nullptr;
        engine.onTriggerNoteReceived = nullptr;
        engine.onMatrixNote = nullptr;
        engine.onMatrixController = nullptr;
        engine.onNote = nullptr;
        engine.onStepNote = nullptr;
        engine.onStopped = nullptr;
        engine.onStepPlayed = nullptr;
    });
}
