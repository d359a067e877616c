#include "Processor/Modulation/ModulationRows.h"

using namespace modulationrows;

//==============================================================================
// The modulation pass: the stepped rows move on with the steps the engines played.

void GlobalModulation::stepBlockForEngine (int blockIndex, int slotIndex, int bank, bool forBankEngine,
                                           juce::uint32 steps, BlockPassResults& results)
{
    auto& block = *processor.blocks[(size_t) blockIndex];
    auto& slot = blockModulationStates[block.blockId].slots[(size_t) slotIndex];
    const auto* engine = forBankEngine ? block.bankEngines[(size_t) bank].get() : block.primaryEngine.get();
    const auto stepCount = juce::jmax (1, engine->getInstalledStepCount());

    const auto reportPattern = [&] (int destination, bool fromPatternRow) {
        if (! forBankEngine && fromPatternRow && destination == MatrixDestination::patternBank)
        {
            results.bankChoiceChanged = true;
            return;
        }

        results.patternChanged = true;
        results.fullRebuild = results.fullRebuild || isFullRebuildDestination (destination);
    };

    const auto withdraw = [&] (int previous) {
        const auto traits = getMatrixDestinationTraits (previous);

        if (MatrixDestination::isPatternRowAmount (previous))
            reportPattern (previous, true);
        else if (traits.passDriven && traits.handling == MatrixDestinationHandling::EngineValue)
            results.engineValuesChanged = true;
        else if (traits.passDriven && traits.handling == MatrixDestinationHandling::PatternRebuild)
            reportPattern (previous, true);
    };

    const auto advanceRow = [&] (MatrixRowRuntime& runtime, const MatrixRow& row, bool rebound, bool secondSweep) {
        const auto owed = matrixCadenceAdvances (row, runtime, rebound, steps, stepCount,
                                                 row.sourceDetail2Id > 64 ? 0 : sourceStepReading (engine, row));

        for (juce::int64 n = 0; n < owed; ++n)
        {
            const auto v = runtime.advance (row, matrixRandom.nextFloat());

            if (secondSweep && row.destinationId == MatrixDestination::stepReset && matrixRowStepResetActive (row, v))
                results.stepResetFired = true;
        }

        return owed;
    };

    const auto stepPatternRow = [&] (int k, const MatrixRow& row, bool firstSweep, bool amountModulated) {
        auto& runtime = slot.runtimes[(size_t) k];
        const auto previous = runtime.cacheValid ? runtime.cachedDestinationId : 1;
        const auto previousTraits = getMatrixDestinationTraits (previous);

        const bool applicable = row.passesBankGate (bank)
            && (firstSweep ? (row.isAmountRowFor (k, bank) && row.isPassStepped (forBankEngine))
                           : row.isPassStepped (forBankEngine, amountModulated));

        if (! applicable)
        {
            withdraw (previous);
            runtime.reset();
            return;
        }

        const auto rebound = runtime.bind (row);

        if (rebound && previousTraits.passDriven)
            withdraw (previous);

        const auto traits = getMatrixDestinationTraits (row.destinationId);
        bool firstValue = false;

        if (traits.holdsValue && ! runtime.hasValue)
        {
            runtime.initialiseValue (row, matrixRandom.nextFloat());
            firstValue = true;

            if (! firstSweep && traits.handling == MatrixDestinationHandling::EngineValue)
                results.engineValuesChanged = true;
        }

        const auto old = runtime.hasValue ? runtime.value : -1.0f;
        const auto owed = advanceRow (runtime, row, rebound, ! firstSweep);

        if (firstSweep)
        {
            if (rebound || firstValue || owed > 0)
                reportPattern (row.destinationId, true);

            return;
        }

        if (traits.handling == MatrixDestinationHandling::PatternRebuild && runtime.hasValue
            && (rebound || (owed > 0 && row.mappedValueChanged (old, runtime.value))))
            reportPattern (row.destinationId, true);

        if (traits.handling == MatrixDestinationHandling::EngineValue && owed > 0)
            results.engineValuesChanged = true;
    };

    // The block's own rows: the rows aimed at other rows' amounts first, then the others with
    // the amounts those set.
    const auto& rows = block.stepFx.patternMatrix;

    for (int k = 0; k < numPatternRows; ++k)
        if (MatrixDestination::isPatternRowAmount (rows[(size_t) k].destinationId))
            stepPatternRow (k, rows[(size_t) k], true, false);

    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);

    {
        PatternRowValues values;

        for (int k = 0; k < numPatternRows; ++k)
        {
            values.value[(size_t) k] = slot.runtimes[(size_t) k].value;
            values.hasValue[(size_t) k] = slot.runtimes[(size_t) k].hasValue;
        }

        MatrixModulationCache::ScratchUse scratch (modulationCache());
        PatternRowView view;
        modulatePatternRows (rows, snapshot, values, bank, *scratch.rows, view);

        for (int k = 0; k < numPatternRows; ++k)
            if (! MatrixDestination::isPatternRowAmount (rows[(size_t) k].destinationId))
                stepPatternRow (k, *view.rows[(size_t) k], false, view.amountModulated[(size_t) k]);
    }

    // The global rows that reach the block at the engine's note.
    int note;

    if (forBankEngine)
        note = bankTriggerNote (blockIndex, bank);
    else
        note = block.runtimeState.currentNote >= 0 ? juce::jmin (block.runtimeState.currentNote, 127) : -1;

    const auto reportGlobal = [&] (int destination) { reportPattern (destination, false); };

    const auto stepGlobalRow = [&] (int j, const MatrixRow& row, bool secondSweep) {
        auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + j)];
        const auto previous = runtime.cacheValid ? runtime.cachedDestinationId : 1;

        if (! rowReachesBlock (row, blockIndex, note) || ! row.isPassStepped (forBankEngine))
        {
            if (runtime.cacheValid)
                reportGlobal (previous);

            runtime.reset();
            return;
        }

        const auto wasBound = runtime.cacheValid;
        const auto rebound = runtime.bind (row);

        if (rebound && wasBound)
            reportGlobal (previous);

        const auto traits = getMatrixDestinationTraits (row.destinationId);
        bool firstValue = false;

        if (traits.holdsValue && ! runtime.hasValue)
        {
            runtime.initialiseValue (row, matrixRandom.nextFloat());
            firstValue = true;
        }

        const auto owed = advanceRow (runtime, row, rebound, secondSweep);

        if (traits.handling != MatrixDestinationHandling::StepReset && (rebound || firstValue || owed > 0))
            reportGlobal (row.destinationId);
    };

    bool anyAmountValue = false;
    std::array<float, 64> amountValues;
    amountValues.fill (-1.0f);

    for (int j = 0; j < numGlobalRows; ++j)
    {
        const auto& row = processor.globalMatrixRows[(size_t) j];

        if (! MatrixDestination::isGlobalRowAmount (row.destinationId))
            continue;

        stepGlobalRow (j, row, false);
        const auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + j)];

        if (runtime.hasValue)
        {
            amountValues[(size_t) j] = runtime.value;
            anyAmountValue = true;
        }
    }

    auto& cache = modulationCache();
    const RowRefs* modulated;

    if (anyAmountValue)
    {
        cache.ensureEventRows (processor.globalMatrixRows, globalEventValues, globalEventStepMasks);
        cache.applyAmounts (cache.peekAmounts, cache.rawRefs, snapshot, amountValues.data(), numGlobalRows);
        modulated = &cache.peekAmounts.refs;
    }
    else
    {
        cache.ensureShared (processor.globalMatrixRows, globalEventValues, globalEventStepMasks, snapshot);
        modulated = cache.rawModulated;
    }

    for (int j = 0; j < numGlobalRows; ++j)
        if (! MatrixDestination::isGlobalRowAmount (processor.globalMatrixRows[(size_t) j].destinationId))
            stepGlobalRow (j, *(*modulated)[(size_t) j], true);
}

