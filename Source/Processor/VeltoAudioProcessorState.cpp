#include "Processor/VeltoAudioProcessor.h"

#include "State/StateStreams.h"

/*  The host state and preset snapshots: what leaves the processor is a captured
    PresetSnapshot written as the "Preset" tree; what enters it is read into a
    snapshot (or, for a single pattern, into temporary records) and applied only
    once it has been read completely, so a refused state changes nothing. */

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
void VeltoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto snapshot = makePresetSnapshot();

    {
        const StateLock::ScopedLockType state (stateLock);

        if (presetUuid.isEmpty())
            presetUuid = juce::Uuid().toString();

        capturePresetSnapshot (*snapshot);
    }

    // The tree is written outside the lock: the snapshot is the processor's own copy.
    writeHostState (*snapshot, destData);
}

void VeltoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (juce::JUCEApplicationBase::isStandaloneApp())
    {
        resetToInitPreset();
        return;
    }

    if (data == nullptr || sizeInBytes < 4)
        return;

    // The state is read without any lock: the tree and the snapshot are this call's own.
    // Each apply takes the locks it needs.
    auto tree = valueTreeFromBinary (data, sizeInBytes);
    auto snapshot = makePresetSnapshot();

    if (readPresetTree (tree, *snapshot))
        applyPresetSnapshot (std::move (*snapshot));
    else
        applyPatternState (tree);

    releaseTree (tree);
}

void VeltoAudioProcessor::applyPatternState (const juce::ValueTree& tree)
{
    const StateLock::ScopedLockType state (stateLock);

    // Read into copies of the first block's records (what the tree lacks keeps
    // the block's values); nothing changes unless the tree is a pattern.
    PatternBlockState pattern;

    if (! blocks.empty())
        pattern = *blocks.front();

    juce::String name, uuid;
    bool layersRead = false;

    if (! readPatchTree (tree, pattern.intervalInput, pattern.stepFx, pattern.seqSettings,
                         &name, &uuid, nullptr, pattern.sequenceLayers.data(), &layersRead))
        return;

    if (blocks.empty())
        addDefaultBlock();

    // The first block's new records and its pattern are made before the blocks leave the list.
    PatternBlockState incoming = *blocks.front();
    incoming.intervalInput = std::move (pattern.intervalInput);
    incoming.stepFx = std::move (pattern.stepFx);
    incoming.seqSettings = std::move (pattern.seqSettings);
    incoming.sequenceLayers = std::move (pattern.sequenceLayers);
    incoming.runtimeState.reset();

    if (layersRead)
        incoming.loadSequenceLayer (incoming.stepFx.cueBank);
    else
        incoming.initialiseSequenceLayers();

    incoming.patchName = incoming.blockName = name;
    incoming.patchUuid = uuid;

    std::unique_ptr<PatternBuildService::BlockPatternBuild> build;

    if (incoming.patternType != patternTypeVoid && patternBuilds != nullptr)
    {
        build = std::make_unique<PatternBuildService::BlockPatternBuild>();

        // The build's modulation reads the block's new records, which are not listed yet.
        std::vector<PatternBlockState> unlisted;
        unlisted.push_back (std::move (incoming));
        modulation.unlistedBuildRecords = &unlisted;
        patternBuilds->buildBlockPatterns (unlisted.front(), 0, PatternBuildService::defaultRequest(), nullptr, *build);
        modulation.unlistedBuildRecords = nullptr;
        incoming = std::move (unlisted.front());
    }

    // Every note is released, and the first block takes its new pattern, out of the audio
    // thread's reach.
    auto list = detachBlocks();
    const auto released = (int) list.size();
    juce::MidiBuffer noteOffs;
    releaseDetachedBlocks (list, noteOffs);

    auto& block = *list.front();
    std::swap (static_cast<PatternBlockState&> (block), incoming);
    prepareBlockForPlayback (block);

    for (int i = 0; i < (int) list.size(); ++i)
        wireBlockEngines (i, *list[(size_t) i]);

    if (patternBuilds != nullptr)
    {
        patternBuilds->applySequenceSettingsToEngines (block);

        if (build != nullptr)
        {
            patternBuilds->rememberBuildRequest (block.blockId, PatternBuildService::defaultRequest());
            patternBuilds->installBuildInUnlistedBlock (block, *build, false);
        }
    }

    patternName = presetName = name;
    patternUuid = uuid;
    focusedBlock = 0;
    blocksInUse = true;

    reattachBlocks (list, noteOffs, released);

    if (build != nullptr)
        patternBuilds->notifyPatternCompiled (0, build->pattern);

    notifyStateReplaced();
}

