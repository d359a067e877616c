/*
 * Compiles the blocks' step patterns and puts them into the playback engines. A build gathers
 * steps and prepared settings in a BlockPatternBuild without the engine lock, and a short install
 * then swaps them in. Builds made ahead for a note wait in preparedBuilds until a trigger or a
 * bank rebuild uses them, and their use mark keeps one from being swapped in twice. The last
 * request of a block is kept under its id, so that a later refresh can repeat it. Patterns a
 * caller already holds go in through the apply functions instead.
 */
#include "Processor/PatternBuildService.h"

#include "Processor/BlockRoutingHelpers.h"

#include <optional>

using namespace blockrouting;

//==============================================================================
PatternBuildService::PatternBuildService (BlockList& blockList) : blocks (&blockList)
{
    // Even an empty set goes through the setter, because the setter adds the writeBlockRecords
    // wrapper that builds are given.
    setBuildCallbacks ({});
}

void PatternBuildService::setBuildCallbacks (PatternBuildCallbacks&& callbacks)
{
    // The move comes first, so the wrapper below replaces any writeBlockRecords the caller
    // supplied. It captures this service, which must therefore outlive the callbacks.
    buildCallbacks = std::move (callbacks);

    // Builds run without the engine lock, but the audio thread reads the banks' input fields,
    // which a lane's first defaults rewrite: that write takes the lock.
    buildCallbacks.writeBlockRecords = [this] (const std::function<void()>& write) {
        const EngineLockGate::Scope engines (engineLock);
        write();
    };
}

PatternBlock* PatternBuildService::blockAt (int index) const noexcept
{
    return blockrouting::blockAt (*blocks, index);
}

int PatternBuildService::indexOfBlockId (juce::int64 id) const noexcept
{
    return blockrouting::indexOfBlockId (*blocks, id);
}

PatternBuildRequest PatternBuildService::defaultRequest() noexcept
{
    return {};
}

// The bank is clamped here but the note is not: rebuildBankPattern clamps it beforehand, while
// buildBankPattern lets -1 through.
PatternBuildRequest PatternBuildService::bankRequest (int bank, int note) noexcept
{
    PatternBuildRequest request;
    request.lane = clampBank (bank);
    request.note = note;
    request.useSequenceLayers = true;
    request.forceBankMode = true;
    return request;
}

// The pattern is const and stays whole, so the caller can still report it or return it. The price
// is that the settings are worked out during the call, which swapInPrepared avoids.
void PatternBuildService::installPattern (PlaybackEngine& engine, const CompiledPattern& pattern,
                                          bool keepPosition, int clockMultiplier)
{
    engine.setCompiledSteps (pattern.steps, keepPosition);
    applyPatternSettings (engine, pattern, clockMultiplier);
}

// After the call `steps` holds the list the engine let go of, so a list can serve one install
// only. The form is read without being changed and may serve several engines, as sharedForm does.
void PatternBuildService::swapInPrepared (PlaybackEngine& engine, CompiledStepSequence& steps,
                                          const PlaybackEngine::PreparedPattern& form, bool keepPosition)
{
    engine.swapInCompiledSteps (steps, keepPosition);
    engine.takePattern (form);
}

void PatternBuildService::applyPatternSettings (PlaybackEngine& engine, const CompiledPattern& pattern, int clockMultiplier)
{
    engine.applySequenceSettings (pattern.settings, clockMultiplier, &pattern.runtimeState, 1.0f);
    engine.setMatrixOverrides (pattern.scalarSnapshot);
    engine.setStepModulators (pattern.cadenceSnapshot);
}

void PatternBuildService::rememberBuildRequest (juce::int64 blockId, const PatternBuildRequest& request)
{
    // Replaces any earlier request of the block; refreshAllPatterns and buildBlockPattern repeat
    // the one stored last.
    buildRequests[blockId] = request;
}

