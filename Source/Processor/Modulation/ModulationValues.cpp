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

        if (row.sourceDetailId == MatrixSource::cadenceSpecific && ! runtime.counterPrimed)
        {
            runtime.lastCounter = row.sourceDetail2Id > 64 ? 0 : sourceStepReading (engine, row);
            runtime.counterPrimed = true;
        }

        if (getMatrixDestinationTraits (row.destinationId).holdsValue && ! runtime.hasValue)
            runtime.initialiseValue (row, random.nextFloat());

        if (runtime.hasValue)
        {
            value = runtime.value;
            hasValue = true;
        }
    }
}

void GlobalModulation::peekPatternRowValuesInto (int blockIndex, int bank, int gateBank,
                                                 const MatrixSourceSnapshot& snapshot, PatternRowValues& out)
{
    out = PatternRowValues();
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return;

    auto* live = modulationBlock (blockIndex);
    const bool perBank = records->stepFx.midiInputHandling == MidiInputHandling::bankMode;

    if (perBank && bank < 0)
        bank = liveBankOf (*records);

    auto& state = *modulationStateFor (blockIndex);
    const auto b = clampBank (bank);
    auto& slot = state.slots[perBank ? (size_t) (1 + b) : 0];

    if (perBank)
    {
        const auto generation = live != nullptr ? live->bankBuildGeneration[(size_t) b].load() : 0;

        if (slot.bankGeneration != generation)
        {
            slot.reset();
            slot.bankGeneration = generation;
        }
    }

    int g;

    if (gateBank >= 0)
        g = juce::jmin (gateBank, 3);
    else if (perBank)
        g = b;
    else if (state.lastBuiltBank >= 0)
        g = juce::jmin (state.lastBuiltBank, 3);
    else if (state.chosenPatternBank >= 0)
        g = juce::jmin (state.chosenPatternBank, 3);
    else
        g = liveBankOf (*records);

    const PlaybackEngine* primary = live != nullptr ? live->primaryEngine.get() : nullptr;

    if (! perBank && primary != nullptr && ! slot.engineCounterPrimed)
    {
        slot.lastEngineStepCounter = primary->getStepCounter();
        slot.engineCounterPrimed = true;
    }

    const PlaybackEngine* engine = primary;

    if (perBank && live != nullptr && live->bankEngines[(size_t) b] != nullptr)
        engine = live->bankEngines[(size_t) b].get();

    const auto& rows = records->stepFx.patternMatrix;

    for (int i = 0; i < numPatternRows; ++i)
    {
        const auto& row = rows[(size_t) i];

        if (! MatrixDestination::isPatternRowAmount (row.destinationId))
            continue;

        auto& runtime = slot.runtimes[(size_t) i];

        if (row.destinationId != MatrixDestination::firstPatternRowAmount + i && row.isEffective()
            && row.passesBankGate (g) && row.isPassStepped (perBank))
            readRuntime (runtime, row, engine, matrixRandom, out.value[(size_t) i], out.hasValue[(size_t) i]);
        else
            runtime.reset();
    }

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

void GlobalModulation::peekGlobalRowValuesInto (int blockIndex, int bank, const MatrixSourceSnapshot& snapshot,
                                                GlobalRowValues& out)
{
    out = GlobalRowValues();
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return;

    auto* live = modulationBlock (blockIndex);
    const bool perBank = records->stepFx.midiInputHandling == MidiInputHandling::bankMode;

    if (perBank && bank < 0)
        bank = liveBankOf (*records);

    auto& state = *modulationStateFor (blockIndex);
    const auto b = clampBank (bank);
    auto& slot = state.slots[perBank ? (size_t) (1 + b) : 0];
    const PlaybackEngine* primary = live != nullptr ? live->primaryEngine.get() : nullptr;
    const PlaybackEngine* engine = primary;
    int note = -1;

    if (perBank)
    {
        const auto generation = live != nullptr ? live->bankBuildGeneration[(size_t) b].load() : 0;

        if (slot.bankGeneration != generation)
        {
            slot.reset();
            slot.bankGeneration = generation;
        }

        if (live != nullptr)
        {
            if (live->bankEngines[(size_t) b] != nullptr)
                engine = live->bankEngines[(size_t) b].get();

            note = live->bankSlotNote[(size_t) b] >= 0   ? live->bankSlotNote[(size_t) b]
                : live->chainedSlotNote[(size_t) b] >= 0 ? live->chainedSlotNote[(size_t) b]
                                                         : -1;
        }
    }
    else
    {
        if (primary != nullptr && ! slot.engineCounterPrimed)
        {
            slot.lastEngineStepCounter = primary->getStepCounter();
            slot.engineCounterPrimed = true;
        }

        note = records->runtimeState.currentNote >= 0 ? records->runtimeState.currentNote : -1;
    }

    note = juce::jmin (note, 127);
    bool anyAmountValue = false;

    for (int i = 0; i < numGlobalRows; ++i)
    {
        const auto& row = processor.globalMatrixRows[(size_t) i];

        if (! MatrixDestination::isGlobalRowAmount (row.destinationId))
            continue;

        auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + i)];

        if (rowReachesBlock (row, blockIndex, note) && row.isPassStepped (perBank))
            readRuntime (runtime, row, engine, matrixRandom, out.value[(size_t) i], out.hasValue[(size_t) i]);
        else
            runtime.reset();

        anyAmountValue = anyAmountValue || out.hasValue[(size_t) i];
    }

    const RowRefs* modulated;
    auto& cache = modulationCache();

    if (anyAmountValue)
    {
        std::array<float, 64> array;

        for (int i = 0; i < numGlobalRows; ++i)
            array[(size_t) i] = out.hasValue[(size_t) i] ? out.value[(size_t) i] : -1.0f;

        cache.ensureEventRows (processor.globalMatrixRows, globalEventValues, globalEventStepMasks);
        cache.applyAmounts (cache.peekAmounts, cache.rawRefs, snapshot, array.data(), numGlobalRows);
        modulated = &cache.peekAmounts.refs;
    }
    else
    {
        cache.ensureShared (processor.globalMatrixRows, globalEventValues, globalEventStepMasks, snapshot);
        modulated = cache.rawModulated;
    }

    for (int i = 0; i < numGlobalRows; ++i)
    {
        const auto& incoming = processor.globalMatrixRows[(size_t) i];

        if (MatrixDestination::isGlobalRowAmount (incoming.destinationId))
            continue;

        auto& runtime = slot.runtimes[(size_t) (firstGlobalRuntime + i)];
        const auto& row = *(*modulated)[(size_t) i];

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
