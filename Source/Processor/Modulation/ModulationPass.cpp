/*
 * Moves the stepped rows on by the steps each engine has played, then rebuilds or rewinds what
 * changed. evaluatePass goes through the blocks under the state lock, and an EngineStepper
 * advances the row runtimes of each engine that has steps to account for. It steps amount rows
 * before the rows they modulate and collects what changed in BlockPassResults. Engine values are
 * set at once, while rebuilds and rewinds are gathered in PassWork. installPassWork then builds
 * the patterns, takes the audio lock only for each install, and does the rewinds last.
 */
#include "Processor/Modulation/ModulationRows.h"

using namespace modulationrows;

//==============================================================================
// The modulation pass: the stepped rows move on with the steps the engines played.

/** What one pass found to do once its evaluation let the state lock go. */
struct GlobalModulation::PassWork
{
    struct BankRebuild
    {
        // The generation is the bank's at the time of the request; the install compares it with
        // the current one.
        int block = 0, bank = 0, note = -1, generation = 0;
        bool full = false;
    };

    // Block index to whether the rebuild is a full one.
    std::map<int, bool> blocksToRebuild;
    std::map<std::pair<int, int>, BankRebuild> bankRebuilds;
    std::set<int> blocksToRewind;
    // Block and bank to the generation the bank had when its step reset fired.
    std::map<std::pair<int, int>, int> banksToRewind;
};

/** Steps the rows of one engine of a block: the block's own rows, then the global rows that
    reach it at the engine's note, each owing the advances of the steps the engine played. */
struct GlobalModulation::EngineStepper
{
    // The engine must exist, as its step count is read here. The members are initialised in the
    // order they are declared, so block has to stay before slot and engine, and engine before
    // stepCount. Looking up the state with operator[] creates it for a block that has none.
    EngineStepper (GlobalModulation& m, const EngineToStep& e, BlockPassResults& r)
        : modulation (m),
          what (e),
          results (r),
          block (*m.core.blocks[(size_t) e.blockIndex]),
          slot (m.blockModulationStates[block.blockId].slots[(size_t) e.slotIndex]),
          engine (e.bankEngine ? block.bankEngines[(size_t) e.bank].get() : block.primaryEngine.get()),
          stepCount (juce::jmax (1, engine->getInstalledStepCount()))
    {
    }

    GlobalModulation& modulation;
    const EngineToStep& what;
    BlockPassResults& results;
    PatternBlock& block;
    ModulationSlot& slot;
    const PlaybackEngine* engine;
    const int stepCount;
    // Stays -1 until stepGlobalRows sets it; only the global rows read it.
    int note = -1;

    void reportPattern (int destination, bool fromPatternRow)
    {
        // On the primary engine, a block's own patternBank row only asks for the bank choice to be
        // worked out again. stepPrimaryEngine then rebuilds if the choice really differs.
        if (! what.bankEngine && fromPatternRow && destination == MatrixDestination::patternBank)
        {
            results.bankChoiceChanged = true;
            return;
        }

        results.patternChanged = true;
        // Once set, a full rebuild stays set, whichever rows report after it.
        results.fullRebuild = results.fullRebuild || isFullRebuildDestination (destination);
    }

    // Reports the destination a row has let go of, so that the engine value or pattern it had
    // shaped is made again without it.
    void withdraw (int previous)
    {
        const auto traits = getMatrixDestinationTraits (previous);

        if (MatrixDestination::isPatternRowAmount (previous))
            reportPattern (previous, true);
        else if (traits.passDriven && traits.handling == MatrixDestinationHandling::EngineValue)
            results.engineValuesChanged = true;
        else if (traits.passDriven && traits.handling == MatrixDestinationHandling::PatternRebuild)
            reportPattern (previous, true);
    }

