#include "Processor/VeltoAudioProcessor.h"

#include "State/PresetTree.h"
#include "State/StateStreams.h"

/*  The host state and preset snapshots: what leaves the processor is the "Preset" tree
    written from the blocks' records as a capture sees them (a preset file's from a captured
    PresetSnapshot); what enters it is read into a
    snapshot (or, for a single pattern, into temporary records) and applied only
    once it has been read completely, so a refused state changes nothing. */

//==============================================================================
void VeltoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto snapshot = makePresetSnapshot();

    // The tree is written straight from the blocks' records, under the state lock, in one
    // pass: the records are not copied. The audio thread never takes this lock in real time.
    const StateLock::ScopedLockType state (stateLock);

    if (presetUuid.isEmpty())
        presetUuid = juce::Uuid().toString();

    captureSnapshotWithoutBlocks (*snapshot);

    std::vector<SequenceLayers> layers (snapshot->focusedBlock >= 0 ? blocks.size() : 0);
    std::vector<PresetBlockView> views;
    views.reserve (layers.size());

    for (size_t i = 0; i < layers.size(); ++i)
        views.push_back (captureBlockView (i, (int) i == snapshot->focusedBlock, layers[i]));

    writeHostState (*snapshot, views, destData);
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
    // Each apply takes the locks it needs. A current preset is read without a tree of the
    // whole state.
    auto snapshot = makePresetSnapshot();

    if (readCurrentPresetState (data, sizeInBytes, *snapshot))
    {
        applyPresetSnapshot (std::move (*snapshot));
        return;
    }

    auto tree = valueTreeFromBinary (data, sizeInBytes);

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
    auto list = blockListChanges.detachBlocks (1);
    const auto released = (int) list.size();
    juce::MidiBuffer noteOffs;
    blockListChanges.releaseDetachedBlocks (list, noteOffs);

    auto& block = *list.front();
    static_cast<PatternBlockState&> (block) = std::move (incoming);
    prepareBlockForPlayback (block);

    for (int i = 0; i < (int) list.size(); ++i)
    {
        list[(size_t) i]->placeInList (i);
        wireBlockEngines (*list[(size_t) i]);
    }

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

    blockListChanges.reattachBlocks (list, noteOffs, released);

    if (build != nullptr)
        patternBuilds->notifyPatternCompiled (0, build->pattern);

    requests.notifyStateReplaced();
}

//==============================================================================
void VeltoAudioProcessor::capturePresetSnapshot (PresetSnapshot& snapshot)
{
    assertNotOnAudioThread();

    // The state lock alone: what is copied here is written only under it, and the audio
    // thread only ever reads it, so the audio thread need not wait for the copy.
    const StateLock::ScopedLockType state (stateLock);

    captureSnapshotWithoutBlocks (snapshot);

    if (snapshot.focusedBlock < 0)
        return;

    snapshot.blocks.reserve (blocks.size());
    SequenceLayers layers;

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto view = captureBlockView (i, (int) i == snapshot.focusedBlock, layers);
        snapshot.blocks.push_back (*view.records);
        auto& copy = snapshot.blocks.back();
        copy.internalMidiSourceBlock = view.internalMidiSourceBlock;
        copy.internalMidiClockMultiplier = view.internalMidiClockMultiplier;
        copy.sequenceLayers = layers;
        copy.stepFxBankSequenceLayersInitialised = view.sequenceLayersInitialised;
        copy.patchName = *view.patchName;
        copy.patchUuid = *view.patchUuid;
    }
}

void VeltoAudioProcessor::captureSnapshotWithoutBlocks (PresetSnapshot& snapshot)
{
    assertStateLockHeld();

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
}

PresetBlockView VeltoAudioProcessor::captureBlockView (size_t index, bool focused, SequenceLayers& layers) const
{
    const PatternBlockState& records = *blocks[index];
    auto view = viewOfBlock (records);

    if (records.stepFx.midiInChannel == MidiChannelCode::internalBlock)
    {
        view.internalMidiSourceBlock = records.stepFx.internalMidiSourceBlock;
        view.internalMidiClockMultiplier = view.internalMidiSourceBlock < 0
            ? 1
            : snapClockMultiplier (records.stepFx.internalMidiClockMultiplier);
    }
    else
    {
        view.internalMidiSourceBlock = -1;
        view.internalMidiClockMultiplier = 1;
    }

    // The main settings show the layer of the cued bank; an apply loads that layer back
    // into them, so the layer is saved with what they show. Layers never set up are all
    // the main settings.
    if (records.stepFxBankSequenceLayersInitialised)
    {
        layers = records.sequenceLayers;
        layers[(size_t) juce::jlimit (0, 3, records.stepFx.cueBank)].assignKeepingPermanentFields (records.seqSettings);
    }
    else
    {
        layers.fill (records.seqSettings);
    }

    view.sequenceLayers = layers.data();
    view.sequenceLayersInitialised = true;

    if (focused)
    {
        if (patternName.isNotEmpty())
            view.patchName = &patternName;

        if (patternUuid.isNotEmpty())
            view.patchUuid = &patternUuid;
    }

    return view;
}

void VeltoAudioProcessor::applyPresetSnapshot (const PresetSnapshot& snapshot)
{
    blockListChanges.applyPresetSnapshot (snapshot, std::vector<PatternBlockState> (snapshot.blocks.begin(), snapshot.blocks.end()));
}

void VeltoAudioProcessor::applyPresetSnapshot (PresetSnapshot&& snapshot)
{
    auto records = std::move (snapshot.blocks);
    snapshot.blocks.clear();
    blockListChanges.applyPresetSnapshot (snapshot, std::move (records));
}

void VeltoAudioProcessor::prepareBlockForPlayback (PatternBlock& block)
{
    // The same preparation prepareToPlay gives every block, so that a block
    // installed between two prepareToPlay calls plays at once.
    if (sampleRate > 0.0)
        block.prepareEngines (sampleRate);

    block.forEachEngine ([this] (PlaybackEngine& engine) { engine.setHostDriven (isPlugin); });
}
