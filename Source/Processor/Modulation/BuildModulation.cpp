/*
 * Applies the global and pattern matrix rows to a block's data while its pattern is built, and
 * reads out what the engines need to step rows themselves. Each modulate method has
 * gatherBuildRows resolve the rows and their values for one block, note and bank, swaps the rows
 * that act elsewhere for an inert row, and applies the global rows before the pattern rows.
 * Between beginPatternBuild and endPatternBuild the gathered result is reused for equal arguments.
 * The bank choice and the snapshots share the block's modulation state, where the last built and
 * the chosen bank are remembered.
 */
#include "Processor/Modulation/ModulationRows.h"

using namespace modulationrows;

//==============================================================================
// Modulating a block's data for a build.

namespace
{
    bool isEventStepped (const MatrixRow& row) noexcept
    {
        return MatrixSource::isCadence (row.sourceId)
            && (row.sourceDetailId == MatrixSource::cadenceTrig || row.sourceDetailId == MatrixSource::cadenceRatchet);
    }

    bool isStackDestination (int d) noexcept
    {
        return d == MatrixDestination::stackBank || d == MatrixDestination::stackArp || d == MatrixDestination::stackNoteGate;
    }

    bool isEngineGateOrVelocity (int d) noexcept
    {
        return d == MatrixDestination::velocity || d == MatrixDestination::gateLength || d == MatrixDestination::gateLengthAlt;
    }

    /** Global rows that the engines step themselves, and stack rows, act elsewhere. */
    void keepGlobalRowsForSteps (RowRefs& rows)
    {
        // Rows are swapped for the inert row and not removed, because row k must stay at the index
        // of its value in the parallel value array.
        for (auto& row : rows)
            if ((isEventStepped (*row) && isEngineGateOrVelocity (row->destinationId)) || isStackDestination (row->destinationId))
                row = &inertRow();
    }

    MatrixRowList listOf (const RowRefs& rows) noexcept { return { rows.data(), (int) rows.size() }; }
    MatrixRowList listOf (const std::array<const MatrixRow*, 8>& rows) noexcept { return { rows.data(), (int) rows.size() }; }
}

