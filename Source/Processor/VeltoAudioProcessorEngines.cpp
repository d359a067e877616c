#include "Processor/VeltoAudioProcessor.h"

#include "Engine/MatrixTargets.h"

namespace
{
    constexpr int globalMatrixInput = MidiChannelCode::globalMatrix;
    constexpr int matrixBlockCount = 64;

    /** Stops a block that the matrix fed: its engines stop where they stand, its bank slots free. */
    void stopFedBlock (PatternBlock& block)
    {
        block.forEachEngine ([] (PlaybackEngine& engine) { engine.resetKeepingPosition(); });
        block.resetBankSlots();
    }
}

ScopedBlockLocks::ScopedBlockLocks (ProcessorCore& core, const char* file, int line)
    : state (core.stateLock), audio (core.lock, file, line)
{
}

//==============================================================================
void VeltoAudioProcessor::installRouterCallbacks()
{
    stopsInProgress.reserve (64);
    router->setBlockExclusion ([this] (int block) { return findMadrigalOfBlock (block) >= 0; });

    router->onInputNote = [this] (bool isOn, int note, int channel) { requests.notifyInputNote (isOn, note, channel); };
    router->onBlockNoteReceived = [this] (int block, int note) { requests.notifyBlockNoteReceived (block, note); };
    router->onBankLatchChanged = [this] (int block) { requests.notifyBankLatchChanged (block); };

    router->onBlockTriggered = [this] (int block) { requests.notifyBlockTriggered (block); };

    router->onVoidPatternNote = [this] (int block, bool isOn, int note, int velocity) {
        handleVoidPatternNote (block, isOn, note, velocity);
    };

    // A pattern that a host note-on starts through a Void pattern, a pool or a madrigal is the
    // key's to end at its release, on the audio thread (every such delivery holds the lock).
    router->onFedEngineTriggered = [this] (const PlaybackEngine& engine) {
        if (isPlugin)
            hostKeyNotes.startsEngine (engine);
    };

    patternBuilds->onPatternCompiled = [this] (int block, const CompiledPattern& pattern) {
        requests.notifyPatternCompiled (block, pattern, false);
    };
    patternBuilds->onPreparedPatternCompiled = [this] (int block, const CompiledPattern& pattern) {
        requests.notifyPatternCompiled (block, pattern, true);
    };

    // The window's answers to what the router reports while it holds the lock come after it.
    router->onEngineLockReleased = [this] { if (isCallerOnMessageThread()) requests.makeHeldHookCalls(); };

    installPatternBuildCallbacks();
}

void VeltoAudioProcessor::installPatternBuildCallbacks()
{
    if (router == nullptr)
        return;

    // The build services let the matrix rows change the data: the global rows, then the
    // block's own rows, with the current values of the rows that step.
    PatternBuildCallbacks callbacks;
    callbacks.choosePatternBank = [this] (int lane, int blockIndex) {
        modulation.beginPatternBuild();
        modulation.forgetRefreshedInputs (blockIndex);
        return evaluatePatternBankChoice (blockIndex, lane);
    };
    callbacks.modulateIntervalEntries = [this] (std::vector<IntervalEntry>& entries, int blockIndex, int note,
                                                int requestedLane, int lane) {
        modulateIntervalEntries (entries, blockIndex, note, requestedLane, lane);
    };
    callbacks.modulateSequenceSettings = [this] (SequenceSettings& settings, PatternRuntimeState& runtime, int blockIndex,
                                                 int cycleLength, int note, int requestedLane, int lane) {
        modulateSequenceSettings (settings, runtime, blockIndex, cycleLength, note, requestedLane, lane);
    };
    callbacks.modulateIntervalKeys = [this] (std::vector<IntervalEntry>& entries, const SequenceSettings& settings,
                                             int blockIndex, int note, int requestedLane, int lane) {
        modulateIntervalKeys (entries, settings, blockIndex, note, requestedLane, lane);
    };
    callbacks.getPatternScalarSnapshot = [this] (int blockIndex, int requestedLane, int lane) {
        return getPatternScalarSnapshot (blockIndex, requestedLane, lane);
    };
    callbacks.getPatternEventCadenceSnapshot = [this] (int blockIndex, int requestedLane, int lane) {
        // The build's last call into the modulation.
        modulation.endPatternBuild();
        return getPatternEventCadenceSnapshot (blockIndex, requestedLane, lane);
    };
    patternBuilds->setBuildCallbacks (std::move (callbacks));

    router->setZoneBlockChooser ([this] (int note, int candidateCount) { return zoneBlockChoice (note, candidateCount); });

    router->requestModulationPass = [this] (juce::uint64 blockId) { requestModulationPass (blockId); };

    // A burst of value changes rebuilds only the blocks whose modulation read something that changed.
    patternBuilds->shouldRefreshBlock = [this] (int blockIndex, const PatternBuildRequest& request) {
        return modulation.refreshChangesBlock (blockIndex, request);
    };
    patternBuilds->onBlockRefreshed = [this] (int blockIndex, const PatternBuildRequest& request) {
        modulation.rememberRefreshedInputs (blockIndex, request);
    };
}