//==============================================================================
void VeltoAudioProcessor::capturePresetSnapshot (PresetSnapshot& snapshot)
{
    assertNotOnAudioThread();

    // The state lock alone: what is copied here is written only under it, and the audio
    // thread only ever reads it, so the audio thread need not wait for the copy.
    const StateLock::ScopedLockType state (stateLock);

    snapshot.blocks.clear();
    snapshot.name = presetName;
    snapshot.uuid = presetUuid;
    snapshot.tempo = getTempo();

    const bool hasBlocks = blocksInUse && ! blocks.empty();
    snapshot.focusedBlock = hasBlocks ? juce::jlimit (0, (int) blocks.size() - 1, getFocusedBlock()) : -1;

    for (size_t i = 0; i < globalMatrixRows.size(); ++i)
        snapshot.globalMatrixRows[i] = globalMatrixRows[i];

    snapshot.regionMap = regionMap;
    snapshot.midiPools = midiPools;
    snapshot.madrigals = madrigals;

    if (! hasBlocks)
        return;

    snapshot.blocks.reserve (blocks.size());

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        snapshot.blocks.push_back (static_cast<const PatternBlockState&> (*blocks[i]));
        auto& copy = snapshot.blocks.back();

        if (copy.stepFx.midiInChannel == MidiChannelCode::internalBlock)
        {
            copy.internalMidiSourceBlock = copy.stepFx.internalMidiSourceBlock;
            copy.internalMidiClockMultiplier = copy.internalMidiSourceBlock < 0
                ? 1
                : snapClockMultiplier (copy.stepFx.internalMidiClockMultiplier);
        }
        else
        {
            copy.internalMidiSourceBlock = -1;
            copy.internalMidiClockMultiplier = 1;
        }

        // The main settings show the layer of the cued bank; an apply loads that
        // layer back into them, so the layer is saved with what they show.
        if (copy.stepFxBankSequenceLayersInitialised)
            copy.sequenceLayers[(size_t) juce::jlimit (0, 3, copy.stepFx.cueBank)].assignKeepingPermanentFields (copy.seqSettings);
        else
            copy.initialiseSequenceLayers();

        if ((int) i == snapshot.focusedBlock)
        {
            if (patternName.isNotEmpty())
                copy.patchName = patternName;

            if (patternUuid.isNotEmpty())
                copy.patchUuid = patternUuid;
        }
    }
}

void VeltoAudioProcessor::applyPresetSnapshot (const PresetSnapshot& snapshot)
{
    applyPresetSnapshot (snapshot, std::vector<PatternBlockState> (snapshot.blocks.begin(), snapshot.blocks.end()));
}

void VeltoAudioProcessor::applyPresetSnapshot (PresetSnapshot&& snapshot)
{
    auto records = std::move (snapshot.blocks);
    snapshot.blocks.clear();
    applyPresetSnapshot (snapshot, std::move (records));
}

