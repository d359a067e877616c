#include "Processor/VeltoAudioProcessor.h"

#include "Engine/MatrixTargets.h"

#include <cmath>

namespace
{
    IntervalInputRow makeIntervalRow (int semitones)
    {
        IntervalInputRow row;
        row.active = true;
        row.semitones = semitones;
        row.portamento = 0;
        row.velocity = 100;
        row.gateTenths = 10;
        row.durationValue = 3;
        row.stackBankA = -1;
        row.ratchetCount = 1;
        row.ratchetTiming = 1;
        return row;
    }

    /** What a new block and a reset block hold: one interval above the fundamental, fresh
        banks, settings and matrix rows. */
    void giveFreshContent (PatternBlock& block)
    {
        auto& input = block.intervalInput;
        input.fundamental = makeIntervalRow (0);
        input.rows = { makeIntervalRow (1) };

        auto& stepFx = block.stepFx;
        stepFx.liveBank = 0;
        stepFx.cueBank = 0;
        stepFx.midiInChannel = 0;
        stepFx.midiOutChannel = 1;
        stepFx.internalMidiSourceBlock = -1;
        stepFx.internalMidiClockMultiplier = 1;
        stepFx.midiInputHandling = MidiInputHandling::primaryEngine;
        stepFx.primeBank = -1;

        for (auto& bank : stepFx.banks)
            bank = StepFxBank();

        stepFx.patternMatrix = makeDefaultPatternMatrixRows();

        block.seqSettings = SequenceSettings();
        block.runtimeState = PatternRuntimeState();

        block.initialiseSequenceLayers();
        block.normaliseFreshContent();

        block.applyClockSyncMode();
        block.applyClockMultipliers();
    }
}

//==============================================================================
int VeltoAudioProcessor::addBlock (int noteMin, int noteMax)
{
    const StateLock::ScopedLockType state (stateLock);

    // The block is made, prepared, given its content and wired before the audio lock is taken,
    // which is held only to list it.
    auto block = makeBlock();
    block->noteMin = noteMin;
    block->noteMax = noteMax;

    if (sampleRate > 0.0)
        block->prepareEngines (sampleRate);

    block->forEachEngine ([this] (PlaybackEngine& engine) { engine.setHostDriven (isPlugin); });
    giveFreshContent (*block);

    // It plays at the tempo the others play at.
    const auto bpm = juce::jlimit (1, 999, (int) getTempo());
    block->forEachEngine ([bpm] (PlaybackEngine& engine) { engine.setTempo (bpm); });

    const auto index = (int) blocks.size();
    block->patchName = "New Pattern " + juce::String (index + 1);
    block->blockName = block->patchName;
    block->laneIndex = index;
    block->active = true;

    listBlock (std::move (block));
    blocksInUse = true;

    publishBlockAudioTable();
    return index;
}

void VeltoAudioProcessor::addDefaultBlock()
{
    const StateLock::ScopedLockType state (stateLock);

    auto block = makeBlock();
    block->noteMin = 21;
    block->noteMax = 108;

    // Once the host has prepared the processor, a block added later plays the
    // same way as the others: at the host's rate and, in the plug-in, on the
    // host's timeline.
    if (preparedForPlayback)
    {
        block->prepareEngines (sampleRate);
        block->forEachEngine ([this] (PlaybackEngine& engine) { engine.setHostDriven (isPlugin); });
    }

    giveFreshContent (*block);
    listBlock (std::move (block));
    publishBlockAudioTable();
}

void VeltoAudioProcessor::listBlock (std::unique_ptr<PatternBlock> block)
{
    // A list without room for it grows before the lock too: the lock moves its pointers to the
    // bigger buffer, and the old buffer is freed after it.
    std::vector<std::unique_ptr<PatternBlock>> bigger;

    if (blocks.size() == blocks.capacity())
        bigger.reserve (juce::jmax ((size_t) 16, blocks.capacity() * 2));

    const ScopedBlockLocks locks (*this);

    if (bigger.capacity() > 0)
    {
        std::move (blocks.begin(), blocks.end(), std::back_inserter (bigger));
        std::swap (blocks, bigger);
    }

    block->placeInList ((int) blocks.size());
    blocks.push_back (std::move (block));
}

void VeltoAudioProcessor::resetBlockContent (int index)
{
    {
        const ScopedBlockLocks locks (*this);

        auto* block = getBlock (index);

        if (block == nullptr)
            return;

        giveFreshContent (*block);
    }

    publishBlockAudioTable();
}