int VeltoAudioProcessor::zoneBlockChoice (int, int)
{
    // The matrix rows gathered for a zone's choice leave nothing to evaluate,
    // so an "Ignore" zone plays its first candidate.
    return 0;
}

//==============================================================================
void VeltoAudioProcessor::numberBlocks()
{
    const ScopedBlockLocks locks (*this);

    for (int i = 0; i < (int) blocks.size(); ++i)
        if (auto* block = blocks[(size_t) i].get())
            block->placeInList (i);
}

std::unique_ptr<PatternBlock> VeltoAudioProcessor::makeBlock()
{
    auto block = std::make_unique<PatternBlock>();
    wireBlockEngines (*block);
    return block;
}

void VeltoAudioProcessor::wireBlockEngines (PatternBlock& block)
{
    if (auto* engine = block.primaryEngine.get())
        wireEngine (block, *engine, -1);

    for (int bank = 0; bank < 4; ++bank)
        if (auto* engine = block.bankEngines[(size_t) bank].get())
            wireEngine (block, *engine, bank);
}

void VeltoAudioProcessor::wireEngine (PatternBlock& blockToWire, PlaybackEngine& engineToWire, int bank)
{
    // The callbacks read the block's place in the list when they run (the engine's `ownerPlace`
    // and the block's `listIndex`, numbered under the lock whenever the list changes): an engine
    // is wired once, outside the lock, however often its block moves. Where a block is out of the
    // list, its place is -1 and its engines' notes and stops reach no other block. The callbacks
    // of every note capture the processor and the engine alone, which std::function keeps in
    // place: a note reads no line beyond the engine's.
    auto* block = &blockToWire;
    auto* engine = &engineToWire;
    engine->ownerPlace = { block->listIndex, bank };

    engine->setMatrixLaneOffset (0);
    engine->setTransposeOffset (&transpose);
    engine->setLastNoteOnSources (&renderer.servedNotePosition, &renderer.servedNoteSample);
    engine->setSampler (juce::JUCEApplicationBase::isStandaloneApp() ? &sampler : nullptr);

    engine->onMatrixNote = [this, engine] (bool isOn, int note, int velocity) {
        const auto blockIndex = engine->ownerPlace.block;
        noteCellActivity (blockIndex, isOn, note);
        routeEngineNoteThroughMatrix (blockIndex, isOn, note, velocity, engine->getRootNote());
    };

    engine->onMatrixController = [this, engine] (int lane, int value) {
        const auto blockIndex = engine->ownerPlace.block;

        if (! juce::isPositiveAndBelow (blockIndex, matrixBlockCount))
            return;

        matrixValues[blockIndex][juce::jlimit (0, 11, lane)].exchange ((float) juce::jlimit (0, 127, value) / 127.0f);
        notifyValuesChanged();
    };

    engine->onNote = [this, engine] (bool isOn, int note, int velocity) {
        if (const auto place = engine->ownerPlace; place.block >= 0)
        {
            noteCellActivity (place.block, isOn, note);
            handleEngineNote (place.block, place.bank, isOn, note, velocity, engine->getReportedNoteSample());
        }
    };

    engine->onStepNote = [this, engine] (bool isOn, int voice, int note, int velocity) {
        if (const auto place = engine->ownerPlace; place.block >= 0)
        {
            noteCellActivity (place.block, isOn, note);
            handleEngineLaneNote (place.block, place.bank, voice, isOn, note, velocity, engine->getReportedNoteSample());
        }
    };

    if (bank >= 0)
    {
        engine->onStopped = [this, block, bank] {
            if (isRenderingOnThisThread())
            {
                block->pendingStops.fetch_or (1 << (bank + 1));
                postRequest (RequestEngineStops);
                return;
            }

            const auto blockIndex = block->listIndex;

            if (blockIndex < 0)
                return;

            if (router != nullptr)
                router->releaseSource (blockIndex, bank);

            handlePoolMemberStopped (blockIndex);
        };
    }
    else
    {
        engine->onStopped = [this, block] {
            if (isRenderingOnThisThread())
            {
                block->pendingStops.fetch_or (1);
                postRequest (RequestEngineStops);
                return;
            }

            if (block->listIndex >= 0)
                stopMatrixFedBlocks (block->listIndex);
        };
    }

    if (router != nullptr)
        router->wireEngineCallbacks (*block, *engine, bank);
}

