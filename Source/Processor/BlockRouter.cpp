#include "Processor/BlockRouter.h"

#include <optional>

namespace
{
    int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }
    int clampNote (int note) noexcept { return juce::jlimit (0, 127, note); }
    int clampVelocity (int velocity) noexcept { return juce::jlimit (1, 127, velocity); }

    /** Channel key of a held note: 0 for the editor's keyboards, else the MIDI channel 1..16. */
    int channelKey (int channel) noexcept { return channel <= 0 ? 0 : juce::jmin (channel, 16); }

    constexpr int globalMatrixInput = MidiChannelCode::globalMatrix;
    constexpr int blockInput = MidiChannelCode::internalBlock;
    constexpr int firstPoolInput = MidiChannelCode::firstPool;

    /** Whether an effective input channel takes a note from outside on `channel` (0 = the editor's keyboards). */
    bool inputAcceptsOutsideChannel (int input, int channel) noexcept
    {
        if (input == MidiChannelCode::noInput || input == globalMatrixInput || input == blockInput)
            return false;

        return input == MidiChannelCode::anyChannel || channel <= 0 || input == channel;
    }

    const StepFxBank& bankOf (const PatternBlockState& block, int bank)
    {
        // The router asks only for banks it counts 0..3 itself, has clamped on the way in or
        // found in its slot tables.
        jassert (bank >= 0 && bank <= 3);
        return block.stepFx.banks[(size_t) clampBank (bank)];
    }

    /** A bank that takes its own input rather than the pattern's. */
    bool bankHasOwnInput (const PatternBlock& block, int bank)
    {
        const auto& stepFx = block.stepFx;
        const auto& b = bankOf (block, bank);

        if (! b.separateMidiInput)
            return false;

        if (b.midiInOverrideChannel != stepFx.midiInChannel)
            return true;

        return b.midiInOverrideChannel == blockInput && stepFx.midiInChannel == blockInput
            && b.internalMidiSourceBlock != stepFx.internalMidiSourceBlock;
    }

    bool bankIsActive (const PatternBlockState& block, int bank)
    {
        return bankOf (block, bank).patternBankActive;
    }

    int effectiveInput (const PatternBlockState& block, int bank)
    {
        return block.stepFx.getBankMidiInChannel (bank);
    }

    bool isPoolSource (int source) noexcept
    {
        return source <= MidiChannelCode::poolSource (0)
            && source >= MidiChannelCode::poolSource (MidiChannelCode::poolCount - 1);
    }

    /** Whether the pattern's own input (not a bank's) is fed by a source. */
    bool patternInputFedBy (const PatternBlock& block, int source)
    {
        const auto& stepFx = block.stepFx;

        if (isPoolSource (source))
            return stepFx.midiInChannel == firstPoolInput + (MidiChannelCode::poolSource (0) - source);

        return stepFx.midiInChannel == blockInput && stepFx.internalMidiSourceBlock == source;
    }

    /** A bank engine that still plays another note is stopped before it takes the new one; true when it was. */
    bool stopForOtherNote (PlaybackEngine& engine, int previous, int note)
    {
        if (previous < 0 || previous == note)
            return false;

        engine.resetPlayback();
        return true;
    }

    /** The note that now drives the block's pattern, and its root in "MIDI Transpose" mode. */
    void setLiveNote (PatternBlock& block, int note)
    {
        block.runtimeState.currentNote = note;
        block.runtimeState.referenceNote = note;
    }

    void clearChainedRecord (PatternBlock& block, int slot)
    {
        block.chainedSlotNote[(size_t) slot] = -1;
        block.chainedSlotSource[(size_t) slot] = -1;
        block.chainedSlotSourceBank[(size_t) slot] = -2;
        block.chainedSlotSourceVoice[(size_t) slot] = -1;
    }

    /** Removes the lookup entries of a note that a slot held, where they still name the slot. */
    void forgetSlotNote (PatternBlock& block, int slot)
    {
        const auto previous = block.bankSlotNote[(size_t) slot];

        // A slot holds a clamped note or -1, and the channel key 0..16 of that note or -1.
        jassert (previous >= -1 && previous <= 127);
        jassert (block.bankSlotChannel[(size_t) slot] >= -1 && block.bankSlotChannel[(size_t) slot] <= 16);

        if (previous < 0 || previous > 127)
            return;

        if (block.bankSlotByNote[(size_t) previous] == slot)
            block.bankSlotByNote[(size_t) previous] = -1;

        const auto channel = block.bankSlotChannel[(size_t) slot];

        if (channel >= 0 && channel <= 16 && block.bankSlotByChannelNote[(size_t) channel][(size_t) previous] == slot)
            block.bankSlotByChannelNote[(size_t) channel][(size_t) previous] = -1;
    }
}

//==============================================================================
BlockRouter::BlockRouter (BlockList& blockList, RegionMap& zoneBehaviours)
    : blocks (&blockList), regionMap (&zoneBehaviours)
{
    releasesInProgress.reserve (64);
    setBuildCallbacks ({});
}

BlockRouter::EngineLockScope::EngineLockScope (BlockRouter& routerToMark) : router (routerToMark)
{
    if (router.engineLock != nullptr)
        held.emplace (*router.engineLock);

    if (router.engineLockDepth++ == 0)
        router.engineLockHolder.store (std::this_thread::get_id());
}

BlockRouter::EngineLockScope::~EngineLockScope()
{
    const auto last = --router.engineLockDepth == 0;

    if (last)
        router.engineLockHolder.store ({});

    held.reset();

    if (last && router.onEngineLockReleased)
        router.onEngineLockReleased();
}

void BlockRouter::setBuildCallbacks (PatternBuildCallbacks&& callbacks)
{
    buildCallbacks = std::move (callbacks);

    // Builds run without the engine lock, but the audio thread reads the banks' input fields,
    // which a lane's first defaults rewrite: that write takes the lock.
    buildCallbacks.writeBlockRecords = [this] (const std::function<void()>& write) {
        const EngineLockScope engines (*this);
        write();
    };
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
    if (index < 0 || index >= (int) blocks->size())
        return nullptr;

    return (*blocks)[(size_t) index].get();
}

int BlockRouter::indexOfBlockId (juce::int64 id) const noexcept
{
    if (id == 0)
        return -1;

    for (size_t i = 0; i < blocks->size(); ++i)
        if ((*blocks)[i] != nullptr && (*blocks)[i]->blockId == id)
            return (int) i;

    return -1;
}

bool BlockRouter::isExcluded (int blockIndex) const
{
    return isBlockExcluded && isBlockExcluded (blockIndex);
}

void BlockRouter::reportBankLatch (int blockIndex)
{
    if (onBankLatchChanged)
        onBankLatchChanged (blockIndex);
}

void BlockRouter::reportNoteReceived (int blockIndex, int note)
{
    if (onBlockNoteReceived)
        onBlockNoteReceived (blockIndex, note);
}

//==============================================================================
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

