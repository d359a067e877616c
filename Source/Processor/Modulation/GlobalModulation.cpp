/*
 * Tells which global matrix rows act on a block or a note, and hands those rows out as they
 * currently act. A request captures the source values into a snapshot, lets the shared cache apply
 * event choices and amounts, and receives one row pointer per global row. The gather methods then
 * drop the rows whose target doesn't reach the place asked for, while row k stays at position k.
 * Block records come from the processor's list, or from unlistedBuildRecords while that is set, so
 * lookups go through modulationRecords. After the global rows or event tables change,
 * globalRowsChanged has to run before rows are prepared again.
 */
#include "Processor/Modulation/ModulationRows.h"

using namespace modulationrows;

//==============================================================================
// Records and state.

GlobalModulation::GlobalModulation (ProcessorCore& coreToServe, ValueTables& tablesToRead, PoolsAndMadrigals& poolsToRead)
    : core (coreToServe), valueTables (tablesToRead), pools (poolsToRead), matrixCache (std::make_unique<MatrixModulationCache>())
{
}

// Defined here because the header only forward-declares MatrixModulationCache, and unique_ptr
// needs the complete type to delete it.
GlobalModulation::~GlobalModulation() = default;

GlobalModulation::MatrixModulationCache& GlobalModulation::modulationCache()
{
    return *matrixCache;
}

const PatternBlockState* GlobalModulation::modulationRecords (int blockIndex) const noexcept
{
    if (unlistedBuildRecords != nullptr)
        return juce::isPositiveAndBelow (blockIndex, (int) unlistedBuildRecords->size())
            ? &(*unlistedBuildRecords)[(size_t) blockIndex]
            : nullptr;

    return core.getBlock (blockIndex);
}

// Null for every index while unlisted records are in use, even where modulationRecords finds some,
// so callers must handle records without a block.
PatternBlock* GlobalModulation::modulationBlock (int blockIndex) const noexcept
{
    return unlistedBuildRecords != nullptr ? nullptr : core.getBlock (blockIndex);
}

int GlobalModulation::numModulationRecords() const noexcept
{
    return unlistedBuildRecords != nullptr ? (int) unlistedBuildRecords->size() : (int) core.blocks.size();
}

// Not a pure lookup: the first request for a block id inserts a default state. The pointer stays
// valid when states of other blocks are added, as std::map doesn't move its entries.
BlockModulationState* GlobalModulation::modulationStateFor (int blockIndex)
{
    const auto* records = modulationRecords (blockIndex);
    return records != nullptr ? &blockModulationStates[records->blockId] : nullptr;
}

// Id 0 stands for no block and is never searched for. With duplicate ids the lowest index wins.
int GlobalModulation::findBlockIndex (juce::int64 blockId) const
{
    if (blockId == 0)
        return -1;

    for (int i = 0; i < numModulationRecords(); ++i)
        if (const auto* records = modulationRecords (i); records != nullptr && records->blockId == blockId)
            return i;

    return -1;
}

// Tries the bank's own slot note, then its chained note, then the lowest note mapped to the bank.
// A negative slot note means none is set, and one above the MIDI range is capped, so 130 gives
// 127. Returns -1 when nothing triggers the bank.
int GlobalModulation::bankTriggerNote (int blockIndex, int bank) const
{
    const auto* block = modulationBlock (blockIndex);

    if (block == nullptr)
        return -1;

    const auto b = (size_t) clampBank (bank);

    if (block->bankSlotNote[b] >= 0)
        return juce::jmin (block->bankSlotNote[b], 127);

    if (block->chainedSlotNote[b] >= 0)
        return juce::jmin (block->chainedSlotNote[b], 127);

    for (int n = 0; n < 128; ++n)
        if (block->bankSlotByNote[(size_t) n] == (int) b)
            return n;

    return -1;
}

void GlobalModulation::seedMatrixRandom (juce::int64 seed)
{
    matrixRandom.setSeed (seed);
}

// Each value is loaded separately with relaxed ordering, so the snapshot isn't a single instant
// across all sources. It borrows a pointer to matrixRandom and must not outlive this object.
void GlobalModulation::captureMatrixSourceSnapshot (MatrixSourceSnapshot& snapshot)
{
    auto& v = snapshot.values;

    for (int i = 0; i < 128; ++i)
        v[(size_t) i] = valueTables.controllerValues[i].load (std::memory_order_relaxed);

    for (int k = 0; k < 64; ++k)
        v[(size_t) (MatrixSourceSnapshot::firstNoteLevel + k)] = valueTables.cellLevels[k].load (std::memory_order_relaxed);

    // Lanes are stored cell by cell, twelve to a cell: cell 2, lane 5 lands at firstLaneValue +
    // 29.
    for (int k = 0; k < 64; ++k)
        for (int lane = 0; lane < 12; ++lane)
            v[(size_t) (MatrixSourceSnapshot::firstLaneValue + 12 * k + lane)] = valueTables.matrixValues[k][lane].load (std::memory_order_relaxed);

    v[MatrixSourceSnapshot::pressure] = valueTables.pressure.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::lastVelocity] = valueTables.lastVelocity.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::sustain] = valueTables.sustainValue.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::expression] = valueTables.expressionValue.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::modWheel] = valueTables.modWheelValue.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::pitchWheel] = valueTables.pitchWheelValue.load (std::memory_order_relaxed);
    snapshot.random = &matrixRandom;
}