void VeltoAudioProcessor::applyPresetSnapshot (const PresetSnapshot& snapshot, std::vector<PatternBlockState> incoming)
{
    assertNotOnAudioThread();

    const StateLock::ScopedLockType state (stateLock);

    // Everything new is made first, while the blocks still play: the blocks the list lacks,
    // the records (`incoming`, the snapshot's blocks) and every block's pattern.
    const auto newCount = incoming.size();
    const auto oldCount = blocks.size();
    const auto bpm = wholeTempo (snapshot.tempo);

    // Added blocks take their ids before the incoming ids are checked, as they always have.
    BlockList added;

    for (auto count = oldCount; count < newCount; ++count)
        added.push_back (std::make_unique<PatternBlock>());

    prepareIncomingRecords (incoming);
    auto builds = buildIncomingPatterns (snapshot, incoming);

    // Whatever sounds now belongs to the old preset: every engine, bank slot,
    // held note and pool note is released, whether or not blocks follow. The
    // blocks take their new records out of the audio thread's reach.
    auto list = detachBlocks();
    juce::MidiBuffer noteOffs;
    releaseDetachedBlocks (list, noteOffs);

    // The pools end their notes on the channels they were sent on, before the new pools come.
    auto newMadrigals = madrigalsOfPreset (snapshot);
    auto newPools = snapshot.midiPools;

    {
        const AudioLockHold sl (lock);
        clearHeldNoteRecords();
        std::swap (midiPools, newPools);
        std::swap (madrigals, newMadrigals);
        madrigalRoundRobin.fill (0);
        madrigalToggleChoice.fill (-1);
    }

    auto removed = std::move (removedBlocks);
    removedBlocks.clear();
    removedPatternLinks.clear();
    removedBankLinks.clear();

    auto dropped = fitBlockListToPreset (list, added, newCount);
    installIncomingRecords (list, incoming, builds, bpm);

    blocksInUse = newCount > 0;
    focusedBlock = newCount > 0 ? juce::jlimit (0, (int) newCount - 1, snapshot.focusedBlock) : 0;
    patternName = newCount > 0 ? list[(size_t) focusedBlock]->patchName : juce::String();
    patternUuid = newCount > 0 ? list[(size_t) focusedBlock]->patchUuid : juce::String();

    presetName = snapshot.name;
    presetUuid = snapshot.uuid;
    clearMatrixMeters();

    regionMap = snapshot.regionMap;
    resetRegionCounters();
    reattachBlocks (list, noteOffs, (int) oldCount);

    if (blocks.empty())
        addDefaultBlock();

    // The preset's own rows route between its own blocks.
    rebuildMidiRouteTable();

    {
        const AudioLockHold sl (lock);
        setTempo (bpm);

        // The new pools and madrigals choose their toggled member by the new rows at once,
        // not by the old preset's choice or none until a source next moves.
        evaluatePoolToggles();
        evaluateMadrigalToggles();
    }

    if (patternBuilds != nullptr)
        for (size_t d = 0; d < builds.size(); ++d)
            if (builds[d] != nullptr)
                patternBuilds->notifyPatternCompiled ((int) d, builds[d]->pattern);

    // A state restored on the host's thread may drop blocks an open window still shows: those
    // wait for the message thread, which tells the window first (the state-replaced update).
    if (! isCallerOnMessageThread())
        for (auto& block : dropped)
            blocksDroppedOffMessageThread.push_back (std::move (block));

    // The stand-ins, the dropped blocks, the old records and step lists go here, after the
    // last hold of the lock.
    list.clear();
    dropped.clear();
    removed.clear();
    incoming.clear();
    builds.clear();
    newMadrigals.clear();

    notifyStateReplaced();
}

VeltoAudioProcessor::PatternBuilds VeltoAudioProcessor::buildIncomingPatterns (const PresetSnapshot& snapshot,
                                                                               std::vector<PatternBlockState>& incoming)
{
    PatternBuilds builds (incoming.size());

    // The preset's global rows act on its blocks' builds; they follow the blocks' ids as they
    // will be listed, and forget the event choices of the rows they replace.
    modulation.unlistedBuildRecords = &incoming;
    setGlobalMatrixRows (snapshot.globalMatrixRows);

    for (size_t d = 0; d < incoming.size(); ++d)
    {
        if (incoming[d].patternType == patternTypeVoid || patternBuilds == nullptr)
            continue;

        builds[d] = std::make_unique<PatternBuildService::BlockPatternBuild>();
        patternBuilds->buildBlockPatterns (incoming[d], (int) d, PatternBuildService::defaultRequest(), nullptr, *builds[d]);
    }

    modulation.unlistedBuildRecords = nullptr;

    return builds;
}