void BlockRouter::blockRemoved (int removedIndex)
{
    auto shifted = [removedIndex] (int index) { return index > removedIndex ? index - 1 : index; };

    for (auto it = heldVoidNotes.begin(); it != heldVoidNotes.end();)
    {
        auto& indices = it->second;
        indices.erase (std::remove (indices.begin(), indices.end(), removedIndex), indices.end());

        for (auto& index : indices)
            index = shifted (index);

        it = indices.empty() ? heldVoidNotes.erase (it) : std::next (it);
    }

    auto rekey = [&] (auto& byBlock, auto&& adjustValue) {
        std::remove_reference_t<decltype (byBlock)> moved;

        for (auto& [index, value] : byBlock)
            if (index != removedIndex)
                moved.emplace (shifted (index), adjustValue (value));

        byBlock = std::move (moved);
    };

    rekey (voidChainSources, [] (const std::set<int>& banks) { return banks; });
    rekey (voidHeldCounts, [] (int count) { return count; });
    rekey (directChainSources, [&] (const std::set<std::pair<int, int>>& sources) {
        std::set<std::pair<int, int>> adjusted;

        for (const auto& [source, bank] : sources)
            if (source != removedIndex)
                adjusted.insert ({ source >= 0 ? shifted (source) : source, bank });

        return adjusted;
    });

    for (auto it = directChainSources.begin(); it != directChainSources.end();)
        it = it->second.empty() ? directChainSources.erase (it) : std::next (it);
}

void BlockRouter::rewireEngineCallbacks()
{
    for (auto& block : *blocks)
        if (block != nullptr)
            wireEngineCallbacks (*block);
}

void BlockRouter::wireEngineCallbacks (PatternBlock& blockToWire)
{
    if (blockToWire.primaryEngine == nullptr)
        return;

    auto* block = &blockToWire;
    const auto id = block->blockId;

    block->primaryEngine->onTriggerNoteReceived = [this, id] (int) { rebuildOnTrigger (id, true); };
    block->primaryEngine->onTriggerNote = [this, id] (int) { rebuildOnTrigger (id, false); };
    block->primaryEngine->onStepPlayed = [this, id] {
        if (requestModulationPass)
            requestModulationPass ((juce::uint64) id);
    };

    for (int bank = 0; bank < 4; ++bank)
    {
        if (auto* engine = block->bankEngines[(size_t) bank].get())
        {
            engine->onStepPlayed = [this, block, bank, id] {
                block->bankStepCount[(size_t) bank].fetch_add (1);

                if (requestModulationPass)
                    requestModulationPass ((juce::uint64) id);
            };
        }
    }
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

//==============================================================================
PatternBuildRequest BlockRouter::defaultRequest() noexcept
{
    return {};
}

PatternBuildRequest BlockRouter::bankRequest (int bank, int note) noexcept
{
    PatternBuildRequest request;
    request.lane = clampBank (bank);
    request.note = note;
    request.useSequenceLayers = true;
    request.forceBankMode = true;
    return request;
}

void BlockRouter::installPattern (PlaybackEngine& engine, const CompiledPattern& pattern,
                                  bool keepPosition, int clockMultiplier)
{
    engine.setCompiledSteps (pattern.steps, keepPosition);
    applyPatternSettings (engine, pattern, clockMultiplier);
}

void BlockRouter::swapInPattern (PlaybackEngine& engine, CompiledStepSequence& steps, const CompiledPattern& pattern,
                                 bool keepPosition, int clockMultiplier)
{
    engine.swapInCompiledSteps (steps, keepPosition);
    applyPatternSettings (engine, pattern, clockMultiplier);
}

void BlockRouter::applyPatternSettings (PlaybackEngine& engine, const CompiledPattern& pattern, int clockMultiplier)
{
    engine.applySequenceSettings (pattern.settings, clockMultiplier, &pattern.runtimeState, 1.0f);
    engine.setMatrixOverrides (pattern.scalarSnapshot);
    engine.setStepModulators (pattern.cadenceSnapshot);
}

void BlockRouter::setEngineLock (juce::CriticalSection* lockForInstalls) noexcept
{
    engineLock = lockForInstalls;
}

void BlockRouter::rememberBuildRequest (juce::int64 blockId, const PatternBuildRequest& request)
{
    buildRequests[blockId] = request;
}

void BlockRouter::buildBlockPatterns (PatternBlockState& state, int blockIndex, const PatternBuildRequest& request,
                                      const PatternBlock* retriggerFrom, BlockPatternBuild& build)
{
    buildPattern (build.pattern, state, blockIndex, request, buildCallbacks);

    // Every engine gets a list of its own to swap in; the pattern keeps its steps for the
    // report and the caller.
    build.primarySteps = build.pattern.steps;
    build.sharedWithBanks = false;
    build.retriggered.fill (false);

    if (state.stepFx.midiInputHandling != 1)
        return;

    // While a bank takes the global matrix, every bank engine plays the pattern.
    for (int bank = 0; bank < 4 && ! build.sharedWithBanks; ++bank)
        build.sharedWithBanks = bankIsActive (state, bank) && effectiveInput (state, bank) == globalMatrixInput;

    if (build.sharedWithBanks)
    {
        build.sharedMultiplier = state.stepFx.getBankClockMultiplier (clampBank (state.stepFx.liveBank));

        for (auto& steps : build.sharedSteps)
            steps = build.pattern.steps;
    }

    if (retriggerFrom == nullptr)
        return;

    // A bank engine that plays a held note takes the bank's pattern for that note.
    for (int bank = 0; bank < 4; ++bank)
    {
        const auto* engine = retriggerFrom->bankEngines[(size_t) bank].get();
        const auto slotNote = retriggerFrom->bankSlotNote[(size_t) bank];

        if (slotNote >= 0 && engine != nullptr && engine->isPlaying())
        {
            buildPattern (build.bankPatterns[(size_t) bank], state, blockIndex, bankRequest (bank, clampNote (slotNote)),
                          buildCallbacks);
            build.retriggered[(size_t) bank] = true;
        }
    }
}

void BlockRouter::installBlockPatterns (PatternBlock& block, BlockPatternBuild& build, bool keepPosition)
{
    // Nothing here allocates or frees: the lists move in by swaps and the lists the engines
    // let go of stay in the build until it is reused or destroyed, after the lock.
    const EngineLockScope engines (*this);
    swapBuildIntoEngines (block, build, keepPosition);
}

void BlockRouter::installBuildInUnlistedBlock (PatternBlock& block, BlockPatternBuild& build, bool keepPosition)
{
    swapBuildIntoEngines (block, build, keepPosition);
}

void BlockRouter::swapBuildIntoEngines (PatternBlock& block, BlockPatternBuild& build, bool keepPosition)
{
    if (block.primaryEngine != nullptr)
        swapInPattern (*block.primaryEngine, build.primarySteps, build.pattern, keepPosition,
                       block.stepFx.getBankClockMultiplier (build.pattern.bankIndex));

    if (build.sharedWithBanks)
        for (int bank = 0; bank < 4; ++bank)
            if (auto* engine = block.bankEngines[(size_t) bank].get())
                swapInPattern (*engine, build.sharedSteps[(size_t) bank], build.pattern, true, build.sharedMultiplier);

    if (! keepPosition)
        return;

    for (int bank = 0; bank < 4; ++bank)
    {
        auto* engine = block.bankEngines[(size_t) bank].get();

        // A bank engine that stopped since the build (on the audio thread) is left alone, as it
        // would have been had the build run under the lock.
        if (! build.retriggered[(size_t) bank] || engine == nullptr || ! engine->isPlaying())
            continue;

        auto& pattern = build.bankPatterns[(size_t) bank];
        swapInPattern (*engine, pattern.steps, pattern, true, block.stepFx.getBankClockMultiplier (bank));
    }
}

bool BlockRouter::rebuildBlockPattern (int blockIndex, bool keepPosition, const PatternBuildRequest& request,
                                       CompiledPattern* out, bool retriggerBanks)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->primaryEngine == nullptr)
        return false;

    if (block->isVoidPattern())
    {
        if (out != nullptr)
            *out = CompiledPattern();

        return true;
    }

    buildRequests[block->blockId] = request;

    auto build = std::make_unique<BlockPatternBuild>();
    buildBlockPatterns (*block, blockIndex, request, retriggerBanks && keepPosition ? block : nullptr, *build);
    installBlockPatterns (*block, *build, keepPosition);

    if (onPatternCompiled)
        onPatternCompiled (blockIndex, build->pattern);

    if (out != nullptr)
        *out = std::move (build->pattern);

    return true;
}