int GlobalModulation::getGlobalEventValue (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, numGlobalRows) ? globalEventValues[(size_t) row] : NoEventValue;
}

//==============================================================================
// Reach.

std::vector<std::pair<int, int>> GlobalModulation::getZoneNoteRanges() const
{
    std::vector<std::pair<int, int>> ranges;
    ranges.reserve ((size_t) numModulationRecords());

    for (int i = 0; i < numModulationRecords(); ++i)
    {
        const auto* records = modulationRecords (i);

        if (records == nullptr)
        {
            // The placeholder keeps range i belonging to block i, because the zones refer to
            // blocks by index.
            ranges.emplace_back (21, 108);
            continue;
        }

        bool inMadrigal = false;

        for (const auto& madrigal : core.madrigals)
            inMadrigal = inMadrigal || std::find (madrigal.members.begin(), madrigal.members.end(), records->blockId) != madrigal.members.end();

        // A madrigal's member gets an inverted range that contains no note, so it joins no overlap
        // zone yet keeps its index.
        ranges.push_back (inMadrigal ? std::make_pair (128, -1) : std::make_pair (records->noteMin, records->noteMax));
    }

    return ranges;
}

namespace
{
    const OverlapZone* zoneAt (const std::vector<OverlapZone>& zones, int note)
    {
        for (const auto& zone : zones)
            if (note >= zone.startNote && note <= zone.endNote)
                return &zone;

        return nullptr;
    }
}

// A negative note asks about the block as a whole; only zone targets look at the note.
bool GlobalModulation::rowReachesBlock (const MatrixRow& row, int blockIndex, int note)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return false;

    // A row aimed at the alternate knob acts only when it names one pattern directly.
    if (row.destinationId == MatrixDestination::alternateKnob && row.targetTypeId != MatrixTargetType::pattern)
        return false;

    switch (row.targetTypeId)
    {
        case MatrixTargetType::allPatterns: return true;
        case MatrixTargetType::pattern: return row.targetBlockId != 0 && row.targetBlockId == records->blockId;

        case MatrixTargetType::madrigal:
        {
            if (row.targetMadrigalId == 0)
                return false;

            for (const auto& madrigal : core.madrigals)
                if (madrigal.madrigalId == row.targetMadrigalId)
                    return std::find (madrigal.members.begin(), madrigal.members.end(), records->blockId) != madrigal.members.end();

            return false;
        }

        case MatrixTargetType::zone:
        {
            const auto count = row.targetZoneBlockCount;

            // The count bounds the search through targetZoneBlocks, so it is checked before being
            // used as an offset.
            if (count < 1 || count > 4)
                return false;

            const auto first = row.targetZoneBlocks.begin();

            if (std::find (first, first + count, records->blockId) == first + count)
                return false;

            if (note < 0)
                return true;

            return rowReachesNoteZone (row, note);
        }

        default: return true;
    }
}

// A zone row matches only where exactly its blocks overlap: a row for blocks 3 and 7 reaches a
// note those two share, but not one that block 9 covers too. Pattern and madrigal targets are
// refused here, since a note alone names no block.
bool GlobalModulation::rowReachesNoteZone (const MatrixRow& row, int note)
{
    if (row.targetTypeId == MatrixTargetType::allPatterns)
        return true;

    if (row.targetTypeId != MatrixTargetType::zone || row.targetZoneBlockCount < 1 || row.targetZoneBlockCount > 4)
        return false;

    auto& cache = modulationCache();
    const auto ranges = getZoneNoteRanges();
    // The zones depend only on these ranges, so hashing them detects changed note limits, madrigal
    // membership or block order without a separate invalidation call.
    Hash key;
    key.add (ranges.data(), ranges.size() * sizeof (ranges[0]));

    if (! cache.zonesValid || cache.zonesKey != key.value)
    {
        cache.zones = buildOverlapZones (ranges);
        cache.zonesKey = key.value;
        cache.zonesValid = true;
    }

    const auto* zone = zoneAt (cache.zones, note);

    if (zone == nullptr)
        return false;

    std::array<juce::int64, 64> ids {};
    int count = 0;

    for (const auto index : zone->blockIndices)
        if (const auto* records = modulationRecords (index); records != nullptr && count < 64)
            ids[(size_t) count++] = records->blockId;

    // The comparison below goes position by position, so targetZoneBlocks must hold its ids in
    // ascending order: 9 and 4 found here are compared as 4, 9.
    std::sort (ids.begin(), ids.begin() + count);

    if (count != row.targetZoneBlockCount)
        return false;

    return std::equal (ids.begin(), ids.begin() + count, row.targetZoneBlocks.begin());
}

//==============================================================================
// The global rows as they act.