    juce::int64 advanceRow (MatrixRowRuntime& runtime, const MatrixRow& row, bool rebound, bool secondSweep)
    {
        // Works out how many advances the row owes for the steps played. For a sourceDetail2Id
        // above 64 the reading passed is 0 and the engine is not asked.
        const auto owed = matrixCadenceAdvances (row, runtime, rebound, what.steps, stepCount,
                                                 row.sourceDetail2Id > 64 ? 0 : sourceStepReading (engine, row));

        for (juce::int64 n = 0; n < owed; ++n)
        {
            // The random number is drawn for each advance, whether or not the row's source uses
            // it.
            const auto v = runtime.advance (row, modulation.matrixRandom.nextFloat());

            // Checked after each advance, not only the last: with 3 advances owed and the reset
            // active only on the second, it still fires.
            if (secondSweep && row.destinationId == MatrixDestination::stepReset && matrixRowStepResetActive (row, v))
                results.stepResetFired = true;
        }

        return owed;
    }

    // Binds, starts and advances one of the block's own rows. The first sweep takes amount rows
    // only; the second takes the others, with their amounts already modulated.
    void stepPatternRow (int k, const MatrixRow& row, bool firstSweep, bool amountModulated)
    {
        auto& runtime = slot.runtimes[(size_t) k];
        // Read before bind or reset, since both can change what the runtime is bound to.
        const auto previous = runtime.cacheValid ? runtime.cachedDestinationId : 1;
        const auto previousTraits = getMatrixDestinationTraits (previous);

        const bool applicable = row.passesBankGate (what.bank)
            && (firstSweep ? (row.isAmountRowFor (k, what.bank) && row.isPassStepped (what.bankEngine))
                           : row.isPassStepped (what.bankEngine, amountModulated));

        if (! applicable)
        {
            // The loss is reported before the reset, so a row that stops applying has its effect
            // taken out of the sound.
            withdraw (previous);
            runtime.reset();
            return;
        }

        const auto rebound = runtime.bind (row);

        if (rebound && previousTraits.passDriven)
            withdraw (previous);

        const auto traits = getMatrixDestinationTraits (row.destinationId);
        bool firstValue = false;

        // A row that holds a value needs one before its first advance.
        if (traits.holdsValue && ! runtime.hasValue)
        {
            runtime.initialiseValue (row, modulation.matrixRandom.nextFloat());
            firstValue = true;

            // Only for the second sweep: the first reports a first value as a pattern change
            // further down.
            if (! firstSweep && traits.handling == MatrixDestinationHandling::EngineValue)
                results.engineValuesChanged = true;
        }

        // Taken before the advances, so the test below compares the value before this pass with
        // the one after it.
        const auto old = runtime.hasValue ? runtime.value : -1.0f;
        const auto owed = advanceRow (runtime, row, rebound, ! firstSweep);

        if (firstSweep)
        {
            // Any advance of an amount row counts as a change; the mapped value is not compared
            // here.
            if (rebound || firstValue || owed > 0)
                reportPattern (row.destinationId, true);

            return;
        }

        // If several advances end on a value that maps to the same result, no rebuild is asked
        // for.
        if (traits.handling == MatrixDestinationHandling::PatternRebuild && runtime.hasValue
            && (rebound || (owed > 0 && row.mappedValueChanged (old, runtime.value))))
            reportPattern (row.destinationId, true);

        if (traits.handling == MatrixDestinationHandling::EngineValue && owed > 0)
            results.engineValuesChanged = true;
    }

    /** The block's own rows aimed at other rows' amounts: stepped before the others. */
    void stepPatternAmountRows()
    {
        const auto& rows = block.stepFx.patternMatrix;

        for (int k = 0; k < numPatternRows; ++k)
            if (MatrixDestination::isPatternRowAmount (rows[(size_t) k].destinationId))
                stepPatternRow (k, rows[(size_t) k], true, false);
    }

