#include "VeltoAudioProcessor.h"

#include "../State/StateStreams.h"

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
}

//==============================================================================
void VeltoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto snapshot = makePresetSnapshot();

    {
        const juce::ScopedLock state (stateLock);
        const juce::ScopedLock sl (lock);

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
        applyPresetSnapshot (*snapshot);
    else
        applyPatternState (tree);

    releaseTree (tree);
}

void VeltoAudioProcessor::applyPatternState (const juce::ValueTree& tree)
{
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock sl (lock);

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

    releaseAllNotes();

    if (blocks.empty())
        addDefaultBlock();

    auto& block = *blocks.front();
    block.intervalInput = std::move (pattern.intervalInput);
    block.stepFx = std::move (pattern.stepFx);
    block.seqSettings = std::move (pattern.seqSettings);
    block.sequenceLayers = std::move (pattern.sequenceLayers);
    block.runtimeState.reset();

    if (layersRead)
        block.loadSequenceLayer (block.stepFx.cueBank);
    else
        block.initialiseSequenceLayers();

    patternName = presetName = name;
    patternUuid = uuid;
    focusedBlock = 0;
    block.patchName = block.blockName = name;
    block.patchUuid = uuid;
    blocksInUse = true;

    prepareBlockForPlayback (block);
    rewireEngines();

    if (router != nullptr)
        router->applySequenceSettingsToEngines (0);

    recompileWithDefaultRequest (0, false);
    notifyStateReplaced();
}

//==============================================================================
void VeltoAudioProcessor::capturePresetSnapshot (PresetSnapshot& snapshot)
{
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock sl (lock);

    snapshot.blocks.clear();
    snapshot.name = presetName;
    snapshot.uuid = presetUuid;
    snapshot.tempo = tempo;

    const bool hasBlocks = blocksInUse && ! blocks.empty();
    snapshot.focusedBlock = hasBlocks ? juce::jlimit (0, (int) blocks.size() - 1, focusedBlock) : -1;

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

        if (copy.stepFx.midiInChannel == 1000)
        {
            copy.internalMidiSourceBlock = copy.stepFx.internalMidiSourceBlock;
            copy.internalMidiClockMultiplier = copy.internalMidiSourceBlock < 0
                                                   ? 1 : snapClockMultiplier (copy.stepFx.internalMidiClockMultiplier);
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
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock sl (lock);

    // Whatever sounds now belongs to the old preset: every engine, bank slot,
    // held note and pool note is released, whether or not blocks follow.
    releaseAllNotes();

    removedBlocks.clear();
    removedPatternLinks.clear();
    removedBankLinks.clear();

    if (snapshot.blocks.empty())
    {
        if (blocks.empty())
            addDefaultBlock();

        blocks.resize (1);
        blocksInUse = false;
        focusedBlock = 0;
        patternName = {};
        patternUuid = {};
    }
    else
    {
        blocksInUse = true;
        blocks.resize (juce::jmin (blocks.size(), snapshot.blocks.size()));

        while (blocks.size() < snapshot.blocks.size())
            blocks.push_back (std::make_unique<PatternBlock>());

        std::vector<juce::int64> installedIds;

        for (size_t d = 0; d < snapshot.blocks.size(); ++d)
        {
            auto& block = *blocks[d];
            static_cast<PatternBlockState&> (block) = snapshot.blocks[d];

            // Ids stay unique: one that is missing, out of range or given to an
            // earlier block already is replaced by a fresh one.
            block.blockId = resolveIncomingBlockId (snapshot.blocks[d].blockId, [&installedIds] (juce::int64 id)
            {
                return std::find (installedIds.begin(), installedIds.end(), id) != installedIds.end();
            });
            installedIds.push_back (block.blockId);

            block.runtimeState.reset();

            if (block.stepFxBankSequenceLayersInitialised)
                block.loadSequenceLayer (block.stepFx.cueBank);
            else
                block.initialiseSequenceLayers();

            block.stepFx.internalMidiSourceBlock = block.internalMidiSourceBlock;
            block.stepFx.internalMidiClockMultiplier = snapClockMultiplier (block.internalMidiClockMultiplier);

            if (block.internalMidiSourceBlock >= 0)
                block.stepFx.midiInChannel = 1000;

            prepareBlockForPlayback (block);
        }

        focusedBlock = juce::jlimit (0, (int) snapshot.blocks.size() - 1, snapshot.focusedBlock);
        patternName = snapshot.blocks[(size_t) focusedBlock].patchName;
        patternUuid = snapshot.blocks[(size_t) focusedBlock].patchUuid;
    }

    rewireEngines();

    presetName = snapshot.name;
    presetUuid = snapshot.uuid;
    globalMatrixRows = snapshot.globalMatrixRows;

    for (auto& level : cellLevels)        level.store (0.0f);
    for (auto& count : cellHitCounts)     count.store (0);
    for (auto& row : matrixValues)
        for (auto& value : row)           value.store (0.0f);

    regionMap = snapshot.regionMap;
    midiPools = snapshot.midiPools;
    madrigals.assign (snapshot.madrigals.begin(),
                      snapshot.madrigals.begin() + (long) juce::jmin (snapshot.madrigals.size(), (size_t) maxMadrigals));

    for (size_t m = 0; m < madrigals.size(); ++m)
        if (madrigals[m].name.isEmpty())
            madrigals[m].name = "Madrigal " + juce::String ((int) m + 1);

    resetRegionCounters();
    rebuildRoutingAndRewire();
    setTempo (wholeTempo (snapshot.tempo));

    if (blocksInUse)
    {
        for (int i = 0; i < (int) blocks.size(); ++i)
        {
            if (router != nullptr)
            {
                router->applySequenceSettingsToEngines (i);
                router->rebuildBlockPattern (i, false, BlockRouter::defaultRequest(), nullptr, false);
            }
        }
    }

    notifyStateReplaced();
}

//==============================================================================
void VeltoAudioProcessor::releaseAllNotes()
{
    const juce::ScopedLock sl (lock);

    // Engines owe the host note-offs for what they sent; those go out with the next block.
    for (auto& block : blocks)
        if (block != nullptr)
            retireBlockEngines (*block);

    resetNoteState();
}

void VeltoAudioProcessor::prepareBlockForPlayback (PatternBlock& block)
{
    // The same preparation prepareToPlay gives every block, so that a block
    // installed between two prepareToPlay calls plays at once.
    if (sampleRate > 0.0)
        block.prepareEngines (sampleRate);

    block.forEachEngine ([this] (PlaybackEngine& engine) { engine.setHostDriven (isPlugin); });
}