void GlobalModulation::resetGlobalEventTables()
{
    globalEventValues.fill (NoEventValue);
    globalEventExpiry.fill (0);
    globalEventLastCounts.fill (0);
    globalEventRoundRobin.fill (0);

    for (auto& mask : globalEventStepMasks)
        mask.fill (0);

    // The cached rows are made from the event values and step masks cleared above, so they must be
    // invalidated afterwards.
    globalRowsChanged();
}

void GlobalModulation::globalRowsChanged()
{
    // Made here, with the processor, rather than on whichever thread first asks for it.
    auto& cache = modulationCache();
    ++cache.rowsRevision;
    cache.eventsValid = false;
    core.aheadInputsChanged();
}

// The pointers in out refer to rows owned elsewhere. Use or copy them before preparing again, as
// the cache's amount buffer is reused between blocks.
void GlobalModulation::prepareGlobalRowRefs (int blockIndex, int bank, const MatrixSourceSnapshot& snapshot,
                                             RowRefs& out)
{
    auto& cache = modulationCache();
    cache.ensureShared (core.globalMatrixRows, globalEventValues, globalEventStepMasks, snapshot);

    const RowRefs* rows = cache.prepared;

    // An index without records, such as -1, takes the rows that all blocks share.
    if (cache.anyGlobalAmountRows && modulationRecords (blockIndex) != nullptr)
    {
        GlobalRowValues values;
        peekGlobalRowValuesInto (blockIndex, bank, snapshot, values);

        bool ownRows = false;

        // A block needs its own set only if a row with a current stepped value aims at another
        // row's amount; otherwise the shared rows already fit.
        for (int k = 0; k < numGlobalRows; ++k)
            ownRows = ownRows || (values.hasValue[(size_t) k] && MatrixDestination::isGlobalRowAmount (core.globalMatrixRows[(size_t) k].destinationId));

        if (ownRows)
        {
            std::array<float, 64> array;

            // Negative marks a row without a stepped value: if only row 5 holds 0.25, entry 5 is
            // 0.25 and the rest are -1.
            for (int k = 0; k < numGlobalRows; ++k)
                array[(size_t) k] = values.hasValue[(size_t) k] ? values.value[(size_t) k] : -1.0f;

            cache.applyAmounts (cache.blockAmounts, cache.eventRefs, snapshot, array.data(), numGlobalRows);
            rows = &cache.blockAmounts.refs;
        }
    }

    out = *rows;
}

void GlobalModulation::prepareGlobalRowRefs (int blockIndex, int bank, RowRefs& out)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    prepareGlobalRowRefs (blockIndex, bank, snapshot, out);
}

// Returns copies, so the result stays usable after the cache is prepared for another block.
std::unique_ptr<std::array<MatrixRow, 64>> GlobalModulation::prepareGlobalRowsForBlock (int blockIndex, int bank)
{
    RowRefs refs;
    prepareGlobalRowRefs (blockIndex, bank, refs);

    auto rows = std::make_unique<std::array<MatrixRow, 64>>();

    for (int k = 0; k < numGlobalRows; ++k)
        (*rows)[(size_t) k] = *refs[(size_t) k];

    return rows;
}

void GlobalModulation::gatherGlobalRowRefs (int blockIndex, int note, int bank, RowRefs& out)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    prepareGlobalRowRefs (blockIndex, bank, snapshot, out);

    // Rows that don't reach the block are swapped for the shared disabled row rather than removed,
    // which keeps positions equal to row numbers.
    for (auto& row : out)
        if (! rowReachesBlock (*row, blockIndex, note))
            row = &disabledRow();
}

std::vector<MatrixRow> GlobalModulation::gatherGlobalRowsForBlock (int blockIndex, int note, int bank)
{
    RowRefs refs;
    gatherGlobalRowRefs (blockIndex, note, bank, refs);

    std::vector<MatrixRow> rows (numGlobalRows);

    for (int k = 0; k < numGlobalRows; ++k)
    {
        rows[(size_t) k] = *refs[(size_t) k];

        // The shared disabled row carries none of this row's settings, so the slot gets the stored
        // global row back, switched off. If row 12 doesn't reach the block, entry 12 still shows
        // its own target and destination.
        if (refs[(size_t) k] == &disabledRow())
            rows[(size_t) k] = core.globalMatrixRows[(size_t) k], rows[(size_t) k].enabled = false;
    }

    return rows;
}

std::vector<MatrixRow> GlobalModulation::gatherGlobalRowsForLaneChoice (int note)
{
    RowRefs refs;
    // No block is chosen yet, so no block's own stepped amounts apply.
    prepareGlobalRowRefs (-1, -1, refs);

    std::vector<MatrixRow> rows (numGlobalRows);

    for (int k = 0; k < numGlobalRows; ++k)
    {
        rows[(size_t) k] = *refs[(size_t) k];

        // Only rows for all patterns or for the zone at this note can stay enabled; those for a
        // single pattern or madrigal are switched off.
        if (! rowReachesNoteZone (rows[(size_t) k], note))
            rows[(size_t) k].enabled = false;
    }

    return rows;
}
