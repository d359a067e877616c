/*
 * Reads the values that stepped matrix rows hold for a block, giving a first value where one is
 * needed but never advancing a row. Each read picks the block's runtime slot and engine, then
 * works in two passes: rows that set other rows' amounts come first, because their values shape
 * the rows read second. Pattern and global rows keep their runtimes in the same slot. Reading
 * still changes state, since runtimes are bound, primed, initialised or reset on the way.
 */
#include "Processor/Modulation/ModulationRows.h"

using namespace modulationrows;

//==============================================================================
// Current values of the stepped rows.

namespace
{
    /** Binds a runtime to a row and gives it its first value, without advancing it. */
    void readRuntime (MatrixRowRuntime& runtime, const MatrixRow& row, const PlaybackEngine* engine,
                      juce::Random& random, float& value, bool& hasValue)
    {
        runtime.bind (row);

        // The counter is primed once with the present reading, so steps played before this point
        // are not taken for new ones. Detail ids above 64 start from 0 instead, as does a missing
        // engine.
        if (row.sourceDetailId == MatrixSource::cadenceSpecific && ! runtime.counterPrimed)
        {
            runtime.lastCounter = row.sourceDetail2Id > 64 ? 0 : sourceStepReading (engine, row);
            runtime.counterPrimed = true;
        }

        // The random number is drawn only when a value is missing, so repeated peeks return the
        // held value.
        if (getMatrixDestinationTraits (row.destinationId).holdsValue && ! runtime.hasValue)
            runtime.initialiseValue (row, random.nextFloat());

        // Without a value both outputs stay untouched, which is why callers clear them first.
        if (runtime.hasValue)
        {
            value = runtime.value;
            hasValue = true;
        }
    }
}

// Slot 0 serves the whole block, slots 1 to 4 one bank each. In bank mode a negative bank means
// the live one: with bank -1 and live bank 2, slot 3 is used. Outside bank mode the requested bank
// doesn't affect the slot.
GlobalModulation::ReadSlot GlobalModulation::readSlotFor (int blockIndex, const PatternBlockState& records, int bank)
{
    ReadSlot read;
    read.live = modulationBlock (blockIndex);
    read.perBank = records.stepFx.midiInputHandling == MidiInputHandling::bankMode;
    read.state = modulationStateFor (blockIndex);
    read.bank = clampBank (read.perBank && bank < 0 ? liveBankOf (records) : bank);

    auto& slot = read.state->slots[read.perBank ? (size_t) (1 + read.bank) : 0];
    const auto* live = read.live;
    const PlaybackEngine* primary = live != nullptr ? live->primaryEngine.get() : nullptr;
    read.slot = &slot;
    read.engine = primary;

    if (read.perBank)
    {
        const auto generation = live != nullptr ? live->bankBuildGeneration[(size_t) read.bank].load() : 0;

        // A bank slot belongs to one build of that bank; when the generation moves on, its
        // runtimes start over.
        if (slot.bankGeneration != generation)
        {
            slot.reset();
            slot.bankGeneration = generation;
        }

        // A bank without an engine of its own keeps reading the primary one.
        if (live != nullptr && live->bankEngines[(size_t) read.bank] != nullptr)
            read.engine = live->bankEngines[(size_t) read.bank].get();
    }
    else if (primary != nullptr && ! slot.engineCounterPrimed)
    {
        slot.lastEngineStepCounter = primary->getStepCounter();
        slot.engineCounterPrimed = true;
    }

    return read;
}