void VeltoAudioProcessor::publishBlockRecords()
{
    publishBlockAudioTable();
}

void VeltoAudioProcessor::rebuildRoutingAndPublish()
{
    rebuildMidiRouteTable();
    publishBlockRecords();
}

//==============================================================================
void VeltoAudioProcessor::provideBankEngines()
{
    const StateLock::ScopedLockType state (stateLock);

    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        auto* block = blocks[(size_t) i].get();

        // A stand-in has no engines at all, and a block keeps the bank engines it got.
        if (block == nullptr || block->primaryEngine == nullptr || block->hasBankEngines() || ! block->usesBankEngines())
            continue;

        auto engines = block->makeBankEngines();

        for (int bank = 0; bank < 4; ++bank)
            if (auto* engine = engines[(size_t) bank].get())
                wireEngine (*block, *engine, bank);

        {
            const AudioLockHold sl (lock);
            block->swapBankEngines (engines);
        }
    }
}

//==============================================================================
[[gnu::hot]] void VeltoAudioProcessor::noteCellActivity (int block, bool isOn, int note)
{
    if (! juce::isPositiveAndBelow (block, matrixBlockCount))
        return;

    if (isOn)
    {
        // A level is read on its own, so a plain store does (no locked exchange per note).
        cellLevels[block].store ((float) juce::jlimit (0, 127, note) / 127.0f, std::memory_order_relaxed);
        cellHitCounts[block].fetch_add (1);
    }

    notifyValuesChanged();
}

void VeltoAudioProcessor::routeEngineNoteThroughMatrix (int block, bool isOn, int note, int velocity, int key)
{
    if (! isOn || ! juce::isPositiveAndBelow (block, matrixBlockCount))
        return;

    // Engines play on the audio thread, which holds the lock already, and in the standalone
    // program on the message thread: the lock keeps the re-entry flag to one thread at a time.
    const AudioLockHold sl (lock, ! isRenderingOnThisThread());

    // A routed retrigger that plays a note at once on this thread does not route it again.
    if (routingMatrixNote)
        return;

    const juce::ScopedValueSetter<bool> routing (routingMatrixNote, true);
    const auto* table = getRouteTable();

    if (table == nullptr)
        return;

    const auto played = juce::jlimit (0, 127, note);
    const auto routes = table->getRoutes (block, key >= 0 ? juce::jlimit (0, 127, key) : played);

    if (routes.empty())
        return;

    // Several routes to one target map the note one after the other.
    const auto count = juce::jmin ((int) blocks.size(), matrixBlockCount);
    std::array<int, matrixBlockCount> targetNotes;
    targetNotes.fill (-1);

    for (const auto& entry : routes)
    {
        const auto t = entry.targetBlock;

        if (juce::isPositiveAndBelow (t, count))
            targetNotes[(size_t) t] = mapKeyPositionToRange (targetNotes[(size_t) t] >= 0 ? targetNotes[(size_t) t] : played,
                                                             entry);
    }

    const auto v = juce::jlimit (1, 127, velocity);
    const auto* blockTable = isRenderingOnThisThread() ? tables.blockAudioTable.get() : nullptr;

    for (int t = 0; t < count; ++t)
    {
        const auto targetNote = targetNotes[(size_t) t];
        auto* target = blocks[(size_t) t].get();

        if (targetNote < 0 || target == nullptr)
            continue;

        // The rendering thread reads the table, the message thread the records.
        const auto* entry = blockTable != nullptr ? blockTable->getBlock (t) : nullptr;

        if (blockTable != nullptr ? (entry == nullptr || ! entry->listensToGlobalMatrix) : ! listensToGlobalMatrix (*target))
            continue;

        if (entry != nullptr ? entry->inBankMode : target->isInBankMode())
        {
            // Bank slots are the note router's, on the message thread.
            RoutedNoteEvent routed;
            routed.targetBlock = t;
            routed.note = juce::jmin (targetNote, 127);
            routed.velocity = v;
            requests.queueRoutedNote (routed);
            continue;
        }

        // The live note is a record of the message thread, which the rendering thread only hands it.
        if (blockTable != nullptr)
        {
            target->pendingMatrixNote.store (targetNote);
            postRequest (RequestRoutedNotes);
        }
        else
        {
            target->runtimeState.currentNote = targetNote;
            target->runtimeState.referenceNote = targetNote;
        }

        if (target->primaryEngine != nullptr)
            target->primaryEngine->retrigger (targetNote, v);
    }
}