// Resolves the rows that act on one block, note and bank, with their values, into `out`. Returns
// false when nothing can act, and callers then leave their data alone. `out` may point into
// `scratch`, so the scratch has to stay in use for as long as `out` is read.
bool GlobalModulation::gatherBuildRows (int blockIndex, int note, int requestedBank, int chosenBank,
                                        BuildRows& out, ModulatedPatternRows& scratch)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return false;

    // Without a row that can act, the data stays as it is.
    if (allInert (core.globalMatrixRows) && allInert (records->stepFx.patternMatrix))
        return false;

    auto& cache = modulationCache();

    // The memo holds one result, and all four arguments must match: the note decides which global
    // rows reach the block, and the banks decide which pattern rows apply.
    if (cache.memoOpen && cache.memoValid && cache.memoBlock == blockIndex && cache.memoNote == note
        && cache.memoRequested == requestedBank && cache.memoChosen == chosenBank)
    {
        out = *cache.memo;

        // Rows with their amounts changed point into the scratch of the call that made the memo.
        for (int k = 0; k < numPatternRows; ++k)
        {
            // Inert rows and the block's own stored rows don't depend on a scratch, so those
            // pointers can stay as they are. Any other row is copied into this call's scratch and
            // the pointer moved there.
            if (out.pattern[(size_t) k] == &inertRow() || out.pattern[(size_t) k] == &records->stepFx.patternMatrix[(size_t) k]
                || out.pattern[(size_t) k] == &scratch.rows[(size_t) k])
                continue;

            scratch.rows[(size_t) k] = *out.pattern[(size_t) k];
            out.pattern[(size_t) k] = &scratch.rows[(size_t) k];
        }

        return true;
    }

    // The snapshot comes first because the row references and both sets of values below are worked
    // out from it, so they all see the same source state.
    captureMatrixSourceSnapshot (out.snapshot);
    prepareGlobalRowRefs (blockIndex, requestedBank, out.snapshot, out.global);

    // Rows that don't reach this block and note keep their slot as a disabled row, which leaves
    // the indices matching globalValues.
    for (auto& row : out.global)
        if (! rowReachesBlock (*row, blockIndex, note))
            row = &disabledRow();

    {
        GlobalRowValues values;
        peekGlobalRowValuesInto (blockIndex, requestedBank, out.snapshot, values);

        // -1 stands for a row without a value, in this array and in patternValues.
        for (int k = 0; k < numGlobalRows; ++k)
            out.globalValues[(size_t) k] = values.hasValue[(size_t) k] ? values.value[(size_t) k] : -1.0f;
    }

    int bank;

    // An explicitly chosen bank wins over the requested one, and the live bank is used when both
    // are negative. Chosen -1 with requested 2 gives 2; chosen 5 is limited to 3.
    if (chosenBank >= 0)
        bank = juce::jmin (chosenBank, 3);
    else if (requestedBank >= 0)
        bank = juce::jmin (requestedBank, 3);
    else
        bank = liveBankOf (*records);

    out.patternBank = bank;

    PatternRowValues values;
    peekPatternRowValuesInto (blockIndex, requestedBank, bank, out.snapshot, values);

    for (int k = 0; k < numPatternRows; ++k)
        out.patternValues[(size_t) k] = values.hasValue[(size_t) k] ? values.value[(size_t) k] : -1.0f;

    PatternRowView view;
    modulatePatternRows (records->stepFx.patternMatrix, out.snapshot, values, bank, scratch, view);

    for (int k = 0; k < numPatternRows; ++k)
    {
        const auto* row = view.rows[(size_t) k];
        // Bank targets count from 1 while `bank` counts from 0: for bank 1 a row with target 2
        // stays and one with target 3 becomes inert. Targets outside 1..4 apply to every bank, and
        // rows that choose the pattern bank are exempt from the test.
        const bool otherBank = row->destinationId != MatrixDestination::patternBank
            && row->destinationBankTargetId >= 1 && row->destinationBankTargetId <= 4
            && row->destinationBankTargetId != bank + 1;

        // Rows that modulate other rows' amounts have done their work in modulatePatternRows, so
        // they are made inert here and not applied to the data.
        out.pattern[(size_t) k] = (otherBank || MatrixDestination::isPatternRowAmount (row->destinationId)) ? &inertRow() : row;
    }

    // Stored only once `out` is complete. A gather with other arguments replaces the previous
    // entry.
    if (cache.memoOpen)
    {
        *cache.memo = out;
        cache.memoValid = true;
        cache.memoBlock = blockIndex;
        cache.memoNote = note;
        cache.memoRequested = requestedBank;
        cache.memoChosen = chosenBank;
    }

    return true;
}

// Opens the window in which gatherBuildRows may reuse its result. The memo starts invalid, so the
// first gather of a build reads the sources afresh. The reused result keeps one snapshot and
// pointers to rows, so the window should span a single build and be closed by endPatternBuild.
void GlobalModulation::beginPatternBuild()
{
    auto& cache = modulationCache();
    cache.memoOpen = true;
    cache.memoValid = false;
}

void GlobalModulation::endPatternBuild()
{
    auto& cache = modulationCache();
    cache.memoOpen = false;
    cache.memoValid = false;
}

void GlobalModulation::modulateIntervalEntries (std::vector<IntervalEntry>& entries, int blockIndex, int note,
                                                int requestedBank, int chosenBank)
{
    if (entries.empty())
        return;

    auto& cache = modulationCache();
    // Declared before the gather and held to the end of the method, because the gathered pattern
    // rows can point into it.
    MatrixModulationCache::ScratchUse scratch (cache);
    auto rows = std::make_unique<BuildRows>();

    if (! gatherBuildRows (blockIndex, note, requestedBank, chosenBank, *rows, *scratch.rows))
        return;

    keepGlobalRowsForSteps (rows->global);

    // Cadence rows aimed at the destinations from velocity to duration are left out of the
    // entries; the engine snapshots further down are what reads such rows out. Stack rows are left
    // to modulateIntervalKeys.
    for (auto& row : rows->pattern)
        if ((MatrixSource::isCadence (row->sourceId) && row->destinationId >= MatrixDestination::velocity
             && row->destinationId <= MatrixDestination::duration)
            || isStackDestination (row->destinationId))
            row = &inertRow();

    // The global pass changes the entries first, so the pattern pass works on values the global
    // rows have already moved.
    applyMatrixStepTargets (entries, listOf (rows->global), rows->snapshot, rows->globalValues.data(), numGlobalRows);
    applyMatrixStepTargets (entries, listOf (rows->pattern), rows->snapshot, rows->patternValues.data(), numPatternRows);
}