void VeltoAudioProcessor::installIncomingRecords (BlockList& list, std::vector<PatternBlockState>& incoming,
                                                  const PatternBuilds& builds, int bpm)
{
    const auto newCount = incoming.size();

    for (size_t d = 0; d < newCount; ++d)
    {
        auto& block = *list[d];
        std::swap (static_cast<PatternBlockState&> (block), incoming[d]);
        prepareBlockForPlayback (block);
    }

    for (size_t d = 0; d < list.size(); ++d)
    {
        auto& block = *list[d];
        wireBlockEngines ((int) d, block);
        block.forEachEngine ([bpm] (PlaybackEngine& engine) { engine.setTempo (bpm); });
    }

    for (size_t d = 0; d < newCount && patternBuilds != nullptr; ++d)
    {
        auto& block = *list[d];
        patternBuilds->applySequenceSettingsToEngines (block);

        if (builds[d] != nullptr)
        {
            patternBuilds->rememberBuildRequest (block.blockId, PatternBuildService::defaultRequest());
            patternBuilds->installBuildInUnlistedBlock (block, *builds[d], false);
        }
    }
}

void VeltoAudioProcessor::clearMatrixMeters()
{
    for (auto& level : cellLevels)
        level.store (0.0f);
    for (auto& count : cellHitCounts)
        count.store (0);
    for (auto& row : matrixValues)
        for (auto& value : row)
            value.store (0.0f);
}

//==============================================================================
VeltoAudioProcessor::BlockList VeltoAudioProcessor::detachBlocks()
{
    assertStateLockHeld();
    assertNotOnAudioThread();

    BlockList standIns;
    standIns.reserve (blocks.size());

    for (auto& block : blocks)
        standIns.push_back (PatternBlock::makeStandIn (*block));

    {
        const AudioLockHold sl (lock);
        std::swap (blocks, standIns);
    }

    return standIns;
}

void VeltoAudioProcessor::releaseDetachedBlocks (BlockList& detached, juce::MidiBuffer& noteOffs)
{
    assertStateLockHeld();

    // The same steps in the same order as releasing every note of the listed blocks: every
    // engine is retired, then stopped again with its slots and held notes cleared.
    for (auto& block : detached)
        unwireBlockEngines (*block);

    for (auto& block : detached)
        retireEngines (*block, noteOffs);

    for (auto& block : detached)
    {
        block->forEachEngine ([] (PlaybackEngine& engine) { engine.resetPlayback(); });
        block->resetBankSlots();

        for (auto& queue : block->voidNoteQueues)
            queue.clear();
    }

    if (router != nullptr)
        router->forgetNoteRecords();
}

void VeltoAudioProcessor::reattachBlocks (BlockList& ready, juce::MidiBuffer& noteOffs, int releasedCount)
{
    assertStateLockHeld();

    // The audio thread's table of the new blocks comes in with them.
    std::shared_ptr<const BlockAudioTable> table = makeBlockAudioTable (ready);

    {
        const AudioLockHold sl (lock);
        std::swap (blocks, ready);
        blockAudioTable.publish (std::move (table));

        // Note-offs waiting from an earlier retirement go first.
        if (retiredEngineMidi.isEmpty())
            retiredEngineMidi.swapWith (noteOffs);
        else
            retiredEngineMidi.addEvents (noteOffs, 0, -1, 0);

        // Every note the blocks' engines played is gone: so are the pools' and madrigals' records of them.
        clearHeldNoteRecords();
    }

    blockAudioTable.collectRetired();

    for (int i = 0; i < releasedCount; ++i)
        notifyBankLatchChanged (i);
}

void VeltoAudioProcessor::prepareBlockForPlayback (PatternBlock& block)
{
    // The same preparation prepareToPlay gives every block, so that a block
    // installed between two prepareToPlay calls plays at once.
    if (sampleRate > 0.0)
        block.prepareEngines (sampleRate);

    block.forEachEngine ([this] (PlaybackEngine& engine) { engine.setHostDriven (isPlugin); });
}