bool VeltoAudioProcessor::listensToGlobalMatrix (const PatternBlock& block) const
{
    const auto& stepFx = block.stepFx;

    if (! block.isInBankMode())
        return stepFx.getBankMidiInChannel (juce::jlimit (0, 3, stepFx.liveBank)) == globalMatrixInput;

    for (int bank = 0; bank < 4; ++bank)
        if (stepFx.banks[(size_t) bank].patternBankActive && stepFx.getBankMidiInChannel (bank) == globalMatrixInput)
            return true;

    return false;
}

void VeltoAudioProcessor::stopMatrixFedBlocks (int block)
{
    auto* source = getBlock (block);

    if (source == nullptr)
        return;

    // Blocks that route to each other stop each other; each stop runs once per chain.
    const auto sourceId = source->blockId;

    if (std::find (stopsInProgress.begin(), stopsInProgress.end(), sourceId) != stopsInProgress.end())
        return;

    stopsInProgress.push_back (sourceId);

    if (router != nullptr)
        router->releaseSource (block, -1);

    handlePoolMemberStopped (block);

    if (block < matrixBlockCount)
    {
        if (const auto table = getRouteTable())
        {
            const auto targets = table->getTargetMask (block);

            for (int i = 0; i < juce::jmin ((int) blocks.size(), matrixBlockCount); ++i)
            {
                auto* target = blocks[(size_t) i].get();

                if (i == block || target == nullptr || (targets & (juce::uint64 { 1 } << i)) == 0
                    || ! listensToGlobalMatrix (*target))
                    continue;

                stopFedBlock (*target);
            }
        }
    }

    stopsInProgress.erase (std::find (stopsInProgress.begin(), stopsInProgress.end(), sourceId));
}

void VeltoAudioProcessor::stopBlocksCutOffFromTheirSources (juce::uint64 places)
{
    const auto* table = getRouteTable();

    if (places == 0 || table == nullptr)
        return;

    const auto count = juce::jmin ((int) blocks.size(), matrixBlockCount);
    const AudioLockHold sl (lock);

    const auto stillFed = [&] (int target) {
        for (int source = 0; source < count; ++source)
            if ((table->getTargetMask (source) & (juce::uint64 { 1 } << target)) != 0
                && blocks[(size_t) source] != nullptr && blocks[(size_t) source]->anyEnginePlays())
                return true;

        return false;
    };

    for (int i = 0; i < count; ++i)
    {
        auto* target = blocks[(size_t) i].get();

        if ((places & (juce::uint64 { 1 } << i)) != 0 && target != nullptr && listensToGlobalMatrix (*target)
            && target->anyEnginePlays() && ! stillFed (i))
            stopFedBlock (*target);
    }
}

void VeltoAudioProcessor::takePendingMatrixNotes()
{
    for (auto& block : blocks)
    {
        if (block == nullptr)
            continue;

        if (const auto note = block->pendingMatrixNote.exchange (-1); note >= 0)
        {
            block->runtimeState.currentNote = note;
            block->runtimeState.referenceNote = note;
        }
    }
}