void BlockRouter::rebuildOnTrigger (juce::int64 blockId, bool firstOfPair)
{
    // Every trigger of a block's own engine rebuilds its pattern twice, once from each of the
    // engine's two trigger callbacks, for the live note the router has just set. A build made
    // ahead for that note serves both: the first swaps it in, the second finds it in place.
    if (blockId == 0)
        return;

    const auto index = indexOfBlockId (blockId);
    auto* block = blockAt (index);

    if (block == nullptr)
        return;

    const auto& runtime = block->runtimeState;

    if (runtime.currentNote == runtime.referenceNote && block->primaryEngine != nullptr && ! block->isVoidPattern())
    {
        if (firstOfPair)
        {
            if (auto* prepared = findPreparedBuild (blockId, -1, runtime.currentNote, PreparedBuild::Use::fresh);
                prepared != nullptr && prepared->runtime.stepCount == runtime.stepCount)
            {
                buildRequests[blockId] = defaultRequest();
                installBlockPatterns (*block, *prepared->build, true);
                prepared->use = PreparedBuild::Use::installed;

                if (onPatternCompiled)
                    onPatternCompiled (index, prepared->build->pattern);

                return;
            }
        }
        else if (auto* installed = findPreparedBuild (blockId, -1, runtime.currentNote, PreparedBuild::Use::installed))
        {
            installed->use = PreparedBuild::Use::spent;

            if (onPatternCompiled)
                onPatternCompiled (index, installed->build->pattern);

            return;
        }
    }

    rebuildBlockPattern (index, true, defaultRequest(), nullptr, false);
}

BlockRouter::PreparedBuild* BlockRouter::findPreparedBuild (juce::int64 blockId, int bank, int note,
                                                            PreparedBuild::Use use)
{
    for (auto& prepared : preparedBuilds)
        if (prepared.blockId == blockId && prepared.bank == bank && prepared.note == note && prepared.use == use)
            return &prepared;

    return nullptr;
}

void BlockRouter::prepareNoteOnBuilds (int note, int channel)
{
    note = clampNote (note);

    for (const auto index : candidatesForNote (note))
    {
        auto* block = blockAt (index);

        if (block->isVoidPattern() || ! blockAcceptsChannel (*block, channel))
            continue;

        auto add = [&] (int bank) {
            auto& prepared = preparedBuilds.emplace_back();
            prepared.blockId = block->blockId;
            prepared.bank = bank;
            prepared.note = note;
            prepared.build = std::make_unique<BlockPatternBuild>();
            return &prepared;
        };

        if (block->isInBankMode())
        {
            // The bank that will take the note, as the slots stand after the notes prepared
            // before it in this batch; a bank chosen otherwise builds when it is triggered.
            auto& slots = foreseenSlotsOf (*block);
            const auto bank = foreseeSlotForNote (*block, note, channel, slots);

            if (bank >= 0)
            {
                slots.slotNotes[(size_t) bank] = note;
                slots.heldByKey[{ channelKey (channel), note }] = bank;
            }

            if (bank >= 0 && block->bankEngines[(size_t) bank] != nullptr)
                buildPattern (add (bank)->build->pattern, *block, index, bankRequest (bank, note), buildCallbacks);
        }
        else if (block->primaryEngine != nullptr)
        {
            // Built as after the router sets the block's live note: a request for the note
            // reads the block's runtime state with that note in it.
            auto* prepared = add (-1);
            prepared->runtime = block->runtimeState;
            prepared->runtime.currentNote = note;
            prepared->runtime.referenceNote = note;

            auto request = defaultRequest();
            request.note = note;
            buildBlockPatterns (*block, index, request, nullptr, *prepared->build);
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
        const auto held = found != slots.heldByKey.end() ? found->second
                                                         : block->bankSlotByChannelNote[(size_t) key][(size_t) note];

        if (held >= 0 && held <= 3)
        {
            slots.slotNotes[(size_t) held] = -1;
            slots.heldByKey[{ key, note }] = -1;
        }
    }
}

void BlockRouter::buildTriggerPattern (int blockIndex, int note, CompiledPattern& out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return;

    // As prepareNoteOnBuilds builds a block's own pattern for a note.
    auto request = defaultRequest();
    request.note = clampNote (note);
    buildPattern (out, *block, blockIndex, request, buildCallbacks);
}

void BlockRouter::discardPreparedBuilds()
{
    preparedBuilds.clear();
    foreseenSlots.clear();
}

BlockRouter::ForeseenSlots& BlockRouter::foreseenSlotsOf (const PatternBlock& block)
{
    auto [entry, added] = foreseenSlots.try_emplace (block.blockId);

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

    if (held >= 0 && held <= 3)
        return eligible (held) ? held : -1;

    for (const bool ownInputPass : { true, false })
        for (int bank = 0; bank < 4; ++bank)
            if (bankHasOwnInput (block, bank) == ownInputPass && slots.slotNotes[(size_t) bank] == -1 && eligible (bank))
                return bank;

    for (const bool ownInputPass : { true, false })
        for (int bank = 3; bank >= 0; --bank)
            if (bankHasOwnInput (block, bank) == ownInputPass && eligible (bank))
                return bank;

    return -1;
}

bool BlockRouter::rebuildBankPattern (int blockIndex, int bank, PlaybackEngine& engine, int note,
                                      bool keepPosition, CompiledPattern* out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->isVoidPattern())
        return false;

    bank = clampBank (bank);

    if (out == nullptr)
    {
        if (auto* prepared = findPreparedBuild (block->blockId, bank, clampNote (note), PreparedBuild::Use::fresh))
        {
            auto& pattern = prepared->build->pattern;
            swapInPattern (engine, pattern.steps, pattern, keepPosition, block->stepFx.getBankClockMultiplier (bank));
            prepared->use = PreparedBuild::Use::spent;
            return true;
        }
    }

    CompiledPattern result;
    buildPattern (result, *block, blockIndex, bankRequest (bank, clampNote (note)), buildCallbacks);
    installPattern (engine, result, keepPosition, block->stepFx.getBankClockMultiplier (bank));

    if (out != nullptr)
        *out = std::move (result);

    return true;
}