void PatternBuildService::buildBlockPatterns (PatternBlockState& state, int blockIndex, const PatternBuildRequest& request,
                                              const PatternBlock* retriggerFrom, BlockPatternBuild& build)
{
    buildPattern (build.pattern, state, blockIndex, request, buildCallbacks);

    // Every engine gets a list of its own to swap in; the pattern keeps its steps for the
    // report and the caller.
    copyPlayedPart (build.pattern.steps, build.primarySteps);
    // refreshBuild is reused for block after block, so both marks are cleared first. One left over
    // from the previous block would swap that block's steps into this block's engines.
    build.sharedWithBanks = false;
    build.retriggered.fill (false);
    // The bank index is known only once the pattern is built. It may differ from the live bank:
    // with pattern bank 2 and live bank 0, the primary engine takes bank 2's multiplier and the
    // shared form below takes bank 0's.
    build.primaryMultiplier = state.stepFx.getBankClockMultiplier (build.pattern.bankIndex);
    build.primaryForm = PlaybackEngine::preparePattern (build.pattern, build.primaryMultiplier);

    for (int bank = 0; bank < 4; ++bank)
        build.bankMultipliers[(size_t) bank] = state.stepFx.getBankClockMultiplier (bank);

    // Outside bank mode the build serves the primary engine alone, even when a block to retrigger
    // from was given.
    if (state.stepFx.midiInputHandling != MidiInputHandling::bankMode)
        return;

    // While a bank takes the global matrix, every bank engine plays the pattern.
    for (int bank = 0; bank < 4 && ! build.sharedWithBanks; ++bank)
        build.sharedWithBanks = bankIsActive (state, bank) && effectiveInput (state, bank) == globalMatrixInput;

    if (build.sharedWithBanks)
    {
        build.sharedMultiplier = state.stepFx.getBankClockMultiplier (clampBank (state.stepFx.liveBank));
        build.sharedForm = PlaybackEngine::preparePattern (build.pattern, build.sharedMultiplier);

        // Four copies are needed because each swap uses one up; the form is common to the four
        // engines.
        for (auto& steps : build.sharedSteps)
            copyPlayedPart (build.pattern.steps, steps);
    }

    if (retriggerFrom == nullptr)
        return;

    // A bank engine that plays a held note takes the bank's pattern for that note.
    for (int bank = 0; bank < 4; ++bank)
    {
        const auto* engine = retriggerFrom->bankEngines[(size_t) bank].get();
        // With slot notes 60, -1, 64, -1 and the engines playing, banks 0 and 2 get patterns of
        // their own for notes 60 and 64; the two free slots are passed over.
        const auto slotNote = retriggerFrom->bankSlotNote[(size_t) bank];

        if (slotNote >= 0 && engine != nullptr && engine->isPlaying())
        {
            buildPattern (build.bankPatterns[(size_t) bank], state, blockIndex, bankRequest (bank, clampNote (slotNote)),
                          buildCallbacks);
            build.bankForms[(size_t) bank] = PlaybackEngine::preparePattern (build.bankPatterns[(size_t) bank],
                                                                             build.bankMultipliers[(size_t) bank]);
            build.retriggered[(size_t) bank] = true;
        }
    }
}

void PatternBuildService::installBlockPatterns (PatternBlock& block, BlockPatternBuild& build, bool keepPosition)
{
    // Nothing here allocates or frees: the lists move in by swaps and the lists the engines
    // let go of stay in the build until it is reused or destroyed, after the lock.
    const EngineLockGate::Scope engines (engineLock);
    swapBuildIntoEngines (block, build, keepPosition);
}

// Makes the same swaps without the lock, so it is only for a block the audio thread cannot reach.
void PatternBuildService::installBuildInUnlistedBlock (PatternBlock& block, BlockPatternBuild& build, bool keepPosition)
{
    swapBuildIntoEngines (block, build, keepPosition);
}