    /** The block's other rows, with the amounts the amount rows set. */
    void stepPatternRows (const MatrixSourceSnapshot& snapshot)
    {
        // The values are read after stepPatternAmountRows has run; taken earlier, the amounts
        // would lag one pass behind.
        const auto& rows = block.stepFx.patternMatrix;
        PatternRowValues values;

        for (int k = 0; k < numPatternRows; ++k)
        {
            values.value[(size_t) k] = slot.runtimes[(size_t) k].value;
            values.hasValue[(size_t) k] = slot.runtimes[(size_t) k].hasValue;
        }

        // Kept in scope until the last row is stepped, because the view is filled with the help of
        // its rows.
        MatrixModulationCache::ScratchUse scratch (modulation.modulationCache());
        PatternRowView view;
        modulatePatternRows (rows, snapshot, values, what.bank, *scratch.rows, view);

        // Rows are sorted into sweeps by the destination in the block's own matrix, the same test
        // stepPatternAmountRows uses, so a row is stepped in exactly one of them.
        for (int k = 0; k < numPatternRows; ++k)
            if (! MatrixDestination::isPatternRowAmount (rows[(size_t) k].destinationId))
                stepPatternRow (k, *view.rows[(size_t) k], false, view.amountModulated[(size_t) k]);
    }

    // Runtimes for global rows lie after the block's own, from firstGlobalRuntime on. They belong
    // to the engine's slot, so one global row can stand at different steps in different blocks and
    // banks.
    void stepGlobalRow (int j, const MatrixRow& row, bool secondSweep)
    {
        auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + j)];
        const auto previous = runtime.cacheValid ? runtime.cachedDestinationId : 1;

        if (! modulation.rowReachesBlock (row, what.blockIndex, note) || ! row.isPassStepped (what.bankEngine))
        {
            // Only a runtime that was bound has an effect to take back; otherwise each pass would
            // ask for a rebuild.
            if (runtime.cacheValid)
                reportPattern (previous, false);

            runtime.reset();
            return;
        }

        const auto wasBound = runtime.cacheValid;
        const auto rebound = runtime.bind (row);

        // On a first binding there is no earlier destination to report.
        if (rebound && wasBound)
            reportPattern (previous, false);

        const auto traits = getMatrixDestinationTraits (row.destinationId);
        bool firstValue = false;

        if (traits.holdsValue && ! runtime.hasValue)
        {
            runtime.initialiseValue (row, modulation.matrixRandom.nextFloat());
            firstValue = true;
        }

        const auto owed = advanceRow (runtime, row, rebound, secondSweep);

        // A step reset row changes no pattern; its effect goes through stepResetFired in
        // advanceRow.
        if (traits.handling != MatrixDestinationHandling::StepReset && (rebound || firstValue || owed > 0))
            reportPattern (row.destinationId, false);
    }

    /** The global rows that reach the block at the engine's note: the rows aimed at other rows'
        amounts first, then the others with the amounts those set. */
    void stepGlobalRows (const MatrixSourceSnapshot& snapshot)
    {
        // Settled before any row is stepped, because rowReachesBlock depends on it. A primary
        // engine without a current note uses -1.
        if (what.bankEngine)
            note = modulation.bankTriggerNote (what.blockIndex, what.bank);
        else
            note = block.runtimeState.currentNote >= 0 ? juce::jmin (block.runtimeState.currentNote, 127) : -1;

        const auto& globalRows = modulation.core.globalMatrixRows;
        bool anyAmountValue = false;
        std::array<float, 64> amountValues;
        amountValues.fill (-1.0f);

        for (int j = 0; j < numGlobalRows; ++j)
        {
            const auto& row = globalRows[(size_t) j];

            if (! MatrixDestination::isGlobalRowAmount (row.destinationId))
                continue;

            stepGlobalRow (j, row, false);
            // Read after stepping, so the rows below get this pass's amounts.
            const auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + j)];

            if (runtime.hasValue)
            {
                amountValues[(size_t) j] = runtime.value;
                anyAmountValue = true;
            }
        }

        // Without any amount value the shared rows are used, which saves applying amounts for this
        // engine.
        const auto& modulated = modulation.globalRowsWithAmounts (anyAmountValue ? &amountValues : nullptr, snapshot);

        for (int j = 0; j < numGlobalRows; ++j)
            if (! MatrixDestination::isGlobalRowAmount (globalRows[(size_t) j].destinationId))
                stepGlobalRow (j, *modulated[(size_t) j], true);
    }
};