// Works like modulateIntervalEntries but on the sequence settings and runtime. Of the pattern rows
// only the stack rows are dropped here, so cadence rows still take part.
void GlobalModulation::modulateSequenceSettings (SequenceSettings& settings, PatternRuntimeState& runtime,
                                                 const BuildPlace& place, int cycleLength)
{
    auto& cache = modulationCache();
    MatrixModulationCache::ScratchUse scratch (cache);
    auto rows = std::make_unique<BuildRows>();

    if (! gatherBuildRows (place.blockIndex, place.note, place.requestedBank, place.chosenBank, *rows, *scratch.rows))
        return;

    keepGlobalRowsForSteps (rows->global);

    for (auto& row : rows->pattern)
        if (isStackDestination (row->destinationId))
            row = &inertRow();

    // The flag before the values is false for the global pass and true for the pattern pass.
    applyMatrixSequenceTargets (settings, runtime, listOf (rows->global), rows->snapshot, place.blockIndex,
                                cycleLength, false, rows->globalValues.data(), numGlobalRows);
    applyMatrixSequenceTargets (settings, runtime, listOf (rows->pattern), rows->snapshot, place.blockIndex,
                                cycleLength, true, rows->patternValues.data(), numPatternRows);
}

// Handles the stack destinations that the other two modulate methods leave out. Global rows are
// cut down to those destinations, while the pattern rows are passed on as gathered.
void GlobalModulation::modulateIntervalKeys (std::vector<IntervalEntry>& entries, const SequenceSettings& settings,
                                             int blockIndex, int note, int requestedBank, int chosenBank)
{
    if (entries.empty())
        return;

    auto& cache = modulationCache();
    MatrixModulationCache::ScratchUse scratch (cache);
    auto rows = std::make_unique<BuildRows>();

    if (! gatherBuildRows (blockIndex, note, requestedBank, chosenBank, *rows, *scratch.rows))
        return;

    bool anyGlobal = false;

    for (auto& row : rows->global)
    {
        if (! isStackDestination (row->destinationId))
            row = &inertRow();

        anyGlobal = anyGlobal || row->isEffective();
    }

    // Skipped when no global stack row is effective; the pattern pass below runs either way.
    if (anyGlobal)
        applyMatrixKeyTargets (entries, settings, listOf (rows->global), rows->snapshot, rows->globalValues.data(), numGlobalRows);

    applyMatrixKeyTargets (entries, settings, listOf (rows->pattern), rows->snapshot, rows->patternValues.data(), numPatternRows);
}