void PatternBuildService::swapBuildIntoEngines (PatternBlock& block, BlockPatternBuild& build, bool keepPosition)
{
    // The steps move in by swaps, the settings as the build prepared them: nothing is worked out here.
    if (block.primaryEngine != nullptr)
        swapInPrepared (*block.primaryEngine, build.primarySteps, build.primaryForm, keepPosition);

    // keepPosition governs the primary engine alone: the bank engines keep their position here
    // even when it is false.
    if (build.sharedWithBanks)
        for (int bank = 0; bank < 4; ++bank)
            if (auto* engine = block.bankEngines[(size_t) bank].get())
                swapInPrepared (*engine, build.sharedSteps[(size_t) bank], build.sharedForm, true);

    // Patterns for held notes go in only when positions are kept; rebuildBlockPattern does not ask
    // for them otherwise.
    if (! keepPosition)
        return;

    for (int bank = 0; bank < 4; ++bank)
    {
        auto* engine = block.bankEngines[(size_t) bank].get();

        // A bank engine that stopped since the build (on the audio thread) is left alone, as it
        // would have been had the build run under the lock.
        if (! build.retriggered[(size_t) bank] || engine == nullptr || ! engine->isPlaying())
            continue;

        // Runs after the shared pass, so a bank with a held note ends up with that note's pattern
        // instead of the shared one. The swap takes the steps straight out of bankPatterns, which
        // then no longer holds them.
        swapInPrepared (*engine, build.bankPatterns[(size_t) bank].steps, build.bankForms[(size_t) bank], true);
    }
}

bool PatternBuildService::rebuildBlockPattern (int blockIndex, bool keepPosition, const PatternBuildRequest& request,
                                               CompiledPattern* out, bool retriggerBanks)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->primaryEngine == nullptr)
        return false;

    // A Void block counts as handled although nothing is built: `out` is emptied so that the
    // caller reads no stale pattern, and the stored request is left as it was.
    if (block->isVoidPattern())
    {
        if (out != nullptr)
            *out = CompiledPattern();

        return true;
    }

    buildRequests[block->blockId] = request;

    // The build outlives the lock scope inside installBlockPatterns, so the lists the engines gave
    // up are freed on return, after that scope has ended.
    auto build = std::make_unique<BlockPatternBuild>();
    buildBlockPatterns (*block, blockIndex, request, retriggerBanks && keepPosition ? block : nullptr, *build);
    installBlockPatterns (*block, *build, keepPosition);

    // Reported before the move below, which takes the pattern's contents away.
    if (onPatternCompiled)
        onPatternCompiled (blockIndex, build->pattern);

    if (out != nullptr)
        *out = std::move (build->pattern);

    return true;
}