bool BlockRouter::buildBlockPattern (int blockIndex, CompiledPattern& out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->isVoidPattern())
        return false;

    const auto stored = buildRequests.find (block->blockId);
    buildPattern (out, *block, blockIndex, stored != buildRequests.end() ? stored->second : defaultRequest(),
                  buildCallbacks);
    return true;
}

bool BlockRouter::buildBankPattern (int blockIndex, int bank, int note, CompiledPattern& out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    buildPattern (out, *block, blockIndex, bankRequest (bank, juce::jlimit (-1, 127, note)), buildCallbacks);
    return true;
}

bool BlockRouter::applyBlockPattern (int blockIndex, const CompiledPattern& pattern, bool resetPosition,
                                     CompiledStepSequence* steps)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->primaryEngine == nullptr)
        return false;

    auto& engine = *block->primaryEngine;
    engine.applyingPattern = true;

    if (steps != nullptr)
        swapInPattern (engine, *steps, pattern, true, block->stepFx.getBankClockMultiplier (pattern.bankIndex));
    else
        installPattern (engine, pattern, true, block->stepFx.getBankClockMultiplier (pattern.bankIndex));

    if (resetPosition)
        engine.setStepPosition (0);

    engine.applyingPattern = false;
    return true;
}

bool BlockRouter::applyBankPattern (int blockIndex, int bank, const CompiledPattern& pattern, bool resetPosition,
                                    CompiledStepSequence* steps)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    auto* engine = block->getBankEngine (bank);

    if (engine == nullptr || ! engine->isPlaying())
        return false;

    engine->applyingPattern = true;

    if (steps != nullptr)
        swapInPattern (*engine, *steps, pattern, true, block->stepFx.getBankClockMultiplier (pattern.bankIndex));
    else
        installPattern (*engine, pattern, true, block->stepFx.getBankClockMultiplier (pattern.bankIndex));

    if (resetPosition)
        engine->setStepPosition (0);

    engine->applyingPattern = false;
    return true;
}

void BlockRouter::notifyPatternCompiled (int blockIndex, const CompiledPattern& pattern)
{
    if (onPatternCompiled)
        onPatternCompiled (blockIndex, pattern);
}

void BlockRouter::applySequenceSettingsToEngines (int blockIndex)
{
    // A listed block plays: its engines take the settings under the engine lock.
    if (auto* block = blockAt (blockIndex))
        applySequenceSettingsToEngines (*block, engineLock);
}

void BlockRouter::applySequenceSettingsToEngines (PatternBlock& blockToSet)
{
    applySequenceSettingsToEngines (blockToSet, nullptr);
}

void BlockRouter::applySequenceSettingsToEngines (PatternBlock& blockToSet, juce::CriticalSection* lockForEngines)
{
    auto* block = &blockToSet;

    if (! block->stepFxBankSequenceLayersInitialised)
        block->initialiseSequenceLayers();

    const auto primeBank = block->stepFx.primeBank;
    const bool hasPrime = primeBank >= 0 && primeBank <= 3;

    auto settingsForLayer = [block] (int layer) {
        jassert (layer >= 0 && layer <= 3);
        auto settings = block->seqSettings;
        settings.assignKeepingPermanentFields (block->sequenceLayers[(size_t) layer]);
        return settings;
    };

    // What each engine takes is made first, outside the lock.
    const auto liveBank = clampBank (block->stepFx.liveBank);
    const auto primarySettings = settingsForLayer (hasPrime ? primeBank : liveBank);
    std::array<SequenceSettings, 4> bankSettings;
    std::array<PatternRuntimeState, 4> bankRuntimes;

    for (int bank = 0; bank < 4; ++bank)
    {
        if (block->bankEngines[(size_t) bank] == nullptr)
            continue;

        bankSettings[(size_t) bank] = settingsForLayer (hasPrime ? primeBank : bank);
        auto& runtime = bankRuntimes[(size_t) bank];
        runtime = block->runtimeState;
        const auto slotNote = block->bankSlotNote[(size_t) bank];

        if (slotNote >= 0)
        {
            runtime.currentNote = slotNote;
            runtime.referenceNote = slotNote;
        }
    }

    // A block out of the audio thread's reach takes its settings without the lock.
    jassert (lockForEngines == nullptr || lockForEngines == engineLock);
    std::optional<EngineLockScope> engines;

    if (lockForEngines != nullptr)
        engines.emplace (*this);

    if (block->primaryEngine != nullptr)
        block->primaryEngine->applySequenceSettings (primarySettings, block->stepFx.getBankClockMultiplier (liveBank),
                                                     &block->runtimeState, 1.0f);

    for (int bank = 0; bank < 4; ++bank)
        if (auto* engine = block->bankEngines[(size_t) bank].get())
            engine->applySequenceSettings (bankSettings[(size_t) bank], block->stepFx.getBankClockMultiplier (bank),
                                           &bankRuntimes[(size_t) bank], 1.0f);
}

void BlockRouter::refreshAllPatterns()
{
    std::map<juce::int64, PatternBuildRequest> visited;

    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        auto* block = blockAt (i);

        if (block == nullptr || block->isVoidPattern() || block->primaryEngine == nullptr)
            continue;

        const auto stored = buildRequests.find (block->blockId);
        const auto request = stored != buildRequests.end() ? stored->second : defaultRequest();
        buildRequests[block->blockId] = request;
        visited[block->blockId] = request;

        if (shouldRefreshBlock && ! shouldRefreshBlock (i, request))
            continue;

        // Each block is built without the engine lock and installed under it at once, so the
        // audio thread waits at most for one block's swaps, never for a build.
        buildBlockPatterns (*block, i, request, block, refreshBuild);
        installBlockPatterns (*block, refreshBuild, true);

        if (onBlockRefreshed)
            onBlockRefreshed (i, request);

        if (onPatternCompiled)
            onPatternCompiled (i, refreshBuild.pattern);
    }

    buildRequests = std::move (visited);
}

void BlockRouter::restartBankCount (PatternBlock& block, int bank)
{
    // Called with the slot a note has just taken, or a bank clamped on the way in.
    jassert (bank >= 0 && bank <= 3);
    const auto k = (size_t) (bank < 0 ? 0 : juce::jmin (bank, 3));
    block.bankStepCount[k].store (0);
    block.bankBuildGeneration[k].fetch_add (1);
}

//==============================================================================
bool BlockRouter::bankEligibleForNote (PatternBlock& block, int bank, int channel, bool withoutChannel)
{
    if (! bankIsActive (block, bank))
        return false;

    copyLaneDefaults (block, bank);

    const auto input = effectiveInput (block, bank);

    if (withoutChannel)
        return input == globalMatrixInput;

    return inputAcceptsOutsideChannel (input, channel);
}