void VeltoAudioProcessor::removeBlock (int index)
{
    const StateLock::ScopedLockType state (stateLock);

    if (! isValidBlockIndex (index))
        return;

    // Notes the engines passed on name their blocks by place: they reach them while the
    // places are still theirs.
    requests.deliverPassedOnNotes();

    // What the removal keeps of the block (its links, its place among the parked blocks) is
    // noted down before the audio lock is taken. So are the routes, which the global rows give
    // by the ids of the blocks that stay, and room for the audio thread's new table: the lock
    // is held for the moves, not for building.
    auto& removed = *blocks[(size_t) index];
    const auto removedId = removed.blockId;
    blockListChanges.recordRemovedBlockLinks (removed, index);
    auto& parked = blockListChanges.removedBlocks[removedId];

    std::vector<juce::int64> idsAfter;
    idsAfter.reserve (blocks.size());

    for (int i = 0; i < (int) blocks.size(); ++i)
        if (i != index)
            idsAfter.push_back (blocks[(size_t) i] != nullptr ? blocks[(size_t) i]->blockId : 0);

    auto rowsAfter = std::make_unique<std::array<MatrixRow, 64>> (globalMatrixRows);
    remapMatrixRowEndpoints (*rowsAfter, idsAfter, true);
    auto routes = std::make_shared<MatrixMidiRouteTable>();
    buildMatrixMidiRouteTable (*routes, *rowsAfter, idsAfter);
    auto room = tables.makeRoomForBlockAudioTable (idsAfter.size());

    {
        const AudioLockHold sl (lock);

        // The block is no longer rendered once it leaves the list, so its engines
        // stop now and hand the note-offs they still owe the host to the next block.
        retireBlockEngines (removed);
        removed.forgetVoidNotes (hostKeyNotes);

        // A stop reported on the audio thread before the removal no longer names a listed block.
        removed.pendingStops.store (0);

        // The pools and madrigals know blocks by their place in the list: the pools end what they
        // send, and the madrigals' waiting notes follow their members to their new places. The
        // notes the engines passed on were delivered before the lock; any that came since go.
        pools.releaseAllPools();
        requests.discardQueuedNotes();
        pools.madrigalPendingNotes.remapTargets ([index] (int target) { return target == index ? -1 : (target > index ? target - 1 : target); });

        removed.placeInList (-1);
        parked = std::move (blocks[(size_t) index]);
        blocks.erase (blocks.begin() + index);

        if (router != nullptr)
            router->blockRemoved (index);

        blockListChanges.relinkBlocksAfterRemoval (index);

        blocksInUse = ! blocks.empty();

        // The global rows name their blocks by place as well: a row that listened to the removed
        // block now listens to none (as it does when the state is read again), and the rows of
        // the blocks after it follow them up the list.
        modulation.remapGlobalRows (idsAfter);
        numberBlocks();

        // The routes name blocks by their place in the list, which has just moved; so does the
        // audio thread's table, within this hold of the lock.
        tables.routeTable.publish (std::move (routes));
        tables.fillAndPublishBlockAudioTable (room);

        blockListChanges.moveFocusAfterRemoval (index);
    }

    tables.blockAudioTable.collectRetired();
    tables.collectRetiredTables();
    aheadInputsChanged();
}

void VeltoAudioProcessor::stopBlock (int index)
{
    bool wasTriggered = false;

    {
        const ScopedBlockLocks locks (*this);

        if (router != nullptr)
            wasTriggered = router->stepResetBlock (index);
    }

    if (wasTriggered && router != nullptr && router->onBankLatchChanged)
        router->onBankLatchChanged (index);
}

void VeltoAudioProcessor::stopBlockNotes (int index)
{
    // Stopping moves the engines' playing positions, which the block scheduler
    // moves too.
    const ScopedBlockLocks locks (*this);

    if (router != nullptr)
        router->clearBlockNotes (index);

    if (auto* block = getBlock (index))
        block->forgetVoidNotes (hostKeyNotes);
}

void VeltoAudioProcessor::setBlockPatchIdentity (int index, const juce::String& name, const juce::String& uuid)
{
    const StateLock::ScopedLockType state (stateLock);
    auto* block = getBlock (index);

    if (block == nullptr)
        return;

    block->patchName = name;
    block->patchUuid = uuid;

    if (block->blockName.isEmpty() || index == focusedBlock)
        block->blockName = name;

    if (index == focusedBlock)
    {
        patternName = name;
        patternUuid = uuid;
    }
}

void VeltoAudioProcessor::setBlockNoteRange (int index, int noteMin, int noteMax)
{
    const ScopedBlockLocks locks (*this);

    if (auto* block = getBlock (index))
    {
        block->noteMin = noteMin;
        block->noteMax = noteMax;
    }
}

void VeltoAudioProcessor::setBlockUserComment (int index, const juce::String& text)
{
    const StateLock::ScopedLockType state (stateLock);

    if (auto* block = getBlock (index))
        block->userComment = text;
}

juce::String VeltoAudioProcessor::getBlockUserComment (int index) const
{
    const StateLock::ScopedLockType state (stateLock);

    if (auto* block = getBlock (index))
        return block->userComment;

    return {};
}