void PatternBuildService::rebuildOnTrigger (juce::int64 blockId, bool firstOfPair)
{
    // Every trigger of a block's own engine rebuilds its pattern twice, once from each of the
    // engine's two trigger callbacks, for the live note the router has just set. A build made
    // ahead for that note serves both: the first swaps it in, the second finds it in place.
    if (blockId == 0)
        return;

    // The block the router named before it took the lock, when it is this one: no search.
    const auto expectedHere = expected.blockId == blockId && blockAt (expected.index) != nullptr
        && blockAt (expected.index)->blockId == blockId;
    // The remembered index counts only while the block found there still has this id. If the list
    // has changed since expectTrigger, the search by id takes over.
    const auto index = expectedHere ? expected.index : indexOfBlockId (blockId);
    auto* block = blockAt (index);

    if (block == nullptr)
        return;

    const auto& runtime = block->runtimeState;

    // A build made ahead assumed the same note as live and reference note. With 64 live and 60 as
    // reference it would not fit, so the full rebuild runs.
    if (runtime.currentNote == runtime.referenceNote && block->primaryEngine != nullptr && ! block->isVoidPattern())
    {
        if (firstOfPair)
        {
            // The build read the runtime state of its own time, so the step count must still
            // agree. If it was made at count 4 and the block now stands at 5, the pattern is
            // rebuilt.
            if (auto* prepared = findPreparedBuild (blockId, -1, runtime.currentNote, PreparedBuild::Use::fresh);
                prepared != nullptr && prepared->runtime.stepCount == runtime.stepCount)
            {
                // Stores the same request the full rebuild below would store, without the fixed
                // note the build was made with.
                buildRequests[blockId] = defaultRequest();
                installBlockPatterns (*block, *prepared->build, true);
                // primarySteps now holds the engine's former list, so this mark keeps the build
                // from being swapped in again. The pattern kept its own steps and can still be
                // reported, now and at the second callback.
                prepared->use = PreparedBuild::Use::installed;

                reportPreparedPattern (index, prepared->build->pattern);

                return;
            }
        }
        else if (auto* installed = findPreparedBuild (blockId, -1, runtime.currentNote, PreparedBuild::Use::installed))
        {
            // The second callback installs nothing. Marking the build as spent keeps a later
            // trigger of the same note from taking it as the second half of its own pair.
            installed->use = PreparedBuild::Use::spent;

            reportPreparedPattern (index, installed->build->pattern);

            return;
        }
    }

    // Reached when no prepared build fits, and for a Void block, which rebuildBlockPattern answers
    // without building. Patterns for notes held on the banks are not requested here.
    rebuildBlockPattern (index, true, defaultRequest(), nullptr, false);
}

void PatternBuildService::reportPreparedPattern (int blockIndex, const CompiledPattern& pattern)
{
    // One report goes out at most: the general callback is a fallback for when no callback for
    // prepared patterns is set.
    if (onPreparedPatternCompiled)
        onPreparedPatternCompiled (blockIndex, pattern);
    else if (onPatternCompiled)
        onPatternCompiled (blockIndex, pattern);
}

// Bank -1 stands for the block's own pattern, 0 to 3 for a bank's. The pointer leads into
// preparedBuilds and must not be kept across addPreparedBuild or discardPreparedBuilds.
PatternBuildService::PreparedBuild* PatternBuildService::findPreparedBuild (juce::int64 blockId, int bank, int note,
                                                                            PreparedBuild::Use use)
{
    const auto matches = [&] (const PreparedBuild& prepared) {
        return prepared.blockId == blockId && prepared.bank == bank && prepared.note == note && prepared.use == use;
    };

    // The hint from expectTrigger passes the same test as the entries in the search, so one for
    // another note, or one already used, is ignored.
    if (expected.prepared != nullptr && matches (*expected.prepared))
        return expected.prepared;

    for (auto& prepared : preparedBuilds)
        if (matches (prepared))
            return &prepared;

    return nullptr;
}

void PatternBuildService::expectTrigger (int blockIndex, int note)
{
    // The former expectation is dropped first, so an index without a block cannot leave the
    // previous trigger's build behind as a hint.
    expected = {};

    if (auto* block = blockAt (blockIndex))
    {
        expected.blockId = block->blockId;
        expected.index = blockIndex;
        // The search is done here, ahead of the trigger, so that rebuildOnTrigger normally finds
        // its build at the first comparison.
        expected.prepared = findPreparedBuild (block->blockId, -1, note, PreparedBuild::Use::fresh);
    }
}

void PatternBuildService::buildTriggerPattern (int blockIndex, int note, CompiledPattern& out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return;

    // As prepareBlockBuild builds a block's own pattern for a note.
    auto request = defaultRequest();
    // Only compiles: no engine is touched, no request is stored and no callback reports the
    // pattern. Without a block at the index, `out` stays as it was.
    request.note = clampNote (note);
    buildPattern (out, *block, blockIndex, request, buildCallbacks);
}