int BlockRouter::takeSlotForNote (PatternBlock& block, int note, int channel, bool withoutChannel)
{
    note = clampNote (note);
    const auto key = channelKey (channel);

    const auto held = withoutChannel ? block.bankSlotByNote[(size_t) note]
                                     : block.bankSlotByChannelNote[(size_t) key][(size_t) note];

    // The slot tables hold a bank 0..3 or -1: only the router writes them.
    jassert (held >= -1 && held <= 3);

    if (held >= 0 && held <= 3)
        return bankEligibleForNote (block, held, channel, withoutChannel) ? held : -1;

    int chosen = -1;

    for (const bool ownInputPass : { true, false })
    {
        for (int bank = 0; bank < 4 && chosen < 0; ++bank)
            if (bankHasOwnInput (block, bank) == ownInputPass && block.bankSlotNote[(size_t) bank] == -1
                && bankEligibleForNote (block, bank, channel, withoutChannel))
                chosen = bank;
    }

    for (const bool ownInputPass : { true, false })
    {
        for (int bank = 3; bank >= 0 && chosen < 0; --bank)
            if (bankHasOwnInput (block, bank) == ownInputPass
                && bankEligibleForNote (block, bank, channel, withoutChannel))
                chosen = bank;
    }

    if (chosen < 0)
        return -1;

    forgetSlotNote (block, chosen);
    block.bankSlotNote[(size_t) chosen] = note;
    clearChainedRecord (block, chosen);

    if (withoutChannel)
    {
        block.bankSlotChannel[(size_t) chosen] = -1;
        block.bankSlotByNote[(size_t) note] = chosen;
    }
    else
    {
        block.bankSlotChannel[(size_t) chosen] = key;
        block.bankSlotByChannelNote[(size_t) key][(size_t) note] = chosen;
    }

    return chosen;
}

int BlockRouter::takeSlotForChainedNote (PatternBlock& block, int note, int source, int sourceBank,
                                         int sourceVoice, bool bypassInput)
{
    note = clampNote (note);

    auto qualifies = [&] (int bank) {
        return bankIsActive (block, bank) && ! bankHasOwnInput (block, bank)
            && (bypassInput || block.stepFx.isBankFedBy (bank, source));
    };

    int chosen = -1;

    for (int bank = 0; bank < 4 && chosen < 0; ++bank)
        if (qualifies (bank) && block.bankSlotNote[(size_t) bank] == -1)
            chosen = bank;

    for (int bank = 3; bank >= 0 && chosen < 0; --bank)
        if (qualifies (bank))
            chosen = bank;

    if (chosen < 0)
        return -1;

    forgetSlotNote (block, chosen);
    block.bankSlotNote[(size_t) chosen] = note;
    block.bankSlotChannel[(size_t) chosen] = -1;
    block.chainedSlotNote[(size_t) chosen] = note;
    block.chainedSlotSource[(size_t) chosen] = source;
    block.chainedSlotSourceBank[(size_t) chosen] = sourceBank;
    block.chainedSlotSourceVoice[(size_t) chosen] = sourceVoice;
    return chosen;
}

void BlockRouter::clearBankSlot (PatternBlock& block, int bank)
{
    bank = clampBank (bank);

    for (auto& slot : block.bankSlotByNote)
        if (slot == bank)
            slot = -1;

    for (auto& row : block.bankSlotByChannelNote)
        for (auto& slot : row)
            if (slot == bank)
                slot = -1;

    block.bankSlotNote[(size_t) bank] = -1;
    block.bankSlotChannel[(size_t) bank] = -1;
    clearChainedRecord (block, bank);
    block.bankStepCount[(size_t) bank].store (0);
}

bool BlockRouter::inputFedBySource (const PatternBlock& block, int source) const
{
    return patternInputFedBy (block, source);
}

void BlockRouter::releaseSource (int source, int sourceBank)
{
    const bool poolSource = isPoolSource (source);

    if (! poolSource && blockAt (source) == nullptr)
        return;

    if (std::find (releasesInProgress.begin(), releasesInProgress.end(), source) != releasesInProgress.end())
        return;

    if (auto* sourceBlock = blockAt (source))
        ++sourceBlock->sourceReleases[(size_t) juce::jlimit (0, 4, sourceBank + 1)];

    releasesInProgress.push_back (source);

    std::vector<int> cascade;

    for (int c = 0; c < (int) blocks->size(); ++c)
    {
        auto* block = blockAt (c);

        if (block == nullptr || (! poolSource && c == source))
            continue;

        bool erased = false, remaining = false;

        if (auto direct = directChainSources.find (c); direct != directChainSources.end())
        {
            erased = direct->second.erase ({ source, sourceBank }) > 0;
            remaining = ! direct->second.empty();

            if (! remaining)
                directChainSources.erase (direct);
        }

        if (block->isVoidPattern())
        {
            if (erased)
            {
                if (! remaining)
                    cascade.push_back (c);
            }
            else if (inputFedBySource (*block, source))
            {
                if (auto chained = voidChainSources.find (c); chained != voidChainSources.end())
                {
                    if (chained->second.erase (sourceBank) > 0 && chained->second.empty())
                    {
                        voidChainSources.erase (chained);
                        cascade.push_back (c);
                    }
                }
            }

            continue;
        }

        bool stopped = false;

        for (int slot = 0; slot < 4; ++slot)
        {
            if (block->chainedSlotSource[(size_t) slot] == source
                && block->chainedSlotSourceBank[(size_t) slot] == sourceBank)
            {
                if (auto* engine = block->bankEngines[(size_t) slot].get())
                    engine->resetKeepingPosition();

                clearBankSlot (*block, slot);
                stopped = true;
            }
        }

        if (! block->isInBankMode() && block->primaryEngine != nullptr)
        {
            if (erased)
            {
                if (! remaining)
                {
                    block->primaryEngine->resetKeepingPosition();
                    stopped = true;
                }
            }
            else
            {
                const auto liveBank = clampBank (block->stepFx.liveBank);

                if (bankIsActive (*block, liveBank) && block->stepFx.isBankFedBy (liveBank, source))
                {
                    block->primaryEngine->resetKeepingPosition();
                    stopped = true;
                }
            }
        }

        if (stopped)
            reportBankLatch (c);
    }

    for (auto index : cascade)
        releaseSource (index, -1);

    releasesInProgress.erase (std::find (releasesInProgress.begin(), releasesInProgress.end(), source));
}