// Returns the bank the matrix rows choose for a block, or the fallback in bank mode and for a
// block without records. The returned bank and the remembered chosenPatternBank can differ, since
// the latter is stored only under the condition at the end.
int GlobalModulation::evaluatePatternBankChoice (int blockIndex, int fallbackBank)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr || records->stepFx.midiInputHandling == MidiInputHandling::bankMode)
        return fallbackBank;

    auto& state = *modulationStateFor (blockIndex);

    if (allInert (core.globalMatrixRows) && allInert (records->stepFx.patternMatrix))
    {
        // No row acts: the value reads would only release the rows' runtimes.
        for (int k = 0; k < numPatternRows; ++k)
            state.slots[0].runtimes[(size_t) k].reset();

        // The engine's step counter is noted once, while the slot is unprimed; later calls leave
        // that starting point alone.
        if (auto* live = modulationBlock (blockIndex); live != nullptr && live->primaryEngine != nullptr
            && ! state.slots[0].engineCounterPrimed)
        {
            state.slots[0].lastEngineStepCounter = live->primaryEngine->getStepCounter();
            state.slots[0].engineCounterPrimed = true;
        }

        // The fallback is limited to 0..3, so 6 gives 3. It becomes the remembered choice only if
        // there was none yet.
        const auto result = juce::jlimit (0, 3, fallbackBank);

        if (state.chosenPatternBank < 0)
            state.chosenPatternBank = result;

        return result;
    }

    std::array<bool, 8> hadValue {};

    // Noted before the values are read, so that the loop below can tell a row that has just gained
    // its first value from one that already had it.
    for (int k = 0; k < numPatternRows; ++k)
        hadValue[(size_t) k] = state.slots[0].runtimes[(size_t) k].hasValue;

    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    PatternRowValues values;
    peekPatternRowValuesInto (blockIndex, -1, -1, snapshot, values);

    // The rows have to be modulated for some bank before they can choose one: the last built bank,
    // else the remembered choice, else the live bank, else 0. With no built bank and a remembered
    // choice of 2, bank 2 is used.
    int bank = state.lastBuiltBank >= 0 ? state.lastBuiltBank
        : state.chosenPatternBank >= 0  ? state.chosenPatternBank
        : records->stepFx.liveBank >= 0 ? records->stepFx.liveBank
                                        : 0;
    bank = juce::jmin (bank, 3);

    MatrixModulationCache::ScratchUse scratch (modulationCache());
    PatternRowView view;
    modulatePatternRows (records->stepFx.patternMatrix, snapshot, values, bank, *scratch.rows, view);

    std::array<const MatrixRow*, 8> rows;
    std::array<float, 8> array;
    bool firstValue = false;

    for (int k = 0; k < numPatternRows; ++k)
    {
        const auto* row = view.rows[(size_t) k];
        rows[(size_t) k] = MatrixDestination::isPatternRowAmount (row->destinationId) ? &inertRow() : row;
        array[(size_t) k] = values.hasValue[(size_t) k] ? values.value[(size_t) k] : -1.0f;

        // Only a row that aims at the pattern bank counts, and only in the evaluation where its
        // value first appears.
        firstValue = firstValue || (rows[(size_t) k]->destinationId == MatrixDestination::patternBank && values.hasValue[(size_t) k] && ! hadValue[(size_t) k]);
    }

    if (auto* live = modulationBlock (blockIndex); live != nullptr && live->primaryEngine != nullptr
        && ! state.slots[0].engineCounterPrimed)
    {
        state.slots[0].lastEngineStepCounter = live->primaryEngine->getStepCounter();
        state.slots[0].engineCounterPrimed = true;
    }

    const auto result = evaluateMatrixPatternBankChoice (listOf (rows), snapshot, fallbackBank, 4, array.data(), numPatternRows);

    // The remembered choice moves when a bank row gets its first value or when nothing was
    // remembered. In other cases the result is returned without being stored.
    if (firstValue || state.chosenPatternBank < 0)
        state.chosenPatternBank = result;

    return result;
}

//==============================================================================
// Engine snapshots.

PatternRuntimeScalarSnapshot GlobalModulation::getPatternScalarSnapshot (int blockIndex, int requestedBank, int chosenBank)
{
    // Besides filling the result this updates lastBuiltBank, which the bank choice, the event
    // cadence snapshot and the step-reset rows read later. A call therefore affects what they do
    // when no bank is given to them.
    PatternRuntimeScalarSnapshot result;
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return result;

    const bool idle = allInert (records->stepFx.patternMatrix);
    MatrixSourceSnapshot snapshot;
    PatternRowValues values;

    if (! idle)
    {
        captureMatrixSourceSnapshot (snapshot);
        peekPatternRowValuesInto (blockIndex, requestedBank, chosenBank, snapshot, values);
    }

    auto& state = *modulationStateFor (blockIndex);
    int bank;

    if (chosenBank >= 0)
        bank = chosenBank;
    else if (requestedBank >= 0)
        bank = requestedBank;
    else if (state.lastBuiltBank >= 0)
        bank = state.lastBuiltBank;
    else if (state.chosenPatternBank >= 0)
        bank = state.chosenPatternBank;
    else
        bank = records->stepFx.liveBank >= 0 ? records->stepFx.liveBank : 0;

    bank = juce::jmin (bank, 3);
    const bool perBank = records->stepFx.midiInputHandling == MidiInputHandling::bankMode;

    // In bank mode no single bank is remembered for the block.
    if (! perBank)
        state.lastBuiltBank = bank;

    // An idle block leaves only here and not at the top, because its bank has to be remembered as
    // well.
    if (idle)
        return result;

    MatrixModulationCache::ScratchUse scratch (modulationCache());
    PatternRowView view;
    modulatePatternRows (records->stepFx.patternMatrix, snapshot, values, bank, *scratch.rows, view);

    for (int k = 0; k < numPatternRows; ++k)
    {
        const auto& row = *view.rows[(size_t) k];

        // A pair is filled for a pass-stepped cadence row that has a value, passes the bank's gate
        // and aims at velocity to duration. Other slots keep their defaults, so slot k still
        // belongs to pattern row k.
        if (row.passesBankGate (bank) && values.hasValue[(size_t) k] && MatrixSource::isCadence (row.sourceId)
            && row.isPassStepped (perBank, view.amountModulated[(size_t) k])
            && row.destinationId >= MatrixDestination::velocity && row.destinationId <= MatrixDestination::duration)
            result.pairs[(size_t) k] = { row.destinationId, row.mapToTargetValue (values.value[(size_t) k]) };
    }

    return result;
}