// Returns references held in the cache, so the result should be used up before the next call,
// which can write the same storage again.
const GlobalModulation::RowRefs& GlobalModulation::globalRowsWithAmounts (const std::array<float, numGlobalRows>* amountValues,
                                                                          const MatrixSourceSnapshot& snapshot)
{
    auto& cache = modulationCache();

    if (amountValues != nullptr)
    {
        cache.ensureEventRows (core.globalMatrixRows, globalEventValues, globalEventStepMasks);
        cache.applyAmounts (cache.peekAmounts, cache.rawRefs, snapshot, amountValues->data(), numGlobalRows);
        return cache.peekAmounts.refs;
    }

    cache.ensureShared (core.globalMatrixRows, globalEventValues, globalEventStepMasks, snapshot);
    return *cache.rawModulated;
}

// The order matters: amount rows first, then the block's other rows, then the global rows. The
// sources are captured once, so both groups of rows see the same values.
void GlobalModulation::stepBlockForEngine (const EngineToStep& engine, BlockPassResults& results)
{
    EngineStepper stepper (*this, engine, results);
    stepper.stepPatternAmountRows();

    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    stepper.stepPatternRows (snapshot);
    stepper.stepGlobalRows (snapshot);
}

//==============================================================================
namespace
{
    bool anyBound (const ModulationSlot& slot) noexcept
    {
        for (const auto& runtime : slot.runtimes)
            if (runtime.cacheValid)
                return true;

        return false;
    }
}

// The state lock is released between the two halves. Without a router the rows still advance, but
// nothing is rebuilt or rewound.
void GlobalModulation::runBlockModulationPass()
{
    PassWork work;
    evaluatePass (work);

    if (core.router != nullptr)
        installPassWork (work);
}

void GlobalModulation::evaluatePass (PassWork& work)
{
    // The evaluation reads the engines' counters (atomics) and the block list, which changes
    // only under the state lock: the audio thread is not kept waiting for it.
    const StateLock::ScopedLockType sl (core.stateLock);
    std::set<juce::int64> seen;
    const bool globalIdle = allInert (core.globalMatrixRows);

    for (int i = 0; i < (int) core.blocks.size(); ++i)
    {
        auto* block = core.blocks[(size_t) i].get();

        if (block == nullptr)
            continue;

        // Noted before the engine is checked, so a block that has no engine yet keeps its state.
        seen.insert (block->blockId);

        if (block->primaryEngine == nullptr)
            continue;

        // Rows that cannot act step nothing; runtimes they left bound are still released.
        const bool rowsIdle = globalIdle && allInert (block->stepFx.patternMatrix);

        if (block->isInBankMode())
            stepBankEngines (i, *block, rowsIdle, work);
        else
            stepPrimaryEngine (i, *block, rowsIdle, work);
    }

    // Drops the states of blocks no longer in the list. erase returns the following iterator, so
    // the loop has no increment of its own.
    for (auto it = blockModulationStates.begin(); it != blockModulationStates.end();)
        it = seen.count (it->first) != 0 ? std::next (it) : blockModulationStates.erase (it);
}