void BlockRouter::stopChainedFollowers (const std::vector<int>& chosenBlocks)
{
    if (chosenBlocks.empty())
        return;

    const auto count = (int) blocks->size();
    std::vector<bool> marked ((size_t) count, false);
    std::vector<int> stack;

    for (auto index : chosenBlocks)
    {
        if (blockAt (index) != nullptr && ! marked[(size_t) index])
        {
            marked[(size_t) index] = true;
            stack.push_back (index);
        }
    }

    while (! stack.empty())
    {
        const auto a = stack.back();
        stack.pop_back();

        for (int f = 0; f < count; ++f)
        {
            auto* follower = blockAt (f);

            if (follower == nullptr || marked[(size_t) f])
                continue;

            const auto& stepFx = follower->stepFx;
            const bool patternFed = stepFx.midiInChannel == blockInput && stepFx.internalMidiSourceBlock == a;

            if (follower->isVoidPattern())
            {
                if (patternFed)
                {
                    marked[(size_t) f] = true;
                    stack.push_back (f);
                }

                continue;
            }

            const bool bankMode = follower->isInBankMode();
            const auto liveBank = clampBank (stepFx.liveBank);

            auto bankFed = [&] (int bank) {
                return bankIsActive (*follower, bank) && bankHasOwnInput (*follower, bank)
                    && effectiveInput (*follower, bank) == blockInput
                    && stepFx.getBankInternalMidiSourceBlock (bank) == a;
            };

            auto followsPatternInput = [&] (int bank) {
                return bankIsActive (*follower, bank) && ! bankHasOwnInput (*follower, bank);
            };

            bool anyBankFed = false, anyActiveFollowing = false;

            for (int bank = 0; bank < 4; ++bank)
            {
                anyBankFed = anyBankFed || bankFed (bank);
                anyActiveFollowing = anyActiveFollowing || followsPatternInput (bank);
            }

            bool follows = anyBankFed;

            if (patternFed)
                follows = follows || (bankMode ? anyActiveFollowing : followsPatternInput (liveBank));

            if (! follows)
                continue;

            marked[(size_t) f] = true;
            stack.push_back (f);

            // The walk reads records alone; each follower's engines are stopped under the
            // engine lock, one follower at a time.
            const EngineLockScope engines (*this);
            bool anythingStopped = false;

            if (! bankMode && patternFed && followsPatternInput (liveBank))
            {
                if (auto* engine = follower->primaryEngine.get(); engine != nullptr && engine->playMode == 3)
                {
                    engine->stopTriggeredPlayback();
                    anythingStopped = true;
                }
            }

            for (int bank = 0; bank < 4; ++bank)
            {
                if (! (bankFed (bank) || (bankMode && patternFed && followsPatternInput (bank))))
                    continue;

                if (auto* engine = follower->bankEngines[(size_t) bank].get(); engine != nullptr && engine->playMode == 3)
                {
                    engine->stopTriggeredPlayback();
                    clearBankSlot (*follower, bank);
                    anythingStopped = true;
                }
            }

            if (anythingStopped)
                for (int slot = 0; slot < 4; ++slot)
                    clearChainedRecord (*follower, slot);
        }
    }
}

bool BlockRouter::stepResetBank (int blockIndex, int bank, int generation)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    bank = clampBank (bank);

    if (generation != block->bankBuildGeneration[(size_t) bank].load())
        return false;

    auto* engine = block->bankEngines[(size_t) bank].get();

    if (engine == nullptr)
        return false;

    const auto mode = engine->playMode;
    engine->rewind();

    if (mode != 0)
        clearBankSlot (*block, bank);

    return mode != 0;
}

bool BlockRouter::stepResetBlock (int blockIndex)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    bool triggered = false;

    block->forEachEngine ([&triggered] (PlaybackEngine& engine) {
        const auto mode = engine.playMode;
        engine.rewind();
        triggered = triggered || mode != 0;
    });

    if (triggered)
        block->resetBankSlots();

    return triggered;
}

//==============================================================================
bool BlockRouter::blockAcceptsChannel (const PatternBlock& block, int channel) const
{
    // A Void pattern listens on its pattern input alone, to channels above 16 as to 16.
    if (block.isVoidPattern())
        return inputAcceptsOutsideChannel (block.stepFx.midiInChannel, juce::jmin (channel, 16));

    if (block.isInBankMode())
    {
        for (int bank = 0; bank < 4; ++bank)
            if (bankIsActive (block, bank) && inputAcceptsOutsideChannel (effectiveInput (block, bank), channel))
                return true;

        return false;
    }

    const auto liveBank = clampBank (block.stepFx.liveBank);
    return bankIsActive (block, liveBank) && inputAcceptsOutsideChannel (effectiveInput (block, liveBank), channel);
}

juce::String BlockRouter::zoneKeyForNote (int note) const
{
    juce::String key;

    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        const auto* block = blockAt (i);

        if (block == nullptr || isExcluded (i) || note < block->noteMin || note > block->noteMax)
            continue;

        if (key.isNotEmpty())
            key << ",";

        key << juce::String (block->blockId);
    }

    return key;
}

std::vector<int> BlockRouter::candidatesForNote (int note) const
{
    std::vector<int> candidates;

    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        const auto* block = blockAt (i);

        if (block != nullptr && block->active && ! isExcluded (i)
            && note >= block->noteMin && note <= block->noteMax)
            candidates.push_back (i);
    }

    std::stable_sort (candidates.begin(), candidates.end(), [this] (int a, int b) {
        return (*blocks)[(size_t) a]->laneIndex < (*blocks)[(size_t) b]->laneIndex;
    });

    return candidates;
}

void BlockRouter::routeNoteOn (int note, int velocity, int channel)
{
    note = clampNote (note);
    velocity = clampVelocity (velocity);

    // The engines are reached under the engine lock, taken per block: a note that reaches many
    // blocks keeps the audio thread out for one block's work at a time. Which blocks it reaches
    // is read from their records, without it.
    auto candidates = candidatesForNote (note);
    candidates.erase (std::remove_if (candidates.begin(), candidates.end(),
                                      [this, channel] (int i) { return ! blockAcceptsChannel (*blockAt (i), channel); }),
                      candidates.end());

    std::vector<int> chosen;

    if (! candidates.empty())
    {
        const auto count = (int) candidates.size();
        const auto key = zoneKeyForNote (note);
        int behaviour = 1;

        if (auto entry = regionMap->find (key); entry != regionMap->end() && entry->second >= 2 && entry->second <= 6)
            behaviour = entry->second;

        if (behaviour == 2)
        {
            const auto pick = chooseZoneBlock ? juce::jlimit (0, count - 1, chooseZoneBlock (note, count)) : 0;
            chosen.push_back (candidates[(size_t) pick]);
        }
        else if (behaviour == 3)
        {
            auto& counter = roundRobinCounters[key];
            const auto position = ((counter % count) + count) % count;
            chosen.push_back (candidates[(size_t) position]);
            counter = (position + 1) % count;

            if (onBlockTriggered)
                onBlockTriggered (chosen.front());
        }
        else if (behaviour == 6)
        {
            chosen.push_back (candidates[(size_t) juce::Random::getSystemRandom().nextInt (count)]);

            if (onBlockTriggered)
                onBlockTriggered (chosen.front());
        }
        else
        {
            chosen = candidates;
        }
    }

    stopChainedFollowers (chosen);

    for (auto index : chosen)
    {
        const EngineLockScope blockEngines (*this);
        auto* block = blockAt (index);

        if (block == nullptr)
            continue;

        if (block->isVoidPattern())
        {
            if (onVoidPatternNote)
                onVoidPatternNote (index, true, note, velocity);

            heldVoidNotes[note + 128 * channelKey (channel)].push_back (index);
            reportNoteReceived (index, note);
        }
        else if (block->isInBankMode())
        {
            bankNoteOn (index, note, velocity, channel);
            holdForHostKey (*block, note, channel);
        }
        else
        {
            setLiveNote (*block, note);

            if (block->primaryEngine != nullptr)
                block->primaryEngine->handleTriggerNoteOn (note, velocity);

            holdForHostKey (*block, note, channel);
            reportNoteReceived (index, note);
        }
    }

    if (onInputNote)
        onInputNote (true, note, channel);
}