bool PatternBuildService::rebuildBankPattern (int blockIndex, int bank, PlaybackEngine& engine, int note,
                                              bool keepPosition, CompiledPattern* out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->isVoidPattern())
        return false;

    // Clamped before the search, because a bank of -1 would match the block's own prepared build
    // instead of a bank's.
    bank = clampBank (bank);

    // A prepared build serves only callers that want no pattern back, since the swap takes the
    // steps out of it and would leave nothing complete to return.
    if (out == nullptr)
    {
        if (auto* prepared = findPreparedBuild (block->blockId, bank, clampNote (note), PreparedBuild::Use::fresh))
        {
            auto& build = *prepared->build;
            // A bank build carries its steps in the pattern itself; prepareBankBuild does not fill
            // primarySteps.
            swapInPrepared (engine, build.pattern.steps, build.primaryForm, keepPosition);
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

bool PatternBuildService::buildBlockPattern (int blockIndex, CompiledPattern& out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr || block->isVoidPattern())
        return false;

    // Repeats the block's last request, so the result matches what a refresh would build; a block
    // without a stored request gets the default one.
    const auto stored = buildRequests.find (block->blockId);
    buildPattern (out, *block, blockIndex, stored != buildRequests.end() ? stored->second : defaultRequest(),
                  buildCallbacks);
    return true;
}

bool PatternBuildService::buildBankPattern (int blockIndex, int bank, int note, CompiledPattern& out)
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    // The lower limit is -1, not 0, so a request without a note passes unchanged: 200 becomes 127
    // and -5 becomes -1.
    buildPattern (out, *block, blockIndex, bankRequest (bank, juce::jlimit (-1, 127, note)), buildCallbacks);
    return true;
}

namespace
{
    /** Runs `install` on an engine with its applying-pattern mark set, then rewinds it when asked. */
    template <typename Install>
    void applyToEngine (PlaybackEngine& engine, bool resetPosition, Install&& install)
    {
        engine.setApplyingPattern (true);
        install();

        if (resetPosition)
            engine.setStepPosition (0);

        // The mark comes off after the rewind, so the change of position still falls within the
        // applying of the pattern.
        engine.setApplyingPattern (false);
    }
}

// A negative bank selects the primary engine, which is returned whether it plays or not; a bank
// engine is returned only while it plays. Banks above 3 are clamped to 3 by getBankEngine.
PlaybackEngine* PatternBuildService::applyTargetOf (int blockIndex, int bank) const noexcept
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return nullptr;

    if (bank < 0)
        return block->primaryEngine.get();

    // A bank engine that stopped takes nothing.
    auto* engine = block->getBankEngine (bank);
    return engine != nullptr && engine->isPlaying() ? engine : nullptr;
}

bool PatternBuildService::applyBlockPattern (int blockIndex, const CompiledPattern& pattern, bool resetPosition)
{
    auto* engine = applyTargetOf (blockIndex, -1);

    if (engine == nullptr)
        return false;

    applyToEngine (*engine, resetPosition, [&] {
        // blockAt cannot be null here, as applyTargetOf has just found an engine in that block.
        // The position is kept by the install itself; a rewind is left to applyToEngine.
        installPattern (*engine, pattern, true, blockAt (blockIndex)->stepFx.getBankClockMultiplier (pattern.bankIndex));
    });
    return true;
}

bool PatternBuildService::applyBankPattern (int blockIndex, int bank, const CompiledPattern& pattern, bool resetPosition)
{
    auto* engine = applyTargetOf (blockIndex, bank);

    if (engine == nullptr)
        return false;

    applyToEngine (*engine, resetPosition, [&] {
        // The multiplier follows the bank the pattern was built for, not the bank it is applied
        // to: a pattern of bank 3 applied to bank 1 runs at bank 3's multiplier.
        installPattern (*engine, pattern, true, blockAt (blockIndex)->stepFx.getBankClockMultiplier (pattern.bankIndex));
    });
    return true;
}