void VeltoAudioProcessor::setBankActive (int block, int bank, bool active)
{
    const ScopedBlockLocks locks (*this);

    if (router != nullptr)
        router->setBankActive (block, bank, active);

    publishBlockAudioTable();
}

void VeltoAudioProcessor::setTempo (double bpm)
{
    bpm = std::isfinite (bpm) ? juce::jlimit (1.0, 999.0, bpm) : 120.0;
    tempo.store (bpm, std::memory_order_relaxed);

    // The engines retime what they play: only for a moment under the audio thread's lock.
    const AudioLockHold sl (lock);

    if (router != nullptr)
        router->setTempo ((int) bpm);
}

void VeltoAudioProcessor::setFocusedBlock (int index)
{
    const StateLock::ScopedLockType state (stateLock);
    focusedBlock = index;
}

juce::String VeltoAudioProcessor::getPresetName() const
{
    const StateLock::ScopedLockType state (stateLock);
    return presetName;
}

void VeltoAudioProcessor::setPresetName (const juce::String& name)
{
    const StateLock::ScopedLockType state (stateLock);
    presetName = name;
}

juce::String VeltoAudioProcessor::getPresetUuid() const
{
    const StateLock::ScopedLockType state (stateLock);
    return presetUuid;
}

void VeltoAudioProcessor::setPresetUuid (const juce::String& uuid)
{
    const StateLock::ScopedLockType state (stateLock);
    presetUuid = uuid;
}

juce::String VeltoAudioProcessor::getPatternName() const
{
    const StateLock::ScopedLockType state (stateLock);
    return patternName;
}

void VeltoAudioProcessor::setPatternName (const juce::String& name)
{
    const StateLock::ScopedLockType state (stateLock);
    patternName = name;
}

juce::String VeltoAudioProcessor::getPatternUuid() const
{
    const StateLock::ScopedLockType state (stateLock);
    return patternUuid;
}

void VeltoAudioProcessor::setPatternUuid (const juce::String& uuid)
{
    const StateLock::ScopedLockType state (stateLock);
    patternUuid = uuid;
}

bool VeltoAudioProcessor::areBlocksInUse() const
{
    const StateLock::ScopedLockType state (stateLock);
    return blocksInUse;
}

void VeltoAudioProcessor::setTranspose (int semitones)
{
    const AudioLockHold sl (lock);
    transpose = semitones;
}

void VeltoAudioProcessor::updateHeldNoteVelocity (int note, int velocity)
{
    if (router != nullptr)
        router->updateHeldNoteVelocity (note, velocity);
}

void VeltoAudioProcessor::applySequenceSettingsToEngines (int index)
{
    publishBlockAudioTable();

    if (patternBuilds != nullptr)
        patternBuilds->applySequenceSettingsToEngines (index);
}

bool VeltoAudioProcessor::recompileBlockPattern (int index, bool keepPosition, const PatternBuildRequest& request,
                                                 CompiledPattern* out, bool retrigger)
{
    // The edit that asks for the build may have changed what the audio thread reads.
    publishBlockAudioTable();

    return patternBuilds != nullptr && patternBuilds->rebuildBlockPattern (index, keepPosition, request, out, retrigger);
}

bool VeltoAudioProcessor::recompileWithDefaultRequest (int index, bool keepPosition)
{
    return recompileBlockPattern (index, keepPosition, PatternBuildService::defaultRequest(), nullptr, false);
}

void VeltoAudioProcessor::resetRegionCounters()
{
    // Note routing advances the counters under the state lock, on whichever thread serves it.
    const StateLock::ScopedLockType state (stateLock);

    if (router != nullptr)
        router->resetRoundRobinCounters();
}

void VeltoAudioProcessor::retireBlockEngines (PatternBlock& block)
{
    const AudioLockHold sl (lock);
    retireEngines (block, renderer.retiredEngineMidi, retiringSilence);
}

void VeltoAudioProcessor::retireEngines (PatternBlock& block, juce::MidiBuffer& noteOffs)
{
    juce::AudioBuffer<float> silence (1, 1);
    retireEngines (block, noteOffs, silence);
}

void VeltoAudioProcessor::retireEngines (PatternBlock& block, juce::MidiBuffer& noteOffs, juce::AudioBuffer<float>& silence)
{
    block.forEachEngine ([] (PlaybackEngine& engine) { engine.resetPlayback(); });

    if (! isPlugin)
        return;

    block.forEachEngine ([&] (PlaybackEngine& engine) {
        engine.setPlayHead (nullptr);

        // The first pass may only see the transport stop; the second drains what is queued.
        for (int pass = 0; pass < 2; ++pass)
            engine.processBlockEvents (silence, 1, &noteOffs);
    });
}