// Lists the trigger and ratchet cadence rows that act on velocity or gate length. Pattern rows
// take the first slots and global rows follow, and a row that doesn't qualify leaves its slot at
// the default.
PatternEventCadenceSnapshot GlobalModulation::getPatternEventCadenceSnapshot (int blockIndex, int requestedBank, int chosenBank)
{
    PatternEventCadenceSnapshot result;
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr || (allInert (core.globalMatrixRows) && allInert (records->stepFx.patternMatrix)))
        return result;

    // The count check keeps operator[] from adding a state for a block that has none.
    const auto* state = blockModulationStates.count (records->blockId) != 0 ? &blockModulationStates[records->blockId] : nullptr;
    int bank;

    if (chosenBank >= 0)
        bank = chosenBank;
    else if (requestedBank >= 0)
        bank = requestedBank;
    else if (state != nullptr && state->lastBuiltBank >= 0)
        bank = state->lastBuiltBank;
    else
        bank = records->stepFx.liveBank >= 0 ? records->stepFx.liveBank : 0;

    bank = juce::jmin (bank, 3);

    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    PatternRowValues values;
    peekPatternRowValuesInto (blockIndex, requestedBank, bank, snapshot, values);

    const auto fill = [] (EventCadenceEntry& entry, const MatrixRow& row) {
        entry.sourceId = row.sourceId;
        entry.sourceDetailId = row.sourceDetailId;
        // The event count is kept within 1..4096, so a stored 0 counts as 1.
        entry.eventCount = juce::jlimit (1, 4096, row.sourceDetail2Id);
        entry.amount = row.amount;
        entry.destinationId = row.destinationId;
        entry.rangeMin = row.rangeMin;
        entry.rangeMax = row.rangeMax;
    };

    {
        // The scratch is needed only inside this scope, since `fill` copies the fields it takes
        // from a row.
        MatrixModulationCache::ScratchUse scratch (modulationCache());
        PatternRowView view;
        modulatePatternRows (records->stepFx.patternMatrix, snapshot, values, bank, *scratch.rows, view);

        for (int k = 0; k < numPatternRows; ++k)
        {
            const auto& row = *view.rows[(size_t) k];

            if (row.isEffectiveWhenModulated (view.amountModulated[(size_t) k]) && isEventStepped (row)
                && isEngineGateOrVelocity (row.destinationId) && row.passesBankGate (bank))
                fill (result.entries[(size_t) k], row);
        }
    }

    RowRefs global;
    prepareGlobalRowRefs (blockIndex, requestedBank, snapshot, global);

    int note = -1;

    if (records->stepFx.midiInputHandling == MidiInputHandling::bankMode)
    {
        // In bank mode the note is the one held in the bank's own slot, else the one in its
        // chained slot, else -1 for none.
        if (const auto* live = modulationBlock (blockIndex))
            note = live->bankSlotNote[(size_t) bank] >= 0   ? live->bankSlotNote[(size_t) bank]
                : live->chainedSlotNote[(size_t) bank] >= 0 ? live->chainedSlotNote[(size_t) bank]
                                                            : -1;
    }
    else
    {
        note = records->runtimeState.currentNote >= 0 ? records->runtimeState.currentNote : -1;
    }

    note = juce::jmin (note, 127);

    for (int k = 0; k < numGlobalRows; ++k)
    {
        const auto& row = *global[(size_t) k];

        // With eight pattern rows, global row 3 lands in entry 11.
        if (row.isEffective() && rowReachesBlock (row, blockIndex, note) && isEventStepped (row)
            && isEngineGateOrVelocity (row.destinationId))
            fill (result.entries[(size_t) (numPatternRows + k)], row);
    }

    return result;
}