// Steps each playing bank with its own slot: slot 0 belongs to the primary engine, slots 1 to 4 to
// banks 0 to 3.
void GlobalModulation::stepBankEngines (int blockIndex, PatternBlock& block, bool rowsIdle, PassWork& work)
{
    auto& state = blockModulationStates[block.blockId];
    // The primary engine's state is cleared on every pass in bank mode, so its rows start afresh
    // when the block returns to it.
    state.slots[0].reset();
    state.chosenPatternBank = -1;
    state.lastBuiltBank = -1;

    for (int b = 0; b < 4; ++b)
    {
        auto& slot = state.slots[(size_t) (1 + b)];
        const auto generation = block.bankBuildGeneration[(size_t) b].load();

        // A changed generation means the bank was started or built anew, so its rows begin again
        // instead of carrying on from the old run.
        if (slot.bankGeneration != generation)
        {
            slot.resetRuntimes();
            slot.lastEngineStepCounter = 0;
            slot.engineCounterPrimed = false;
            slot.bankGeneration = generation;
        }

        // Reads and clears in one step, so a step counted at the same moment waits for the next
        // pass and is not lost. It comes before the playing check, which drops the leftover steps
        // of a stopped bank.
        const auto steps = (juce::uint32) block.bankStepCount[(size_t) b].exchange (0);
        auto* engine = block.bankEngines[(size_t) b].get();

        if (engine == nullptr || ! engine->isPlaying())
        {
            slot.resetRuntimes();
            continue;
        }

        // Idle rows still go through when a runtime is bound, since that run is what releases it.
        if (steps == 0 || (rowsIdle && ! anyBound (slot)))
            continue;

        BlockPassResults results;
        stepBlockForEngine ({ blockIndex, 1 + b, b, true, steps }, results);

        if (results.engineValuesChanged)
            engine->setMatrixOverrides (getPatternScalarSnapshot (blockIndex, b, b));

        if (results.patternChanged)
        {
            const auto note = bankTriggerNote (blockIndex, b);

            // Without a trigger note there is nothing to build the bank's pattern for.
            if (note >= 0)
            {
                auto& entry = work.bankRebuilds[{ blockIndex, b }];
                // The old entry's flag is read before the assignment replaces it, so a full
                // rebuild already asked for is kept.
                entry = { blockIndex, b, note, generation, entry.full || results.fullRebuild };
            }
        }

        if (results.stepResetFired)
            work.banksToRewind[{ blockIndex, b }] = generation;
    }
}

void GlobalModulation::stepPrimaryEngine (int blockIndex, PatternBlock& block, bool rowsIdle, PassWork& work)
{
    auto& state = blockModulationStates[block.blockId];

    for (int b = 0; b < 4; ++b)
    {
        // Steps counted for the banks are dropped, so they are not owed when the block turns to
        // bank mode later.
        block.bankStepCount[(size_t) b].store (0);

        // Bank slots not made yet are made fresh when the block turns to its banks, which
        // stepBankEngines finds as it finds a slot reset here.
        auto* bankSlot = state.slots.findMade ((size_t) (1 + b));

        if (bankSlot == nullptr)
            continue;

        // Reset only where there is something to clear, as this runs on each pass.
        if (bankSlot->engineCounterPrimed || bankSlot->lastEngineStepCounter != 0 || anyBound (*bankSlot))
            bankSlot->reset();

        bankSlot->bankGeneration = block.bankBuildGeneration[(size_t) b].load();
    }

    auto& slot = state.slots[0];

    // A stopped engine loses its runtimes and its bank choice, so the next start begins from the
    // rows' first values.
    if (! block.primaryEngine->isPlaying())
    {
        slot.reset();
        state.chosenPatternBank = -1;
        state.lastBuiltBank = -1;
        return;
    }

    const auto counter = block.primaryEngine->getStepCounter();

    // The first pass after a start only notes the counter: steps played before it are not owed.
    if (! slot.engineCounterPrimed)
    {
        slot.lastEngineStepCounter = counter;
        slot.engineCounterPrimed = true;
        return;
    }

    // An engine rewound since the last pass counts again from 0: the steps since the rewind.
    const auto steps = (juce::uint32) (counter >= slot.lastEngineStepCounter ? counter - slot.lastEngineStepCounter
                                                                             : counter);
    // With 10 stored, a counter of 14 gives 4 steps and a counter of 3 gives 3. Stored before the
    // return below, so idle rows do not pile up steps to be owed later.
    slot.lastEngineStepCounter = counter;

    if (steps == 0 || (rowsIdle && ! anyBound (slot)))
        return;

    // The bank gating the rows is the one last built, else the one chosen by rows, else the live
    // bank, else 0, held to at most 3.
    int bank = state.lastBuiltBank >= 0 ? state.lastBuiltBank
        : state.chosenPatternBank >= 0  ? state.chosenPatternBank
        : block.stepFx.liveBank >= 0    ? block.stepFx.liveBank
                                        : 0;
    bank = juce::jmin (bank, 3);

    BlockPassResults results;
    stepBlockForEngine ({ blockIndex, 0, bank, false, steps }, results);

    if (results.engineValuesChanged)
        block.primaryEngine->setMatrixOverrides (getPatternScalarSnapshot (blockIndex, -1, bank));

    if (results.bankChoiceChanged)
    {
        const auto chosen = evaluatePatternBankChoice (blockIndex, liveBankOf (block));

        // A row that advances but picks the same bank again causes no rebuild; a different bank
        // needs a full one.
        if (chosen != state.chosenPatternBank)
        {
            state.chosenPatternBank = chosen;
            results.patternChanged = true;
            results.fullRebuild = true;
        }
    }

    if (results.patternChanged)
    {
        const auto found = work.blocksToRebuild.find (blockIndex);
        // Joined with an existing entry, so a full rebuild is never lowered to a partial one.
        work.blocksToRebuild[blockIndex] = (found != work.blocksToRebuild.end() && found->second) || results.fullRebuild;
    }

    if (results.stepResetFired)
        work.blocksToRewind.insert (blockIndex);
}