bool PatternBuildService::preparePatternInstall (int blockIndex, const CompiledPattern& pattern, PatternInstall& out) const
{
    auto* block = blockAt (blockIndex);

    if (block == nullptr)
        return false;

    // The copy and the form are made ahead here, so that applying the install later comes down to
    // swaps. The caller's pattern stays whole.
    copyPlayedPart (pattern.steps, out.steps);
    out.form = PlaybackEngine::preparePattern (pattern, block->stepFx.getBankClockMultiplier (pattern.bankIndex));
    return true;
}

bool PatternBuildService::applyBlockPattern (int blockIndex, PatternInstall& install, bool resetPosition)
{
    auto* engine = applyTargetOf (blockIndex, -1);

    if (engine == nullptr)
        return false;

    // Afterwards install.steps holds the engine's former list, so the install must be prepared
    // anew before it can be applied again.
    applyToEngine (*engine, resetPosition, [&] { swapInPrepared (*engine, install.steps, install.form, true); });
    return true;
}

bool PatternBuildService::applyBankPattern (int blockIndex, int bank, PatternInstall& install, bool resetPosition)
{
    auto* engine = applyTargetOf (blockIndex, bank);

    if (engine == nullptr)
        return false;

    applyToEngine (*engine, resetPosition, [&] { swapInPrepared (*engine, install.steps, install.form, true); });
    return true;
}

void PatternBuildService::notifyPatternCompiled (int blockIndex, const CompiledPattern& pattern)
{
    if (onPatternCompiled)
        onPatternCompiled (blockIndex, pattern);
}

void PatternBuildService::applySequenceSettingsToEngines (int blockIndex)
{
    // A listed block plays: its engines take the settings under the engine lock.
    if (auto* block = blockAt (blockIndex))
        applySequenceSettingsToEngines (*block, engineLock.getLock());
}

void PatternBuildService::applySequenceSettingsToEngines (PatternBlock& blockToSet)
{
    applySequenceSettingsToEngines (blockToSet, nullptr);
}

void PatternBuildService::applySequenceSettingsToEngines (PatternBlock& blockToSet, juce::CriticalSection* lockForEngines)
{
    auto* block = &blockToSet;

    // The layers are read by settingsForLayer below, so they must be filled in first.
    if (! block->stepFxBankSequenceLayersInitialised)
        block->initialiseSequenceLayers();

    const auto primeBank = block->stepFx.primeBank;
    // A prime bank from 0 to 3 overrides the layer choice for every engine. With prime bank 2 they
    // all take layer 2's settings but keep their own clock multipliers; with -1, bank engine k
    // takes layer k and the primary engine the live bank's layer.
    const bool hasPrime = primeBank >= 0 && primeBank <= 3;

    auto settingsForLayer = [block] (int layer) {
        jassert (layer >= 0 && layer <= 3);
        // Starts from the main settings, so the fields that assignKeepingPermanentFields leaves
        // alone keep the main values whatever the layer holds.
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
        // A copy, so that the held note can be put in without changing the block's live state. If
        // the block's live note is 60 and the slot holds 64, this bank's settings are applied for
        // 64; a free slot keeps the block's notes.
        runtime = block->runtimeState;
        const auto slotNote = block->bankSlotNote[(size_t) bank];

        if (slotNote >= 0)
        {
            runtime.currentNote = slotNote;
            runtime.referenceNote = slotNote;
        }
    }

    // A block out of the audio thread's reach takes its settings without the lock.
    jassert (lockForEngines == nullptr || lockForEngines == engineLock.getLock());
    // Declared outside the condition, so that a lock taken inside it is held until the function
    // returns and covers the engine calls below.
    std::optional<EngineLockGate::Scope> engines;

    if (lockForEngines != nullptr)
        engines.emplace (engineLock, __FILE__, __LINE__);

    if (block->primaryEngine != nullptr)
        block->primaryEngine->applySequenceSettings (primarySettings, block->stepFx.getBankClockMultiplier (liveBank),
                                                     &block->runtimeState, 1.0f);

    for (int bank = 0; bank < 4; ++bank)
        if (auto* engine = block->bankEngines[(size_t) bank].get())
            engine->applySequenceSettings (bankSettings[(size_t) bank], block->stepFx.getBankClockMultiplier (bank),
                                           &bankRuntimes[(size_t) bank], 1.0f);
}