void BlockRouter::holdForHostKey (PatternBlock& block, int note, int channel)
{
    // The engine that took the key is the one its note-off will stop (routeNoteOff below): the
    // audio thread may then end it at the note-off's own sample.
    if (channel < 1 || channel > 16)
        return;

    if (! block.isInBankMode())
    {
        if (block.primaryEngine != nullptr)
            block.primaryEngine->holdForHostKey (channel, note);

        return;
    }

    const auto slot = block.bankSlotByChannelNote[(size_t) channelKey (channel)][(size_t) note];

    if (slot >= 0 && slot <= 3)
        if (auto* engine = block.bankEngines[(size_t) slot].get())
            engine->holdForHostKey (channel, note);
}

void BlockRouter::routeNoteOff (int note, int channel)
{
    std::optional<EngineLockScope> engines;
    engines.emplace (*this);

    note = clampNote (note);
    const auto key = note + 128 * channelKey (channel);

    if (auto held = heldVoidNotes.find (key); held != heldVoidNotes.end())
    {
        const auto indices = held->second;
        heldVoidNotes.erase (held);

        for (auto index : indices)
            if (blockAt (index) != nullptr && onVoidPatternNote)
                onVoidPatternNote (index, false, note, 0);

        for (auto index : indices)
        {
            const bool stillHeld = std::any_of (heldVoidNotes.begin(), heldVoidNotes.end(), [index] (const auto& entry) {
                return std::find (entry.second.begin(), entry.second.end(), index) != entry.second.end();
            });

            if (! stillHeld)
                releaseSource (index, -1);
        }
    }

    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        auto* block = blockAt (i);

        if (block == nullptr || isExcluded (i) || block->isVoidPattern()
            || note < block->noteMin || note > block->noteMax)
            continue;

        if (block->isInBankMode())
            bankNoteOff (i, note, channel);
        else if (blockAcceptsChannel (*block, channel) && block->primaryEngine != nullptr)
            block->primaryEngine->handleTriggerNoteOff (note);
    }

    engines.reset();

    if (onInputNote)
        onInputNote (false, note, channel);
}

void BlockRouter::bankNoteOn (int blockIndex, int note, int velocity, int channel)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return;

    const auto slotNotes = block->bankSlotNote;
    const auto slot = takeSlotForNote (*block, note, channel, false);

    if (slot < 0)
        return;

    auto* engine = block->bankEngines[(size_t) slot].get();

    if (engine == nullptr)
        return;

    note = clampNote (note);
    const auto previous = slotNotes[(size_t) slot];
    const bool wasPlaying = engine->isPlaying();
    const bool wasReset = stopForOtherNote (*engine, previous, note);

    if (! wasPlaying || wasReset || previous != note)
    {
        restartBankCount (*block, slot);
        rebuildBankPattern (blockIndex, slot, *engine, note, false, nullptr);
    }

    engine->retrigger (note, clampVelocity (velocity), true);
    reportNoteReceived (blockIndex, note);
    reportBankLatch (blockIndex);
}

void BlockRouter::bankNoteOff (int blockIndex, int note, int channel)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return;

    note = clampNote (note);
    int slot = -1;

    if (channel < 0)
    {
        slot = block->bankSlotByNote[(size_t) note];

        if (slot >= 0 && slot <= 3)
        {
            block->bankSlotByNote[(size_t) note] = -1;
            block->bankSlotNote[(size_t) slot] = -1;
        }
    }
    else
    {
        auto& entry = block->bankSlotByChannelNote[(size_t) channelKey (channel)][(size_t) note];
        slot = entry;

        if (slot >= 0 && slot <= 3)
        {
            entry = -1;
            block->bankSlotNote[(size_t) slot] = -1;
            block->bankSlotChannel[(size_t) slot] = -1;
        }
    }

    jassert (slot >= -1 && slot <= 3);

    if (slot >= 0 && slot <= 3)
        if (auto* engine = block->bankEngines[(size_t) slot].get())
            engine->handleTriggerNoteOff (note);

    reportBankLatch (blockIndex);
}

void BlockRouter::sendNoteToBlock (int blockIndex, bool isOn, int note, int velocity, int channel)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || ! block->active)
        return;

    note = clampNote (note);
    velocity = clampVelocity (velocity);

    if (block->isVoidPattern())
    {
        if (isOn)
        {
            ++voidHeldCounts[blockIndex];

            if (onVoidPatternNote)
                onVoidPatternNote (blockIndex, true, note, velocity);

            reportNoteReceived (blockIndex, note);
        }
        else
        {
            if (onVoidPatternNote)
                onVoidPatternNote (blockIndex, false, note, 0);

            if (auto count = voidHeldCounts.find (blockIndex); count != voidHeldCounts.end())
            {
                count->second = juce::jmax (0, count->second - 1);

                if (count->second == 0)
                {
                    voidHeldCounts.erase (count);
                    releaseSource (blockIndex, -1);
                }
            }
        }

        return;
    }

    if (block->isInBankMode())
    {
        if (isOn)
            bankNoteOn (blockIndex, note, velocity, channel);
        else
            bankNoteOff (blockIndex, note, channel);

        return;
    }

    if (block->primaryEngine == nullptr)
        return;

    if (isOn)
    {
        setLiveNote (*block, note);
        block->primaryEngine->handleTriggerNoteOn (note, velocity);
        reportNoteReceived (blockIndex, note);
    }
    else
    {
        block->primaryEngine->handleTriggerNoteOff (note);
    }
}

//==============================================================================
void BlockRouter::deliverChainedNote (int targetBlock, int source, int sourceBank, int sourceVoice,
                                      bool isOn, int note, int velocity, bool bypassInput)
{
    auto* block = blockAt (targetBlock);

    if (block == nullptr)
        return;

    note = clampNote (note);

    if (block->isVoidPattern())
    {
        if (! bypassInput && ! patternInputFedBy (*block, source))
            return;

        if (isOn)
        {
            if (bypassInput)
                directChainSources[targetBlock].insert ({ source, sourceBank });
            else
                voidChainSources[targetBlock].insert (sourceBank);
        }

        if (onVoidPatternNote)
            onVoidPatternNote (targetBlock, isOn, note, isOn ? clampVelocity (velocity) : 0);

        if (isOn)
            reportNoteReceived (targetBlock, note);

        return;
    }

    if (block->isInBankMode())
    {
        if (isOn)
        {
            const auto slotNotes = block->bankSlotNote;
            const auto slot = takeSlotForChainedNote (*block, note, source, sourceBank, sourceVoice, bypassInput);

            if (slot < 0)
                return;

            auto* engine = block->bankEngines[(size_t) slot].get();

            if (engine == nullptr)
                return;

            const auto previous = slotNotes[(size_t) slot];
            const bool wasPlaying = engine->isPlaying();
            const bool restarted = stopForOtherNote (*engine, previous, note);

            setLiveNote (*block, note);

            if (! wasPlaying || restarted || previous != note)
            {
                restartBankCount (*block, slot);
                rebuildBankPattern (targetBlock, slot, *engine, note, true, nullptr);
                engine->restartLoop();
            }

            engine->retrigger (note, clampVelocity (velocity));
            reportNoteReceived (targetBlock, note);
            reportBankLatch (targetBlock);
        }
        else
        {
            for (int slot = 0; slot < 4; ++slot)
            {
                if (block->chainedSlotNote[(size_t) slot] == note
                    && block->chainedSlotSource[(size_t) slot] == source
                    && block->chainedSlotSourceBank[(size_t) slot] == sourceBank
                    && block->chainedSlotSourceVoice[(size_t) slot] == sourceVoice)
                {
                    block->chainedSlotNote[(size_t) slot] = -1;
                    block->bankSlotNote[(size_t) slot] = -1;
                    block->bankSlotChannel[(size_t) slot] = -1;

                    if (block->bankSlotByNote[(size_t) note] == slot)
                        block->bankSlotByNote[(size_t) note] = -1;

                    break;
                }
            }

            reportBankLatch (targetBlock);
        }

        return;
    }

    if (! bypassInput && ! block->stepFx.isBankFedBy (clampBank (block->stepFx.liveBank), source))
        return;

    if (isOn)
    {
        if (bypassInput)
            directChainSources[targetBlock].insert ({ source, sourceBank });

        setLiveNote (*block, note);

        if (auto* engine = block->primaryEngine.get())
        {
            const bool wasPlaying = engine->isPlaying();
            engine->handleTriggerNoteOn (note, velocity);

            if (wasPlaying)
                engine->restartLoop();
        }

        reportNoteReceived (targetBlock, note);
    }

    reportBankLatch (targetBlock);
}