void GlobalModulation::runBlockModulationPass()
{
    struct BankRebuild
    {
        int block = 0, bank = 0, note = -1, generation = 0;
        bool full = false;
    };

    std::map<int, bool> blocksToRebuild;
    std::map<std::pair<int, int>, BankRebuild> bankRebuilds;
    std::set<int> blocksToRewind;
    std::map<std::pair<int, int>, int> banksToRewind;

    {
        // The evaluation reads the engines' counters (atomics) and the block list, which changes
        // only under the state lock: the audio thread is not kept waiting for it.
        const StateLock::ScopedLockType sl (processor.stateLock);
        std::set<juce::int64> seen;
        const bool globalIdle = allInert (processor.globalMatrixRows);

        const auto anyBound = [] (const ModulationSlot& slot) {
            for (const auto& runtime : slot.runtimes)
                if (runtime.cacheValid)
                    return true;

            return false;
        };

        for (int i = 0; i < (int) processor.blocks.size(); ++i)
        {
            auto* block = processor.blocks[(size_t) i].get();

            if (block == nullptr)
                continue;

            seen.insert (block->blockId);

            if (block->primaryEngine == nullptr)
                continue;

            auto& state = blockModulationStates[block->blockId];

            // Rows that cannot act step nothing; runtimes they left bound are still released.
            const bool rowsIdle = globalIdle && allInert (block->stepFx.patternMatrix);

            if (block->isInBankMode())
            {
                state.slots[0].reset();
                state.chosenPatternBank = -1;
                state.lastBuiltBank = -1;

                for (int b = 0; b < 4; ++b)
                {
                    auto& slot = state.slots[(size_t) (1 + b)];
                    const auto generation = block->bankBuildGeneration[(size_t) b].load();

                    if (slot.bankGeneration != generation)
                    {
                        slot.resetRuntimes();
                        slot.lastEngineStepCounter = 0;
                        slot.engineCounterPrimed = false;
                        slot.bankGeneration = generation;
                    }

                    const auto steps = (juce::uint32) block->bankStepCount[(size_t) b].exchange (0);
                    auto* engine = block->bankEngines[(size_t) b].get();

                    if (engine == nullptr || ! engine->isPlaying())
                    {
                        slot.resetRuntimes();
                        continue;
                    }

                    if (steps == 0 || (rowsIdle && ! anyBound (slot)))
                        continue;

                    BlockPassResults results;
                    stepBlockForEngine (i, 1 + b, b, true, steps, results);

                    if (results.engineValuesChanged)
                        engine->setMatrixOverrides (getPatternScalarSnapshot (i, b, b));

                    if (results.patternChanged)
                    {
                        const auto note = bankTriggerNote (i, b);

                        if (note >= 0)
                        {
                            auto& entry = bankRebuilds[{ i, b }];
                            entry = { i, b, note, generation, entry.full || results.fullRebuild };
                        }
                    }

                    if (results.stepResetFired)
                        banksToRewind[{ i, b }] = generation;
                }

                continue;
            }

            for (int b = 0; b < 4; ++b)
            {
                block->bankStepCount[(size_t) b].store (0);
                auto& slot = state.slots[(size_t) (1 + b)];

                if (slot.engineCounterPrimed || slot.lastEngineStepCounter != 0 || anyBound (slot))
                    slot.reset();

                slot.bankGeneration = block->bankBuildGeneration[(size_t) b].load();
            }

            auto& slot = state.slots[0];

            if (! block->primaryEngine->isPlaying())
            {
                slot.reset();
                state.chosenPatternBank = -1;
                state.lastBuiltBank = -1;
                continue;
            }

            const auto counter = block->primaryEngine->getStepCounter();

            if (! slot.engineCounterPrimed)
            {
                slot.lastEngineStepCounter = counter;
                slot.engineCounterPrimed = true;
                continue;
            }

            // An engine rewound since the last pass counts again from 0: the steps since the rewind.
            const auto steps = (juce::uint32) (counter >= slot.lastEngineStepCounter ? counter - slot.lastEngineStepCounter
                                                                                     : counter);
            slot.lastEngineStepCounter = counter;

            if (steps == 0 || (rowsIdle && ! anyBound (slot)))
                continue;

            int bank = state.lastBuiltBank >= 0 ? state.lastBuiltBank
                : state.chosenPatternBank >= 0  ? state.chosenPatternBank
                : block->stepFx.liveBank >= 0   ? block->stepFx.liveBank
                                                : 0;
            bank = juce::jmin (bank, 3);

            BlockPassResults results;
            stepBlockForEngine (i, 0, bank, false, steps, results);

            if (results.engineValuesChanged)
                block->primaryEngine->setMatrixOverrides (getPatternScalarSnapshot (i, -1, bank));

            if (results.bankChoiceChanged)
            {
                const auto chosen = evaluatePatternBankChoice (i, liveBankOf (*block));

                if (chosen != state.chosenPatternBank)
                {
                    state.chosenPatternBank = chosen;
                    results.patternChanged = true;
                    results.fullRebuild = true;
                }
            }

            if (results.patternChanged)
            {
                const auto found = blocksToRebuild.find (i);
                blocksToRebuild[i] = (found != blocksToRebuild.end() && found->second) || results.fullRebuild;
            }

            if (results.stepResetFired)
                blocksToRewind.insert (i);
        }

        for (auto it = blockModulationStates.begin(); it != blockModulationStates.end();)
            it = seen.count (it->first) != 0 ? std::next (it) : blockModulationStates.erase (it);
    }

    if (processor.router == nullptr)
        return;

    // The builds run without the audio thread's lock; each install and rewind takes it for moments.
    const StateLock::ScopedLockType state (processor.stateLock);

    for (const auto& [index, full] : blocksToRebuild)
    {
        CompiledPattern pattern;

        if (! processor.patternBuilds->buildBlockPattern (index, pattern))
            continue;

        // The engine takes a copy made here by a swap; the list it lets go of is freed here too.
        auto steps = pattern.steps;
        bool installed;

        {
            const juce::ScopedLock sl (processor.lock);
            installed = processor.patternBuilds->applyBlockPattern (index, pattern, full, &steps);
        }

        if (installed)
            processor.patternBuilds->notifyPatternCompiled (index, pattern);
    }

    for (const auto& [key, rebuild] : bankRebuilds)
    {
        CompiledPattern pattern;

        if (! processor.patternBuilds->buildBankPattern (rebuild.block, rebuild.bank, rebuild.note, pattern))
            continue;

        auto steps = pattern.steps;
        bool installed = false;

        {
            const juce::ScopedLock sl (processor.lock);
            auto* block = processor.getBlock (rebuild.block);

            // A bank restarted since the request plays another note: what was built for it is stale.
            if (block != nullptr && block->bankBuildGeneration[(size_t) rebuild.bank].load() == rebuild.generation)
                installed = processor.patternBuilds->applyBankPattern (rebuild.block, rebuild.bank, pattern, rebuild.full, &steps);
        }

        if (installed)
            processor.patternBuilds->notifyPatternCompiled (rebuild.block, pattern);
    }

    for (const auto index : blocksToRewind)
    {
        bool changed;

        {
            const juce::ScopedLock sl (processor.lock);
            changed = processor.router->stepResetBlock (index);
        }

        if (changed && processor.router->onBankLatchChanged)
            processor.router->onBankLatchChanged (index);
    }

    for (const auto& [key, generation] : banksToRewind)
    {
        bool changed;

        {
            const juce::ScopedLock sl (processor.lock);
            changed = processor.router->stepResetBank (key.first, key.second, generation);
        }

        if (changed && processor.router->onBankLatchChanged)
            processor.router->onBankLatchChanged (key.first);
    }
}