void PatternBuildService::refreshAllPatterns()
{
    // Gathers the requests of the blocks met in this pass. Replacing the stored map with it at the
    // end drops the entries of blocks that have left the list or become Void.
    std::map<juce::int64, PatternBuildRequest> visited;

    for (int i = 0; i < (int) blocks->size(); ++i)
    {
        auto* block = blockAt (i);

        if (block == nullptr || block->isVoidPattern() || block->primaryEngine == nullptr)
            continue;

        const auto stored = buildRequests.find (block->blockId);
        const auto request = stored != buildRequests.end() ? stored->second : defaultRequest();
        buildRequests[block->blockId] = request;
        // Noted before shouldRefreshBlock is asked, so a block skipped there keeps its request for
        // the next refresh.
        visited[block->blockId] = request;

        if (shouldRefreshBlock && ! shouldRefreshBlock (i, request))
            continue;

        // Each block is built without the engine lock and installed under it at once, so the
        // audio thread waits at most for one block's swaps, never for a build.
        buildBlockPatterns (*block, i, request, block, refreshBuild);
        // The lists given up by this block's engines stay in refreshBuild, and the next build
        // overwrites them outside the lock.
        installBlockPatterns (*block, refreshBuild, true);

        if (onBlockRefreshed)
            onBlockRefreshed (i, request);

        if (onPatternCompiled)
            onPatternCompiled (i, refreshBuild.pattern);
    }

    buildRequests = std::move (visited);
}

//==============================================================================
PatternBuildService::PreparedBuild& PatternBuildService::addPreparedBuild (const PatternBlock& block, int bank, int note)
{
    expected.prepared = nullptr;   // the builds may move
    auto& prepared = preparedBuilds.emplace_back();
    prepared.blockId = block.blockId;
    prepared.bank = bank;
    prepared.note = note;
    prepared.build = std::make_unique<BlockPatternBuild>();
    // The reference is good only until another build is added. The BlockPatternBuild sits behind
    // its own pointer and does not move with the entry.
    return prepared;
}

void PatternBuildService::prepareBlockBuild (PatternBlock& block, int blockIndex, int note)
{
    // Built as after the router sets the block's live note: a request for the note
    // reads the block's runtime state with that note in it.
    auto& prepared = addPreparedBuild (block, -1, note);
    // Kept as the state expected at the trigger: rebuildOnTrigger compares its step count with the
    // block's before using the build.
    prepared.runtime = block.runtimeState;
    prepared.runtime.currentNote = note;
    prepared.runtime.referenceNote = note;

    auto request = defaultRequest();
    request.note = note;
    // No block to retrigger from is passed, because the full rebuild this build replaces does not
    // ask for held bank notes either.
    buildBlockPatterns (block, blockIndex, request, nullptr, *prepared.build);
}

void PatternBuildService::prepareBankBuild (PatternBlock& block, int blockIndex, int bank, int note)
{
    auto& build = *addPreparedBuild (block, bank, note).build;
    // Fills only the pattern and primaryForm, the two parts rebuildBankPattern swaps in, so this
    // build must not be given to installBlockPatterns. The bank and note must already be clamped,
    // as the later search looks for clamped values.
    buildPattern (build.pattern, block, blockIndex, bankRequest (bank, note), buildCallbacks);
    build.primaryForm = PlaybackEngine::preparePattern (build.pattern, block.stepFx.getBankClockMultiplier (bank));
}

void PatternBuildService::discardPreparedBuilds()
{
    // The hint points into the list and has to go with it; the expected block id and index remain,
    // so the trigger still finds its block without a search.
    expected.prepared = nullptr;
    preparedBuilds.clear();
}