void BlockRouter::deliverChainedBankNote (int targetBlock, int source, int sourceBank, int sourceVoice,
                                          int bank, bool isOn, int note, int velocity)
{
    auto* block = blockAt (targetBlock);

    if (block == nullptr || block->isVoidPattern())
        return;

    bank = clampBank (bank);
    note = clampNote (note);

    if (! bankIsActive (*block, bank) || ! bankHasOwnInput (*block, bank) || ! block->stepFx.isBankFedBy (bank, source))
        return;

    copyLaneDefaults (*block, bank);

    auto* engine = block->bankEngines[(size_t) bank].get();

    if (engine == nullptr)
        return;

    const auto b = (size_t) bank;

    if (isOn)
    {
        const auto previous = block->chainedSlotNote[b];
        const bool wasPlaying = engine->isPlaying();
        const bool restarted = stopForOtherNote (*engine, previous, note);

        block->chainedSlotNote[b] = note;
        block->chainedSlotSource[b] = source;
        block->chainedSlotSourceBank[b] = sourceBank;
        block->chainedSlotSourceVoice[b] = sourceVoice;
        block->bankSlotNote[b] = note;
        setLiveNote (*block, note);

        if (! (wasPlaying && ! restarted && previous == note))
        {
            restartBankCount (*block, bank);
            rebuildBankPattern (targetBlock, bank, *engine, note, true, nullptr);
            engine->restartLoop();
        }

        engine->retrigger (note, clampVelocity (velocity));
        reportBankLatch (targetBlock);
        return;
    }

    if (block->chainedSlotNote[b] == note && block->chainedSlotSource[b] == source
        && block->chainedSlotSourceBank[b] == sourceBank && block->chainedSlotSourceVoice[b] == sourceVoice)
    {
        block->chainedSlotNote[b] = -1;

        if (block->bankSlotNote[b] == note)
            block->bankSlotNote[b] = -1;

        block->bankSlotChannel[b] = -1;

        if (block->bankSlotByNote[(size_t) note] == bank)
            block->bankSlotByNote[(size_t) note] = -1;

        reportBankLatch (targetBlock);
    }
}

void BlockRouter::routeMatrixNote (int targetBlock, bool isOn, int note, int velocity)
{
    auto* block = blockAt (targetBlock);

    if (block == nullptr)
        return;

    note = clampNote (note);

    if (! isOn)
    {
        const auto slot = block->bankSlotByNote[(size_t) note];
        jassert (slot >= -1 && slot <= 3);

        if (slot >= 0 && slot <= 3)
        {
            block->bankSlotByNote[(size_t) note] = -1;
            block->bankSlotNote[(size_t) slot] = -1;

            if (auto* engine = block->bankEngines[(size_t) slot].get())
                engine->handleTriggerNoteOff (note);
        }

        reportBankLatch (targetBlock);
        return;
    }

    const auto slotNotes = block->bankSlotNote;
    const auto slot = takeSlotForNote (*block, note, 0, true);

    if (slot < 0)
        return;

    auto* engine = block->bankEngines[(size_t) slot].get();

    if (engine == nullptr)
        return;

    const bool restarted = stopForOtherNote (*engine, slotNotes[(size_t) slot], note);

    setLiveNote (*block, note);

    if (! engine->isPlaying() || restarted)
    {
        restartBankCount (*block, slot);
        rebuildBankPattern (targetBlock, slot, *engine, note, false, nullptr);
    }

    engine->retrigger (note, clampVelocity (velocity));
    reportNoteReceived (targetBlock, note);
    reportBankLatch (targetBlock);
}

//==============================================================================
int BlockRouter::findChainTakers (int source, ChainTakers& out) const
{
    return findChainTakersIn (*blocks, source, out);
}

int BlockRouter::findChainTakersIn (const BlockList& list, int source, ChainTakers& out)
{
    int count = 0;

    auto add = [&] (int block, int bank) {
        if (count < maxChainTakers)
            out[(size_t) count++] = { block, bank };
    };

    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto* block = list[(size_t) i].get();

        if (block == nullptr || i == source)
            continue;

        if (block->isVoidPattern())
        {
            if (patternInputFedBy (*block, source))
                add (i, -1);

            continue;
        }

        bool anyActiveFollowing = false;

        for (int bank = 0; bank < 4; ++bank)
        {
            if (! bankIsActive (*block, bank))
                continue;

            if (bankHasOwnInput (*block, bank))
            {
                if (block->stepFx.isBankFedBy (bank, source))
                    add (i, bank);
            }
            else
            {
                anyActiveFollowing = true;
            }
        }

        if (! patternInputFedBy (*block, source))
            continue;

        const auto liveBank = clampBank (block->stepFx.liveBank);
        const auto follows = block->isInBankMode()
            ? anyActiveFollowing
            : bankIsActive (*block, liveBank) && ! bankHasOwnInput (*block, liveBank);

        if (follows)
            add (i, -1);
    }

    return count;
}

bool BlockRouter::anyBlockTakesChainedNotes() const noexcept
{
    return anyBlockTakesChainedNotesIn (*blocks);
}

bool BlockRouter::anyBlockTakesChainedNotesIn (const BlockList& list) noexcept
{
    auto isChainInput = [] (int channel) {
        return channel == blockInput
            || (channel >= firstPoolInput && channel < firstPoolInput + MidiChannelCode::poolCount);
    };

    for (const auto& block : list)
    {
        if (block == nullptr)
            continue;

        if (isChainInput (block->stepFx.midiInChannel))
            return true;

        for (const auto& bank : block->stepFx.banks)
            if (bank.separateMidiInput && isChainInput (bank.midiInOverrideChannel))
                return true;
    }

    return false;
}