// The state lock is held throughout, so the block list cannot change between a build and its
// install. A build or preparation that fails skips that one pattern and the work goes on with the
// next.
void GlobalModulation::installPassWork (const PassWork& work)
{
    // The builds run without the audio thread's lock; each install and rewind takes it for moments.
    const StateLock::ScopedLockType state (core.stateLock);
    auto& builds = *core.patternBuilds;

    for (const auto& [index, full] : work.blocksToRebuild)
    {
        CompiledPattern pattern;

        if (! builds.buildBlockPattern (index, pattern))
            continue;

        // The engine takes a copy of the steps made here by a swap, and its settings as worked out
        // here: under the lock it only stores them. The list it lets go of is freed here too.
        PatternBuildService::PatternInstall install;

        if (! builds.preparePatternInstall (index, pattern, install))
            continue;

        // Declared outside the inner scope so the result can be used after the audio lock is
        // released; the notification then runs without it.
        bool installed;

        {
            const AudioLockHold sl (core.lock);
            installed = builds.applyBlockPattern (index, install, full);
        }

        if (installed)
            builds.notifyPatternCompiled (index, pattern);
    }

    for (const auto& [key, rebuild] : work.bankRebuilds)
    {
        CompiledPattern pattern;

        if (! builds.buildBankPattern (rebuild.block, rebuild.bank, rebuild.note, pattern))
            continue;

        PatternBuildService::PatternInstall install;

        if (! builds.preparePatternInstall (rebuild.block, pattern, install))
            continue;

        // Starts as false because the install is skipped when the block is gone or the bank's
        // generation has moved on.
        bool installed = false;

        {
            const AudioLockHold sl (core.lock);
            auto* block = core.getBlock (rebuild.block);

            // A bank restarted since the request plays another note: what was built for it is stale.
            if (block != nullptr && block->bankBuildGeneration[(size_t) rebuild.bank].load() == rebuild.generation)
                installed = builds.applyBankPattern (rebuild.block, rebuild.bank, install, rebuild.full);
        }

        if (installed)
            builds.notifyPatternCompiled (rebuild.block, pattern);
    }

    // Comes after the installs, so an engine that is rewound starts over with its new pattern.
    rewindBlocks (work);
}

// Needs core.router, which runBlockModulationPass has checked before any work is installed.
void GlobalModulation::rewindBlocks (const PassWork& work)
{
    auto& router = *core.router;

    for (const auto index : work.blocksToRewind)
    {
        bool changed;

        {
            const AudioLockHold sl (core.lock);
            changed = router.stepResetBlock (index);
        }

        // Called after the audio lock is let go, so the listener's work does not hold up the audio
        // thread.
        if (changed && router.onBankLatchChanged)
            router.onBankLatchChanged (index);
    }

    for (const auto& [key, generation] : work.banksToRewind)
    {
        bool changed;

        {
            const AudioLockHold sl (core.lock);
            // The generation noted during evaluation goes along, so the router can tell which run
            // of the bank the reset was meant for.
            changed = router.stepResetBank (key.first, key.second, generation);
        }

        if (changed && router.onBankLatchChanged)
            router.onBankLatchChanged (key.first);
    }
}