void VeltoAudioProcessor::serveEngineStops()
{
    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        auto* block = blocks[(size_t) i].get();

        if (block == nullptr)
            continue;

        const auto stops = block->pendingStops.exchange (0);

        if ((stops & 1) != 0)
            stopMatrixFedBlocks (i);

        for (int bank = 0; bank < 4; ++bank)
        {
            if ((stops & (1 << (bank + 1))) != 0)
            {
                if (router != nullptr)
                    router->releaseSource (i, bank);

                handlePoolMemberStopped (i);
            }
        }
    }
}

//==============================================================================
void VeltoAudioProcessor::handleVoidPatternNote (int blockIndex, bool isOn, int note, int velocity)
{
    auto* block = getBlock (blockIndex);

    if (block == nullptr || ! block->isVoidPattern() || block->primaryEngine == nullptr)
        return;

    const auto incoming = juce::jlimit (0, 127, note);
    const auto& settings = block->seqSettings;

    // A note-on takes the global matrix's shaping; its note-off releases what the note-on played.
    VoidNoteModulation shaped;
    shaped.octaveShift = juce::jlimit (-2, 2, settings.voidOctaveShift);
    shaped.semitoneOffset = 0;

    if (isOn)
        shaped = computeVoidNoteModulation (blockIndex, incoming, velocity);

    auto played = juce::jmin (127, incoming + 12 * shaped.octaveShift + juce::jlimit (-7, 7, settings.voidSemitoneShift) + juce::jlimit (-24, 24, shaped.semitoneOffset));
    auto& queue = block->voidNoteQueues[(size_t) incoming];
    PatternBlock::VoidNote voidNote { juce::jmax (0, played), block->stepFx.midiOutChannel };
    const auto sender = HostKeyNotes::voidPatternSender (block->blockId);
    const auto toHost = [this] (int channel) { return isPlugin && channel >= 1 && channel <= 16; };
    auto sounds = true;
    int outVelocity = 0;

    if (isOn)
    {
        // What goes to the host on a channel is owed to the host key being routed, which ends it
        // at its release; the note keeps what was written down of it for its note-off.
        if (toHost (voidNote.channel))
            sounds = hostKeyNotes.startsNote (sender, voidNote.channel, voidNote.note, voidNote.hostRecord);

        queue.push_back (voidNote);
        block->voidNoteVelocities[(size_t) incoming] = juce::jlimit (1, 127, velocity);
        outVelocity = juce::jmax (1, shaped.velocity);
    }
    else if (! queue.empty())
    {
        // The note-off goes where its note-on went, though the MIDI Out may have changed since.
        voidNote = queue.front();
        queue.erase (queue.begin());
    }

    played = voidNote.note;
    const auto channel = voidNote.channel;

    noteCellActivity (blockIndex, isOn, played);

    PoolEvent event;
    event.member = blockIndex;
    event.sourceId = NoteSource::voidNoteId (blockIndex);
    event.noHold = true;
    event.isOn = isOn;
    event.note = played;
    event.velocity = outVelocity;
    routePoolEvent (event);

    if (channel != MidiChannelCode::globalMatrix)
        forwardVoidNoteToChains (blockIndex, isOn, played, outVelocity);

    if (isOn)
    {
        if (sounds)
            block->primaryEngine->sendExternalNoteOn (played, outVelocity, channel, false);
    }
    else
    {
        // A note whose note-off the audio thread sent at its key's release leaves the engine's
        // notes all the same: left there, it would take the place of the next note of its pitch,
        // whose note-off would then end nothing.
        const auto ending = toHost (channel) ? hostKeyNotes.endsRecord (voidNote.hostRecord) : HostKeyNotes::Ending::send;

        if (ending == HostKeyNotes::Ending::send)
            block->primaryEngine->sendExternalNoteOff (played);
        else if (ending == HostKeyNotes::Ending::endedAlready)
            block->primaryEngine->forgetExternalNote (played);
    }

    // A Void pattern plays no pattern that could stop: it lets go of its pools once it holds no note.
    if (! isOn && std::all_of (block->voidNoteQueues.begin(), block->voidNoteQueues.end(), [] (const auto& notes) { return notes.empty(); }))
        pools.releasePoolMember (blockIndex);

    requests.notifyVoidPatternNote (blockIndex);
}