// Fills `out` with the block's stepped pattern row values, leaving it empty when the block has no
// records. `bank` picks the slot, while `gateBank` picks the bank that the rows' gates are tested
// against.
void GlobalModulation::peekPatternRowValuesInto (int blockIndex, int bank, int gateBank,
                                                 const MatrixSourceSnapshot& snapshot, PatternRowValues& out)
{
    out = PatternRowValues();
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return;

    const auto read = readSlotFor (blockIndex, *records, bank);
    const auto& state = *read.state;
    const bool perBank = read.perBank;
    const auto* engine = read.engine;
    auto& slot = *read.slot;
    int g;

    // The first known bank wins. With no gate bank outside bank mode, a last built bank of -1 and
    // a chosen bank of 2 give 2.
    if (gateBank >= 0)
        g = juce::jmin (gateBank, 3);
    else if (perBank)
        g = read.bank;
    else if (state.lastBuiltBank >= 0)
        g = juce::jmin (state.lastBuiltBank, 3);
    else if (state.chosenPatternBank >= 0)
        g = juce::jmin (state.chosenPatternBank, 3);
    else
        g = liveBankOf (*records);

    const auto& rows = records->stepFx.patternMatrix;

    for (int i = 0; i < numPatternRows; ++i)
    {
        const auto& row = rows[(size_t) i];

        if (! MatrixDestination::isPatternRowAmount (row.destinationId))
            continue;

        auto& runtime = slot.runtimes[(size_t) i];

        // A row aimed at its own amount is left out: row 3 may not target the first amount
        // destination plus 3.
        if (row.destinationId != MatrixDestination::firstPatternRowAmount + i && row.isEffective()
            && row.passesBankGate (g) && row.isPassStepped (perBank))
            readRuntime (runtime, row, engine, matrixRandom, out.value[(size_t) i], out.hasValue[(size_t) i]);
        else
            runtime.reset();
    }

    // Must outlive `view`, whose pointers lead into this scratch for rows with changed amounts.
    MatrixModulationCache::ScratchUse scratch (modulationCache());
    PatternRowView view;
    modulatePatternRows (rows, snapshot, out, g, *scratch.rows, view);

    for (int i = 0; i < numPatternRows; ++i)
    {
        const auto& incoming = rows[(size_t) i];

        if (MatrixDestination::isPatternRowAmount (incoming.destinationId))
            continue;

        auto& runtime = slot.runtimes[(size_t) i];
        const auto& row = *view.rows[(size_t) i];

        // The gate is tested on the stored row, stepping on the row with its modulated amount.
        if (incoming.passesBankGate (g) && row.isPassStepped (perBank, view.amountModulated[(size_t) i]))
            readRuntime (runtime, row, engine, matrixRandom, out.value[(size_t) i], out.hasValue[(size_t) i]);
        else
            runtime.reset();
    }
}

PatternRowValues GlobalModulation::peekPatternRowValues (int blockIndex, int bank, int gateBank)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    PatternRowValues values;
    peekPatternRowValuesInto (blockIndex, bank, gateBank, snapshot, values);
    return values;
}

// Does the same for the global rows, which must also reach this block with its current note.
void GlobalModulation::peekGlobalRowValuesInto (int blockIndex, int bank, const MatrixSourceSnapshot& snapshot,
                                                GlobalRowValues& out)
{
    out = GlobalRowValues();
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return;

    const auto read = readSlotFor (blockIndex, *records, bank);
    const bool perBank = read.perBank;
    const auto* engine = read.engine;
    auto& slot = *read.slot;
    int note = -1;

    // In bank mode the bank's own note comes before its chained one; -1 stands for no note.
    if (! perBank)
        note = records->runtimeState.currentNote >= 0 ? records->runtimeState.currentNote : -1;
    else if (const auto* live = read.live)
        note = live->bankSlotNote[(size_t) read.bank] >= 0   ? live->bankSlotNote[(size_t) read.bank]
            : live->chainedSlotNote[(size_t) read.bank] >= 0 ? live->chainedSlotNote[(size_t) read.bank]
                                                             : -1;

    note = juce::jmin (note, 127);
    const auto& globalRows = core.globalMatrixRows;
    bool anyAmountValue = false;
    std::array<float, 64> amountValues;
    // Negative marks a row without a value, so a held 0 still counts as an amount.
    amountValues.fill (-1.0f);

    for (int i = 0; i < numGlobalRows; ++i)
    {
        const auto& row = globalRows[(size_t) i];

        if (! MatrixDestination::isGlobalRowAmount (row.destinationId))
            continue;

        // Global runtimes follow the eight pattern ones: global row 5 uses runtime 13.
        auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + i)];

        if (rowReachesBlock (row, blockIndex, note) && row.isPassStepped (perBank))
            readRuntime (runtime, row, engine, matrixRandom, out.value[(size_t) i], out.hasValue[(size_t) i]);
        else
            runtime.reset();

        if (out.hasValue[(size_t) i])
        {
            amountValues[(size_t) i] = out.value[(size_t) i];
            anyAmountValue = true;
        }
    }

    // Null is passed when this block holds no stepped amounts.
    const auto& modulated = globalRowsWithAmounts (anyAmountValue ? &amountValues : nullptr, snapshot);

    for (int i = 0; i < numGlobalRows; ++i)
    {
        const auto& incoming = globalRows[(size_t) i];

        if (MatrixDestination::isGlobalRowAmount (incoming.destinationId))
            continue;

        auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + i)];
        const auto& row = *modulated[(size_t) i];

        if (rowReachesBlock (incoming, blockIndex, note) && row.isPassStepped (perBank))
            readRuntime (runtime, row, engine, matrixRandom, out.value[(size_t) i], out.hasValue[(size_t) i]);
        else
            runtime.reset();
    }
}

GlobalRowValues GlobalModulation::peekGlobalRowValues (int blockIndex, int bank)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    GlobalRowValues values;
    peekGlobalRowValuesInto (blockIndex, bank, snapshot, values);
    return values;
}
