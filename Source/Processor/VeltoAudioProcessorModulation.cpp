#include "Processor/VeltoAudioProcessor.h"

#include "Model/MatrixVocabulary.h"
#include "Model/OverlapZones.h"

#include <algorithm>
#include <cstring>

//==============================================================================
/*  The modulation matrices on the processor's side: the running state of the rows that step
    with the played steps, the current values of those rows, the global rows as they act on a
    block, the build-time modulation of a block's data and the engine snapshots.

    Global rows are 8 KB each: the services below hand rows around by pointer and copy only the
    rows they change. What every block shares is made in two layers: the global rows with their
    held event choices put in (copies of the holding rows only, made again when the rows or the
    event tables change), and over them the amounts that rows aimed at other rows' amounts set
    (only when there are such rows; made again per source snapshot, in copies of the rows those
    touch, kept from one snapshot to the next). A block whose own stepped amount rows hold
    values gets such amounts of its own the same way.
*/

namespace
{
    constexpr int numGlobalRows = 64;
    constexpr int numPatternRows = 8;
    constexpr int firstGlobalRuntime = 8;

    using RowRefs = std::array<const MatrixRow*, numGlobalRows>;

    /** A row that acts on nothing: what the services put in place of a row that must not act. */
    const MatrixRow& inertRow()
    {
        static const MatrixRow row;
        return row;
    }

    const MatrixRow& disabledRow()
    {
        static const MatrixRow row = [] {
            MatrixRow r;
            r.enabled = false;
            return r;
        }();
        return row;
    }

    int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }
    int liveBankOf (const PatternBlockState& b) { return b.stepFx.liveBank < 0 ? 0 : juce::jmin (b.stepFx.liveBank, 3); }

    bool isNoteDestination (int d) noexcept
    {
        return MatrixDestination::isBlockMidiIn (d) || MatrixDestination::isPoolToggle (d)
            || MatrixDestination::isMadrigalToggle (d);
    }

    bool isEventPersistent (int persistence) noexcept { return persistence == -1 || persistence >= 1; }

    //==============================================================================
    struct Hash
    {
        juce::uint64 value = 1469598103934665603ull;

        void add (const void* data, size_t size) noexcept
        {
            auto* bytes = static_cast<const unsigned char*> (data);
            size_t i = 0;

            for (; i + 8 <= size; i += 8)
            {
                juce::uint64 word;
                std::memcpy (&word, bytes + i, 8);
                mix (word);
            }

            for (; i < size; ++i)
                mix (bytes[i]);
        }

        void mix (juce::uint64 word) noexcept
        {
            value = (value ^ word) * 1099511628211ull;
            value ^= value >> 29;
        }

        template <typename T>
        void add (const T& v) noexcept
        {
            add (&v, sizeof (T));
        }
    };

    void addRowHeader (Hash& h, const MatrixRow& row) noexcept
    {
        const int fields[] = { row.sourceId, row.sourceDetailId, row.sourceDetail2Id, row.amount, row.destinationId,
                               row.destinationBankTargetId, row.rangeMin, row.rangeMax, row.enabled ? 1 : 0,
                               row.eventBehaviorId, row.eventChoiceCount, row.eventPersistence, row.targetTypeId,
                               row.targetZoneBlockCount };
        h.add (fields, sizeof (fields));
        const juce::int64 ids[] = { row.sourceBlockId, row.destinationBlockId, row.targetBlockId, row.targetMadrigalId,
                                    row.targetZoneBlocks[0], row.targetZoneBlocks[1], row.targetZoneBlocks[2],
                                    row.targetZoneBlocks[3] };
        h.add (ids, sizeof (ids));
    }

    /** The element of the source snapshot that a row's source reads, -1 for none. */
    int snapshotElementOf (int sourceId, int detail) noexcept
    {
        using namespace MatrixSource;

        if (sourceId >= firstPatternNote && sourceId < firstPatternCc)
            return sourceId - firstPatternNote < MatrixSourceSnapshot::numPorts
                ? MatrixSourceSnapshot::firstNoteLevel + sourceId - firstPatternNote
                : -1;

        if (sourceId >= firstPatternCc && sourceId <= 29999)
        {
            const auto port = (sourceId - firstPatternCc) / 100;
            const auto lane = (sourceId - firstPatternCc) % 100;
            return port < MatrixSourceSnapshot::numPorts && lane < MatrixSourceSnapshot::lanesPerPort
                ? MatrixSourceSnapshot::firstLaneValue + MatrixSourceSnapshot::lanesPerPort * port + lane
                : -1;
        }

        if (sourceId == midiCc)
            return detail >= 1 && detail <= 128 ? detail - 1 : -1;

        if (sourceId >= aftertouch && sourceId <= pitchBend)
            return MatrixSourceSnapshot::pressure + sourceId - aftertouch;

        return -1;
    }

    /** A row whose value the build draws afresh each time: its result is never the same twice. */
    bool drawsAtBuild (const MatrixRow& row)
    {
        using namespace MatrixDestination;
        const auto d = row.destinationId;
        return row.sourceId == MatrixSource::random && row.isEffective() && ! row.isPassStepped (false)
            && d != velocity && d != gateLength && d != gateLengthAlt;
    }

    /** Pattern rows by reference, with the amounts that amount rows set. */
    struct PatternRowView
    {
        std::array<const MatrixRow*, numPatternRows> rows {};
        std::array<bool, numPatternRows> amountModulated {};
    };

    /** A row that never changes a pattern, whatever the other rows do: one that cannot act, a
        note route between blocks, or a choice of a pool's or a madrigal's member. */
    bool isInert (const MatrixRow& row) noexcept
    {
        using namespace MatrixDestination;
        const auto d = row.destinationId;

        return ! row.enabled || row.sourceId == MatrixSource::none || d == none || d == retired
            || (isBlockMidiIn (d) && MatrixSource::isPatternNote (row.sourceId))
            || isPoolToggle (d) || isMadrigalToggle (d);
    }

    template <typename Rows>
    bool allInert (const Rows& rows) noexcept
    {
        for (const auto& row : rows)
            if (! isInert (row))
                return false;

        return true;
    }

    bool hasPatternAmountRows (const std::array<MatrixRow, 8>& rows) noexcept
    {
        for (const auto& row : rows)
            if (MatrixDestination::isPatternRowAmount (row.destinationId))
                return true;

        return false;
    }
}

namespace
{
    /** Puts a row's held event choice (or its held steps) into it; false when it holds none. */
    bool putHeldChoice (MatrixRow& row, int held, const std::array<std::uint64_t, 16>& mask)
    {
        if (! isNoteDestination (row.destinationId) && row.destinationId != MatrixDestination::alternateKnob)
        {
            if (held == VeltoAudioProcessor::NoEventValue)
                return false;

            row.rangeMin = row.rangeMax = held;
        }
        else
        {
            const auto count = juce::jlimit (0, MatrixRow::maxEventChoices, row.eventChoiceCount);
            int kept = 0;

            for (int c = 0; c < count; ++c)
            {
                if ((mask[(size_t) c / 64] & (1ull << (c % 64))) == 0)
                    continue;

                row.eventChoices[(size_t) kept] = row.eventChoices[(size_t) c];
                row.eventChoiceProbabilities[(size_t) kept] = 100;
                ++kept;
            }

            if (kept == 0)
                return false;

            row.eventChoiceCount = kept;
        }

        if (isEventPersistent (row.eventPersistence))
            row.sourceDetailId = MatrixSource::noteDetailAny;

        return true;
    }

    enum class HeldKind
    {
        none,
        value,
        steps
    };

    HeldKind heldKindOf (const MatrixRow& row) noexcept
    {
        if (! isEventSourceRow (row) || row.eventChoiceCount < 1)
            return HeldKind::none;

        if (! isNoteDestination (row.destinationId) && row.destinationId != MatrixDestination::alternateKnob)
            return HeldKind::value;

        if (row.destinationId == MatrixDestination::alternateKnob && row.targetTypeId == 1 && row.targetBlockId != 0)
            return HeldKind::steps;

        return HeldKind::none;
    }
}

/** What the three build-time modulations share: the rows that reach the block, their current
    values and the block's pattern rows with their amounts modulated. */
struct VeltoAudioProcessor::BuildRows
{
    MatrixSourceSnapshot snapshot;
    RowRefs global {};
    std::array<float, 64> globalValues {};
    std::array<const MatrixRow*, 8> pattern {};
    std::array<float, 8> patternValues {};
    int patternBank = 0;
};

//==============================================================================
struct VeltoAudioProcessor::MatrixModulationCache
{
    MatrixModulationCache() : eventRows (std::make_unique<std::array<MatrixRow, 64>>())
    {
        for (auto& p : patternScratch)
            p = std::make_unique<ModulatedPatternRows>();
    }

    /** Global rows with the amounts that the amount rows set: the rows those touch are copies
        made once for the rows they come from, in which only the amount and the switch change. */
    struct AmountedRows
    {
        std::unique_ptr<std::array<MatrixRow, 64>> copies = std::make_unique<std::array<MatrixRow, 64>>();
        juce::uint64 copiedGeneration = 0;
        RowRefs refs {};
    };

    // What the copied rows were made from, per row: every field but the event choices.
    static constexpr int headerFields = 23;
    using Header = std::array<juce::int64, headerFields>;

    static Header headerOf (const MatrixRow& row) noexcept
    {
        return { row.sourceId, row.sourceDetailId, row.sourceDetail2Id, row.amount, row.destinationId,
                 row.destinationBankTargetId, row.rangeMin, row.rangeMax, (row.enabled ? 1 : 0) + 2 * row.eventPersistence,
                 row.eventBehaviorId, row.eventSelectionMethodId, row.eventChoiceCount, row.targetTypeId,
                 row.targetZoneBlockCount, row.scopeId, row.sourceBlockId, row.destinationBlockId, row.targetBlockId,
                 row.targetMadrigalId, row.targetZoneBlocks[0], row.targetZoneBlocks[1], row.targetZoneBlocks[2],
                 row.targetZoneBlocks[3] };
    }

    // The global rows with their held event choices put in: they change only with the rows and
    // the event tables. Rows without a held choice are read where they are.
    bool eventsValid = false;
    std::pair<juce::uint64, juce::uint64> sharedRevisions {};
    juce::uint64 eventsGeneration = 0;
    std::unique_ptr<std::array<MatrixRow, 64>> eventRows;
    RowRefs eventRefs {}, rawRefs {};
    std::array<bool, 64> amountTouched {};   // amount rows and the rows they aim at
    std::array<bool, 64> copied {};          // rows read from copies: held or amount-touched
    std::array<Header, 64> copiedHeaders {};
    bool anyGlobalAmountRows = false;

    // The shared rows of one source snapshot, with the amount rows applied.
    bool amountsValid = false;
    std::array<float, MatrixSourceSnapshot::numValues> sharedValues {};
    AmountedRows preparedAmounts, rawAmounts, blockAmounts, peekAmounts;
    const RowRefs* prepared = &eventRefs;
    const RowRefs* rawModulated = &rawRefs;

    juce::uint64 rowsRevision = 1, eventsRevision = 1;

    /** Whether the rows are still those the shared rows were made from. Rows read where they are
        need only stay uncopied; the copied ones must be as they were. Compared, not hashed, as
        this runs for every build. */
    bool sameRows (const std::array<MatrixRow, 64>& globalMatrixRows) const noexcept
    {
        for (size_t k = 0; k < 64; ++k)
        {
            const auto& row = globalMatrixRows[k];

            if (copied[k] ? headerOf (row) != copiedHeaders[k]
                          : heldKindOf (row) != HeldKind::none || MatrixDestination::isGlobalRowAmount (row.destinationId))
                return false;
        }

        return true;
    }

    /** The global rows with their held event choices put in; true when they were made afresh. */
    bool ensureEventRows (const std::array<MatrixRow, 64>& globalMatrixRows, const std::array<int, 64>& globalEventValues,
                          const std::array<std::array<std::uint64_t, 16>, 64>& globalEventStepMasks)
    {
        if (eventsValid && sharedRevisions == std::make_pair (rowsRevision, eventsRevision) && sameRows (globalMatrixRows))
            return false;

        sharedRevisions = { rowsRevision, eventsRevision };
        anyGlobalAmountRows = false;
        amountTouched.fill (false);

        for (int k = 0; k < numGlobalRows; ++k)
        {
            const auto& source = globalMatrixRows[(size_t) k];
            rawRefs[(size_t) k] = eventRefs[(size_t) k] = &source;

            if (MatrixDestination::isGlobalRowAmount (source.destinationId))
            {
                anyGlobalAmountRows = true;
                amountTouched[(size_t) k] = true;
                amountTouched[(size_t) (source.destinationId - MatrixDestination::firstGlobalRowAmount)] = true;
            }

            if (heldKindOf (source) == HeldKind::none)
                continue;

            auto& row = (*eventRows)[(size_t) k];
            row = source;

            if (! putHeldChoice (row, globalEventValues[(size_t) k], globalEventStepMasks[(size_t) k]))
                row.enabled = false;

            eventRefs[(size_t) k] = &row;
        }

        for (size_t k = 0; k < 64; ++k)
        {
            copied[k] = amountTouched[k] || eventRefs[k] != rawRefs[k];

            if (copied[k])
                copiedHeaders[k] = headerOf (globalMatrixRows[k]);
        }

        ++eventsGeneration;
        eventsValid = true;
        return true;
    }

    /** `base` with the amounts that its amount rows set (with `values` for stepped ones, one per
        row, negative = none; may be null with `valueCount` 0) and the amount rows disabled. */
    void applyAmounts (AmountedRows& into, const RowRefs& base, const MatrixSourceSnapshot& snapshot,
                       const float* values, int valueCount)
    {
        std::array<int, 64> amounts;
        computeGlobalRowAmounts (base, snapshot, values, valueCount, amounts);

        const bool copy = into.copiedGeneration != eventsGeneration;
        into.copiedGeneration = eventsGeneration;

        for (size_t k = 0; k < 64; ++k)
        {
            if (! amountTouched[k])
            {
                into.refs[k] = base[k];
                continue;
            }

            auto& row = (*into.copies)[k];

            if (copy)
                row = *base[k];

            row.amount = amounts[k];
            row.enabled = base[k]->enabled && ! MatrixDestination::isGlobalRowAmount (row.destinationId);
            into.refs[k] = &row;
        }
    }

    /** The rows every block shares, for this snapshot. */
    void ensureShared (const std::array<MatrixRow, 64>& globalMatrixRows, const std::array<int, 64>& globalEventValues,
                       const std::array<std::array<std::uint64_t, 16>, 64>& globalEventStepMasks,
                       const MatrixSourceSnapshot& snapshot)
    {
        const bool remade = ensureEventRows (globalMatrixRows, globalEventValues, globalEventStepMasks);

        if (! anyGlobalAmountRows)
        {
            prepared = &eventRefs;
            rawModulated = &rawRefs;
            return;
        }

        // Only the amount rows read the snapshot.
        if (! remade && amountsValid && sharedValues == snapshot.values)
            return;

        sharedValues = snapshot.values;
        applyAmounts (preparedAmounts, eventRefs, snapshot, nullptr, 0);
        applyAmounts (rawAmounts, rawRefs, snapshot, nullptr, 0);
        prepared = &preparedAmounts.refs;
        rawModulated = &rawAmounts.refs;
        amountsValid = true;
    }

    // One build's gathered rows: the modulations of one build all ask for the same block, note
    // and banks, and nothing they read changes while the build runs.
    std::unique_ptr<BuildRows> memo = std::make_unique<BuildRows>();
    bool memoOpen = false, memoValid = false;
    int memoBlock = -1, memoNote = -1, memoRequested = -1, memoChosen = -1;

    // What each global row contributes to a block's fingerprint, for one snapshot.
    bool rowPrintsValid = false;
    std::array<float, MatrixSourceSnapshot::numValues> rowPrintValues {};
    std::array<int, 64 * 8> rowPrintHeaders {};
    std::pair<juce::uint64, juce::uint64> rowPrintRevisions {};
    std::array<juce::uint64, 64> rowPrints {};
    std::array<char, 64> rowPrintKinds {};   // 0 never acts, 1 acts, 2 draws at every build

    // Zones of the current block layout.
    bool zonesValid = false;
    juce::uint64 zonesKey = 0;
    std::vector<OverlapZone> zones;

    // Pattern rows with their amounts modulated; a small stack, as services nest.
    std::array<std::unique_ptr<ModulatedPatternRows>, 6> patternScratch;
    int patternScratchDepth = 0;

    // What every block's last refresh build read, by block id.
    std::map<juce::int64, juce::uint64> builtFingerprints;
    bool refreshing = false;

    struct ScratchUse
    {
        explicit ScratchUse (MatrixModulationCache& c) : cache (c)
        {
            jassert (cache.patternScratchDepth < (int) cache.patternScratch.size());
            rows = cache.patternScratch[(size_t) juce::jmin (cache.patternScratchDepth++, (int) cache.patternScratch.size() - 1)].get();
        }

        ~ScratchUse() { --cache.patternScratchDepth; }

        MatrixModulationCache& cache;
        ModulatedPatternRows* rows;
    };
};

namespace
{
    /** The pattern rows with their amounts modulated: rows that no amount row changes are read
        where they are, and only the changed ones are copied into `scratch`. */
    void modulatePatternRows (const std::array<MatrixRow, 8>& rows, const MatrixSourceSnapshot& snapshot,
                              const PatternRowValues& values, int bank, ModulatedPatternRows& scratch,
                              PatternRowView& view)
    {
        for (int k = 0; k < numPatternRows; ++k)
        {
            view.rows[(size_t) k] = &rows[(size_t) k];
            view.amountModulated[(size_t) k] = false;
        }

        if (! hasPatternAmountRows (rows))
            return;

        std::array<int, 8> amounts;
        computePatternRowAmounts (rows, snapshot, values, bank, amounts, view.amountModulated);

        for (int k = 0; k < numPatternRows; ++k)
        {
            if (! view.amountModulated[(size_t) k])
                continue;

            scratch.rows[(size_t) k] = rows[(size_t) k];
            scratch.rows[(size_t) k].amount = amounts[(size_t) k];
            view.rows[(size_t) k] = &scratch.rows[(size_t) k];
        }
    }
}

//==============================================================================
// Records and state.

void VeltoAudioProcessor::MatrixCacheDeleter::operator() (MatrixModulationCache* cache) const noexcept
{
    delete cache;
}

VeltoAudioProcessor::MatrixModulationCache& VeltoAudioProcessor::modulationCache()
{
    if (matrixCache == nullptr)
        matrixCache.reset (new MatrixModulationCache());

    return *matrixCache;
}

const PatternBlockState* VeltoAudioProcessor::modulationRecords (int blockIndex) const noexcept
{
    if (unlistedBuildRecords != nullptr)
        return juce::isPositiveAndBelow (blockIndex, (int) unlistedBuildRecords->size())
            ? &(*unlistedBuildRecords)[(size_t) blockIndex]
            : nullptr;

    return getBlock (blockIndex);
}

PatternBlock* VeltoAudioProcessor::modulationBlock (int blockIndex) const noexcept
{
    return unlistedBuildRecords != nullptr ? nullptr : getBlock (blockIndex);
}

int VeltoAudioProcessor::numModulationRecords() const noexcept
{
    return unlistedBuildRecords != nullptr ? (int) unlistedBuildRecords->size() : (int) blocks.size();
}

BlockModulationState* VeltoAudioProcessor::modulationStateFor (int blockIndex)
{
    const auto* records = modulationRecords (blockIndex);
    return records != nullptr ? &blockModulationStates[records->blockId] : nullptr;
}

int VeltoAudioProcessor::findBlockIndex (juce::int64 blockId) const
{
    if (blockId == 0)
        return -1;

    for (int i = 0; i < numModulationRecords(); ++i)
        if (const auto* records = modulationRecords (i); records != nullptr && records->blockId == blockId)
            return i;

    return -1;
}

int VeltoAudioProcessor::bankTriggerNote (int blockIndex, int bank) const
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

void VeltoAudioProcessor::seedMatrixRandom (juce::int64 seed)
{
    matrixRandom.setSeed (seed);
}

void VeltoAudioProcessor::captureMatrixSourceSnapshot (MatrixSourceSnapshot& snapshot)
{
    auto& v = snapshot.values;

    for (int i = 0; i < 128; ++i)
        v[(size_t) i] = controllerValues[i].load (std::memory_order_relaxed);

    for (int k = 0; k < 64; ++k)
        v[(size_t) (MatrixSourceSnapshot::firstNoteLevel + k)] = cellLevels[k].load (std::memory_order_relaxed);

    for (int k = 0; k < 64; ++k)
        for (int lane = 0; lane < 12; ++lane)
            v[(size_t) (MatrixSourceSnapshot::firstLaneValue + 12 * k + lane)] = matrixValues[k][lane].load (std::memory_order_relaxed);

    v[MatrixSourceSnapshot::pressure] = pressure.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::lastVelocity] = lastVelocity.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::sustain] = sustainValue.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::expression] = expressionValue.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::modWheel] = modWheelValue.load (std::memory_order_relaxed);
    v[MatrixSourceSnapshot::pitchWheel] = pitchWheelValue.load (std::memory_order_relaxed);
    snapshot.random = &matrixRandom;
}

int VeltoAudioProcessor::getGlobalEventValue (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, numGlobalRows) ? globalEventValues[(size_t) row] : NoEventValue;
}

//==============================================================================
// Reach.

std::vector<std::pair<int, int>> VeltoAudioProcessor::getZoneNoteRanges() const
{
    std::vector<std::pair<int, int>> ranges;
    ranges.reserve ((size_t) numModulationRecords());

    for (int i = 0; i < numModulationRecords(); ++i)
    {
        const auto* records = modulationRecords (i);

        if (records == nullptr)
        {
            ranges.emplace_back (21, 108);
            continue;
        }

        bool inMadrigal = false;

        for (const auto& madrigal : madrigals)
            inMadrigal = inMadrigal || std::find (madrigal.members.begin(), madrigal.members.end(), records->blockId) != madrigal.members.end();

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

bool VeltoAudioProcessor::rowReachesBlock (const MatrixRow& row, int blockIndex, int note)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return false;

    if (row.destinationId == MatrixDestination::alternateKnob && row.targetTypeId != 1)
        return false;

    switch (row.targetTypeId)
    {
        case 0: return true;
        case 1: return row.targetBlockId != 0 && row.targetBlockId == records->blockId;

        case 2:
        {
            if (row.targetMadrigalId == 0)
                return false;

            for (const auto& madrigal : madrigals)
                if (madrigal.madrigalId == row.targetMadrigalId)
                    return std::find (madrigal.members.begin(), madrigal.members.end(), records->blockId) != madrigal.members.end();

            return false;
        }

        case 3:
        {
            const auto count = row.targetZoneBlockCount;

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

bool VeltoAudioProcessor::rowReachesNoteZone (const MatrixRow& row, int note)
{
    if (row.targetTypeId == 0)
        return true;

    if (row.targetTypeId != 3 || row.targetZoneBlockCount < 1 || row.targetZoneBlockCount > 4)
        return false;

    auto& cache = modulationCache();
    const auto ranges = getZoneNoteRanges();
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

    std::sort (ids.begin(), ids.begin() + count);

    if (count != row.targetZoneBlockCount)
        return false;

    return std::equal (ids.begin(), ids.begin() + count, row.targetZoneBlocks.begin());
}

//==============================================================================
// The global rows as they act.

void VeltoAudioProcessor::resetGlobalEventTables()
{
    globalEventValues.fill (NoEventValue);
    globalEventExpiry.fill (0);
    globalEventLastCounts.fill (0);
    globalEventRoundRobin.fill (0);

    for (auto& mask : globalEventStepMasks)
        mask.fill (0);

    globalRowsChanged();
}

void VeltoAudioProcessor::globalRowsChanged()
{
    // Made here, with the processor, rather than on whichever thread first asks for it.
    auto& cache = modulationCache();
    ++cache.rowsRevision;
    cache.eventsValid = false;
    aheadInputsChanged();
}

void VeltoAudioProcessor::prepareGlobalRowRefs (int blockIndex, int bank, const MatrixSourceSnapshot& snapshot,
                                                RowRefs& out)
{
    auto& cache = modulationCache();
    cache.ensureShared (globalMatrixRows, globalEventValues, globalEventStepMasks, snapshot);

    const RowRefs* rows = cache.prepared;

    if (cache.anyGlobalAmountRows && modulationRecords (blockIndex) != nullptr)
    {
        GlobalRowValues values;
        peekGlobalRowValuesInto (blockIndex, bank, snapshot, values);

        bool ownRows = false;

        for (int k = 0; k < numGlobalRows; ++k)
            ownRows = ownRows || (values.hasValue[(size_t) k] && MatrixDestination::isGlobalRowAmount (globalMatrixRows[(size_t) k].destinationId));

        if (ownRows)
        {
            std::array<float, 64> array;

            for (int k = 0; k < numGlobalRows; ++k)
                array[(size_t) k] = values.hasValue[(size_t) k] ? values.value[(size_t) k] : -1.0f;

            cache.applyAmounts (cache.blockAmounts, cache.eventRefs, snapshot, array.data(), numGlobalRows);
            rows = &cache.blockAmounts.refs;
        }
    }

    out = *rows;
}

void VeltoAudioProcessor::prepareGlobalRowRefs (int blockIndex, int bank, RowRefs& out)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    prepareGlobalRowRefs (blockIndex, bank, snapshot, out);
}

std::unique_ptr<std::array<MatrixRow, 64>> VeltoAudioProcessor::prepareGlobalRowsForBlock (int blockIndex, int bank)
{
    RowRefs refs;
    prepareGlobalRowRefs (blockIndex, bank, refs);

    auto rows = std::make_unique<std::array<MatrixRow, 64>>();

    for (int k = 0; k < numGlobalRows; ++k)
        (*rows)[(size_t) k] = *refs[(size_t) k];

    return rows;
}

void VeltoAudioProcessor::gatherGlobalRowRefs (int blockIndex, int note, int bank, RowRefs& out)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    prepareGlobalRowRefs (blockIndex, bank, snapshot, out);

    for (auto& row : out)
        if (! rowReachesBlock (*row, blockIndex, note))
            row = &disabledRow();
}

std::vector<MatrixRow> VeltoAudioProcessor::gatherGlobalRowsForBlock (int blockIndex, int note, int bank)
{
    RowRefs refs;
    gatherGlobalRowRefs (blockIndex, note, bank, refs);

    std::vector<MatrixRow> rows (numGlobalRows);

    for (int k = 0; k < numGlobalRows; ++k)
    {
        rows[(size_t) k] = *refs[(size_t) k];

        if (refs[(size_t) k] == &disabledRow())
            rows[(size_t) k] = globalMatrixRows[(size_t) k], rows[(size_t) k].enabled = false;
    }

    return rows;
}

std::vector<MatrixRow> VeltoAudioProcessor::gatherGlobalRowsForLaneChoice (int note)
{
    RowRefs refs;
    prepareGlobalRowRefs (-1, -1, refs);

    std::vector<MatrixRow> rows (numGlobalRows);

    for (int k = 0; k < numGlobalRows; ++k)
    {
        rows[(size_t) k] = *refs[(size_t) k];

        if (! rowReachesNoteZone (rows[(size_t) k], note))
            rows[(size_t) k].enabled = false;
    }

    return rows;
}

//==============================================================================
// Current values of the stepped rows.

namespace
{
    int sourceStepReading (const PlaybackEngine* engine, const MatrixRow& row) noexcept
    {
        return engine != nullptr ? engine->getSourceStepPlayCount (row.sourceDetail2Id) : 0;
    }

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

void VeltoAudioProcessor::peekPatternRowValuesInto (int blockIndex, int bank, int gateBank,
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

PatternRowValues VeltoAudioProcessor::peekPatternRowValues (int blockIndex, int bank, int gateBank)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    PatternRowValues values;
    peekPatternRowValuesInto (blockIndex, bank, gateBank, snapshot, values);
    return values;
}

void VeltoAudioProcessor::peekGlobalRowValuesInto (int blockIndex, int bank, const MatrixSourceSnapshot& snapshot,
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
        const auto& row = globalMatrixRows[(size_t) i];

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

        cache.ensureEventRows (globalMatrixRows, globalEventValues, globalEventStepMasks);
        cache.applyAmounts (cache.peekAmounts, cache.rawRefs, snapshot, array.data(), numGlobalRows);
        modulated = &cache.peekAmounts.refs;
    }
    else
    {
        cache.ensureShared (globalMatrixRows, globalEventValues, globalEventStepMasks, snapshot);
        modulated = cache.rawModulated;
    }

    for (int i = 0; i < numGlobalRows; ++i)
    {
        const auto& incoming = globalMatrixRows[(size_t) i];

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

GlobalRowValues VeltoAudioProcessor::peekGlobalRowValues (int blockIndex, int bank)
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    GlobalRowValues values;
    peekGlobalRowValuesInto (blockIndex, bank, snapshot, values);
    return values;
}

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
        for (auto& row : rows)
            if ((isEventStepped (*row) && isEngineGateOrVelocity (row->destinationId)) || isStackDestination (row->destinationId))
                row = &inertRow();
    }

    MatrixRowList listOf (const RowRefs& rows) noexcept { return { rows.data(), (int) rows.size() }; }
    MatrixRowList listOf (const std::array<const MatrixRow*, 8>& rows) noexcept { return { rows.data(), (int) rows.size() }; }
}

bool VeltoAudioProcessor::gatherBuildRows (int blockIndex, int note, int requestedBank, int chosenBank,
                                           BuildRows& out, ModulatedPatternRows& scratch)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return false;

    // Without a row that can act, the data stays as it is.
    if (allInert (globalMatrixRows) && allInert (records->stepFx.patternMatrix))
        return false;

    auto& cache = modulationCache();

    if (cache.memoOpen && cache.memoValid && cache.memoBlock == blockIndex && cache.memoNote == note
        && cache.memoRequested == requestedBank && cache.memoChosen == chosenBank)
    {
        out = *cache.memo;

        // Rows with their amounts changed point into the scratch of the call that made the memo.
        for (int k = 0; k < numPatternRows; ++k)
        {
            if (out.pattern[(size_t) k] == &inertRow() || out.pattern[(size_t) k] == &records->stepFx.patternMatrix[(size_t) k]
                || out.pattern[(size_t) k] == &scratch.rows[(size_t) k])
                continue;

            scratch.rows[(size_t) k] = *out.pattern[(size_t) k];
            out.pattern[(size_t) k] = &scratch.rows[(size_t) k];
        }

        return true;
    }

    captureMatrixSourceSnapshot (out.snapshot);
    prepareGlobalRowRefs (blockIndex, requestedBank, out.snapshot, out.global);

    for (auto& row : out.global)
        if (! rowReachesBlock (*row, blockIndex, note))
            row = &disabledRow();

    {
        GlobalRowValues values;
        peekGlobalRowValuesInto (blockIndex, requestedBank, out.snapshot, values);

        for (int k = 0; k < numGlobalRows; ++k)
            out.globalValues[(size_t) k] = values.hasValue[(size_t) k] ? values.value[(size_t) k] : -1.0f;
    }

    int bank;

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
        const bool otherBank = row->destinationId != MatrixDestination::patternBank
            && row->destinationBankTargetId >= 1 && row->destinationBankTargetId <= 4
            && row->destinationBankTargetId != bank + 1;

        out.pattern[(size_t) k] = (otherBank || MatrixDestination::isPatternRowAmount (row->destinationId)) ? &inertRow() : row;
    }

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

void VeltoAudioProcessor::beginPatternBuild()
{
    auto& cache = modulationCache();
    cache.memoOpen = true;
    cache.memoValid = false;
}

void VeltoAudioProcessor::endPatternBuild()
{
    auto& cache = modulationCache();
    cache.memoOpen = false;
    cache.memoValid = false;
}

void VeltoAudioProcessor::modulateIntervalEntries (std::vector<IntervalEntry>& entries, int blockIndex, int note,
                                                   int requestedBank, int chosenBank)
{
    if (entries.empty())
        return;

    auto& cache = modulationCache();
    MatrixModulationCache::ScratchUse scratch (cache);
    auto rows = std::make_unique<BuildRows>();

    if (! gatherBuildRows (blockIndex, note, requestedBank, chosenBank, *rows, *scratch.rows))
        return;

    keepGlobalRowsForSteps (rows->global);

    for (auto& row : rows->pattern)
        if ((MatrixSource::isCadence (row->sourceId) && row->destinationId >= MatrixDestination::velocity
             && row->destinationId <= MatrixDestination::duration)
            || isStackDestination (row->destinationId))
            row = &inertRow();

    applyMatrixStepTargets (entries, listOf (rows->global), rows->snapshot, rows->globalValues.data(), numGlobalRows);
    applyMatrixStepTargets (entries, listOf (rows->pattern), rows->snapshot, rows->patternValues.data(), numPatternRows);
}

void VeltoAudioProcessor::modulateSequenceSettings (SequenceSettings& settings, PatternRuntimeState& runtime,
                                                    int blockIndex, int cycleLength, int note,
                                                    int requestedBank, int chosenBank)
{
    auto& cache = modulationCache();
    MatrixModulationCache::ScratchUse scratch (cache);
    auto rows = std::make_unique<BuildRows>();

    if (! gatherBuildRows (blockIndex, note, requestedBank, chosenBank, *rows, *scratch.rows))
        return;

    keepGlobalRowsForSteps (rows->global);

    for (auto& row : rows->pattern)
        if (isStackDestination (row->destinationId))
            row = &inertRow();

    applyMatrixSequenceTargets (settings, runtime, listOf (rows->global), rows->snapshot, blockIndex, cycleLength,
                                false, rows->globalValues.data(), numGlobalRows);
    applyMatrixSequenceTargets (settings, runtime, listOf (rows->pattern), rows->snapshot, blockIndex, cycleLength,
                                true, rows->patternValues.data(), numPatternRows);
}

void VeltoAudioProcessor::modulateIntervalKeys (std::vector<IntervalEntry>& entries, const SequenceSettings& settings,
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

    if (anyGlobal)
        applyMatrixKeyTargets (entries, settings, listOf (rows->global), rows->snapshot, rows->globalValues.data(), numGlobalRows);

    applyMatrixKeyTargets (entries, settings, listOf (rows->pattern), rows->snapshot, rows->patternValues.data(), numPatternRows);
}

int VeltoAudioProcessor::evaluatePatternBankChoice (int blockIndex, int fallbackBank)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr || records->stepFx.midiInputHandling == MidiInputHandling::bankMode)
        return fallbackBank;

    auto& state = *modulationStateFor (blockIndex);

    if (allInert (globalMatrixRows) && allInert (records->stepFx.patternMatrix))
    {
        // No row acts: the value reads would only release the rows' runtimes.
        for (int k = 0; k < numPatternRows; ++k)
            state.slots[0].runtimes[(size_t) k].reset();

        if (auto* live = modulationBlock (blockIndex); live != nullptr && live->primaryEngine != nullptr
            && ! state.slots[0].engineCounterPrimed)
        {
            state.slots[0].lastEngineStepCounter = live->primaryEngine->getStepCounter();
            state.slots[0].engineCounterPrimed = true;
        }

        const auto result = juce::jlimit (0, 3, fallbackBank);

        if (state.chosenPatternBank < 0)
            state.chosenPatternBank = result;

        return result;
    }

    std::array<bool, 8> hadValue {};

    for (int k = 0; k < numPatternRows; ++k)
        hadValue[(size_t) k] = state.slots[0].runtimes[(size_t) k].hasValue;

    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    PatternRowValues values;
    peekPatternRowValuesInto (blockIndex, -1, -1, snapshot, values);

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

        firstValue = firstValue || (rows[(size_t) k]->destinationId == MatrixDestination::patternBank && values.hasValue[(size_t) k] && ! hadValue[(size_t) k]);
    }

    if (auto* live = modulationBlock (blockIndex); live != nullptr && live->primaryEngine != nullptr
        && ! state.slots[0].engineCounterPrimed)
    {
        state.slots[0].lastEngineStepCounter = live->primaryEngine->getStepCounter();
        state.slots[0].engineCounterPrimed = true;
    }

    const auto result = evaluateMatrixPatternBankChoice (listOf (rows), snapshot, fallbackBank, 4, array.data(), numPatternRows);

    if (firstValue || state.chosenPatternBank < 0)
        state.chosenPatternBank = result;

    return result;
}

//==============================================================================
// Engine snapshots.

PatternRuntimeScalarSnapshot VeltoAudioProcessor::getPatternScalarSnapshot (int blockIndex, int requestedBank, int chosenBank)
{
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

    if (! perBank)
        state.lastBuiltBank = bank;

    if (idle)
        return result;

    MatrixModulationCache::ScratchUse scratch (modulationCache());
    PatternRowView view;
    modulatePatternRows (records->stepFx.patternMatrix, snapshot, values, bank, *scratch.rows, view);

    for (int k = 0; k < numPatternRows; ++k)
    {
        const auto& row = *view.rows[(size_t) k];

        if (row.passesBankGate (bank) && values.hasValue[(size_t) k] && MatrixSource::isCadence (row.sourceId)
            && row.isPassStepped (perBank, view.amountModulated[(size_t) k])
            && row.destinationId >= MatrixDestination::velocity && row.destinationId <= MatrixDestination::duration)
            result.pairs[(size_t) k] = { row.destinationId, row.mapToTargetValue (values.value[(size_t) k]) };
    }

    return result;
}

PatternEventCadenceSnapshot VeltoAudioProcessor::getPatternEventCadenceSnapshot (int blockIndex, int requestedBank, int chosenBank)
{
    PatternEventCadenceSnapshot result;
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr || (allInert (globalMatrixRows) && allInert (records->stepFx.patternMatrix)))
        return result;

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
        entry.eventCount = juce::jlimit (1, 4096, row.sourceDetail2Id);
        entry.amount = row.amount;
        entry.destinationId = row.destinationId;
        entry.rangeMin = row.rangeMin;
        entry.rangeMax = row.rangeMax;
    };

    {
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

        if (row.isEffective() && rowReachesBlock (row, blockIndex, note) && isEventStepped (row)
            && isEngineGateOrVelocity (row.destinationId))
            fill (result.entries[(size_t) (numPatternRows + k)], row);
    }

    return result;
}

//==============================================================================
// The modulation pass: the stepped rows move on with the steps the engines played.

struct VeltoAudioProcessor::BlockPassResults
{
    bool patternChanged = false;
    bool fullRebuild = false;
    bool engineValuesChanged = false;
    bool bankChoiceChanged = false;
    bool stepResetFired = false;
};

void VeltoAudioProcessor::stepBlockForEngine (int blockIndex, int slotIndex, int bank, bool forBankEngine,
                                              juce::uint32 steps, BlockPassResults& results)
{
    auto& block = *blocks[(size_t) blockIndex];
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
        const auto& row = globalMatrixRows[(size_t) j];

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
        cache.ensureEventRows (globalMatrixRows, globalEventValues, globalEventStepMasks);
        cache.applyAmounts (cache.peekAmounts, cache.rawRefs, snapshot, amountValues.data(), numGlobalRows);
        modulated = &cache.peekAmounts.refs;
    }
    else
    {
        cache.ensureShared (globalMatrixRows, globalEventValues, globalEventStepMasks, snapshot);
        modulated = cache.rawModulated;
    }

    for (int j = 0; j < numGlobalRows; ++j)
        if (! MatrixDestination::isGlobalRowAmount (globalMatrixRows[(size_t) j].destinationId))
            stepGlobalRow (j, *(*modulated)[(size_t) j], true);
}

void VeltoAudioProcessor::runBlockModulationPass()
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
        const StateLock::ScopedLockType sl (stateLock);
        std::set<juce::int64> seen;
        const bool globalIdle = allInert (globalMatrixRows);

        const auto anyBound = [] (const ModulationSlot& slot) {
            for (const auto& runtime : slot.runtimes)
                if (runtime.cacheValid)
                    return true;

            return false;
        };

        for (int i = 0; i < (int) blocks.size(); ++i)
        {
            auto* block = blocks[(size_t) i].get();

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

    if (router == nullptr)
        return;

    // The builds run without the audio thread's lock; each install and rewind takes it for moments.
    const StateLock::ScopedLockType state (stateLock);

    for (const auto& [index, full] : blocksToRebuild)
    {
        CompiledPattern pattern;

        if (! patternBuilds->buildBlockPattern (index, pattern))
            continue;

        // The engine takes a copy made here by a swap; the list it lets go of is freed here too.
        auto steps = pattern.steps;
        bool installed;

        {
            const juce::ScopedLock sl (lock);
            installed = patternBuilds->applyBlockPattern (index, pattern, full, &steps);
        }

        if (installed)
            patternBuilds->notifyPatternCompiled (index, pattern);
    }

    for (const auto& [key, rebuild] : bankRebuilds)
    {
        CompiledPattern pattern;

        if (! patternBuilds->buildBankPattern (rebuild.block, rebuild.bank, rebuild.note, pattern))
            continue;

        auto steps = pattern.steps;
        bool installed = false;

        {
            const juce::ScopedLock sl (lock);
            auto* block = getBlock (rebuild.block);

            // A bank restarted since the request plays another note: what was built for it is stale.
            if (block != nullptr && block->bankBuildGeneration[(size_t) rebuild.bank].load() == rebuild.generation)
                installed = patternBuilds->applyBankPattern (rebuild.block, rebuild.bank, pattern, rebuild.full, &steps);
        }

        if (installed)
            patternBuilds->notifyPatternCompiled (rebuild.block, pattern);
    }

    for (const auto index : blocksToRewind)
    {
        bool changed;

        {
            const juce::ScopedLock sl (lock);
            changed = router->stepResetBlock (index);
        }

        if (changed && router->onBankLatchChanged)
            router->onBankLatchChanged (index);
    }

    for (const auto& [key, generation] : banksToRewind)
    {
        bool changed;

        {
            const juce::ScopedLock sl (lock);
            changed = router->stepResetBank (key.first, key.second, generation);
        }

        if (changed && router->onBankLatchChanged)
            router->onBankLatchChanged (key.first);
    }
}

//==============================================================================
// The global matrix's event choices and the step-reset rows.

namespace
{
    enum class Persistence
    {
        soft,
        sticky,
        count
    };

    Persistence persistenceOf (int value) noexcept
    {
        return value == -1 ? Persistence::sticky : value < 1 ? Persistence::soft
                                                             : Persistence::count;
    }

    int persistenceCount (int value) noexcept { return juce::jmin (value, 16); }

    bool maskEmpty (const std::array<std::uint64_t, 16>& mask) noexcept
    {
        for (const auto word : mask)
            if (word != 0)
                return false;

        return true;
    }

    bool rollChoice (int probability, juce::Random& random)
    {
        if (probability < 1)
            return false;

        return probability > 99 || random.nextInt (100) < probability;
    }
}

void VeltoAudioProcessor::evaluateGlobalMatrixEvents()
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);

    const auto isEventRow = [this] (int i) {
        const auto& row = globalMatrixRows[(size_t) i];
        return isEventChoiceRow (row) || isAlternateStepRow (row);
    };

    const auto sourceBlockOf = [this] (int i) {
        const auto k = globalMatrixRows[(size_t) i].sourceId - MatrixSource::firstPatternNote;
        return k >= 0 && k < 64 ? k : -1;
    };

    const auto holdsChoice = [this] (int i) {
        return isAlternateStepRow (globalMatrixRows[(size_t) i]) ? ! maskEmpty (globalEventStepMasks[(size_t) i])
                                                                 : globalEventValues[(size_t) i] != NoEventValue;
    };

    const auto clearChoice = [this] (int i) {
        globalEventValues[(size_t) i] = NoEventValue;
        globalEventStepMasks[(size_t) i].fill (0);
        globalEventExpiry[(size_t) i] = 0;
    };

    for (int i = 0; i < numGlobalRows; ++i)
    {
        if (! isEventRow (i))
        {
            clearChoice (i);
            globalEventLastCounts[(size_t) i] = 0;
            globalEventRoundRobin[(size_t) i] = 0;
            continue;
        }

        const auto k = sourceBlockOf (i);

        if (persistenceOf (globalMatrixRows[(size_t) i].eventPersistence) == Persistence::count && holdsChoice (i)
            && k >= 0 && globalEventExpiry[(size_t) i] != 0 && cellHitCounts[k].load() > globalEventExpiry[(size_t) i])
            clearChoice (i);
    }

    for (int r = 0; r < numGlobalRows; ++r)
    {
        const auto& row = globalMatrixRows[(size_t) r];
        const auto k = sourceBlockOf (r);

        if (! isEventRow (r) || k < 0 || ! passesEventDetailFilter (row, snapshot))
            continue;

        const auto c = cellHitCounts[k].load();

        if (c == 0 || c == globalEventLastCounts[(size_t) r])
            continue;

        const auto persistence = persistenceOf (row.eventPersistence);

        if (persistence == Persistence::count && holdsChoice (r))
        {
            globalEventLastCounts[(size_t) r] = c;
            continue;
        }

        bool blocked = false;

        for (int i = 0; i < numGlobalRows && ! blocked; ++i)
            blocked = i != r && holdsChoice (i) && isEventRow (i)
                && persistenceOf (globalMatrixRows[(size_t) i].eventPersistence) == Persistence::count
                && sameMatrixTarget (globalMatrixRows[(size_t) i], row);

        globalEventLastCounts[(size_t) r] = c;

        if (blocked)
            continue;

        const auto clearOthers = [&] {
            if (persistence == Persistence::soft)
                return;

            for (int i = 0; i < numGlobalRows; ++i)
                if (i != r && isEventRow (i) && sameMatrixTarget (globalMatrixRows[(size_t) i], row)
                    && (persistence == Persistence::count
                        || persistenceOf (globalMatrixRows[(size_t) i].eventPersistence) == Persistence::sticky))
                    clearChoice (i);
        };

        const auto expiry = persistence == Persistence::count ? persistenceCount (row.eventPersistence) + c : 0;
        const auto n = juce::jmin (row.eventChoiceCount, MatrixRow::maxEventChoices);

        if (isAlternateStepRow (row))
        {
            std::array<std::uint64_t, 16> mask {};

            for (int j = 0; j < n; ++j)
                if (rollChoice (row.eventChoiceProbabilities[(size_t) j], matrixRandom))
                    mask[(size_t) j / 64] |= 1ull << (j % 64);

            if (maskEmpty (mask))
            {
                if (persistence == Persistence::soft)
                    globalEventStepMasks[(size_t) r].fill (0);

                continue;
            }

            clearOthers();
            globalEventValues[(size_t) r] = NoEventValue;
            globalEventStepMasks[(size_t) r] = mask;
            globalEventExpiry[(size_t) r] = expiry;
            continue;
        }

        int index = 0;

        if (row.eventBehaviorId == 1)
        {
            index = matrixRandom.nextInt (n);
        }
        else if (row.eventBehaviorId == 2)
        {
            index = ((globalEventRoundRobin[(size_t) r] % n) + n) % n;
            globalEventRoundRobin[(size_t) r] = (index + 1) % n;
        }
        else if (row.eventBehaviorId >= 3)
        {
            index = row.amount < 1 ? 0 : juce::jmin (row.amount, n) - 1;
        }

        if (rollChoice (row.eventChoiceProbabilities[(size_t) index], matrixRandom))
        {
            clearOthers();
            globalEventStepMasks[(size_t) r].fill (0);
            globalEventValues[(size_t) r] = row.eventChoices[(size_t) index];
            globalEventExpiry[(size_t) r] = expiry;
        }
        else if (persistence == Persistence::soft)
        {
            globalEventValues[(size_t) r] = NoEventValue;
        }
    }

    if (matrixCache != nullptr)
    {
        ++matrixCache->eventsRevision;
        matrixCache->eventsValid = false;
        aheadInputsChanged();
    }
}

void VeltoAudioProcessor::applyStepResetRows()
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    std::set<juce::int64> alive;

    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        auto* block = blocks[(size_t) i].get();

        if (block == nullptr)
            continue;

        alive.insert (block->blockId);
        auto& memory = stepResetMemory.try_emplace (block->blockId).first->second;

        int current = liveBankOf (*block);

        if (const auto found = blockModulationStates.find (block->blockId); found != blockModulationStates.end())
        {
            if (found->second.lastBuiltBank >= 0)
                current = juce::jmin (found->second.lastBuiltBank, 3);
            else if (found->second.chosenPatternBank >= 0)
                current = juce::jmin (found->second.chosenPatternBank, 3);
        }

        const bool perBank = block->isInBankMode();
        bool anyResetRow = false;

        for (const auto& row : block->stepFx.patternMatrix)
            anyResetRow = anyResetRow || row.destinationId == MatrixDestination::stepReset;

        // Amounts never change a destination: a block without a step-reset row has none that fires.
        if (! anyResetRow)
        {
            memory.fill (false);
            continue;
        }

        std::array<bool, 4> computed {};
        std::array<std::array<MatrixRow, 8>, 4>* modulated = nullptr;
        std::unique_ptr<std::array<std::array<MatrixRow, 8>, 4>> modulatedStore;

        // The block's rows as modulated for a bank, computed at most once per bank.
        const auto rowOf = [&] (int bank, int k) -> const MatrixRow& {
            if (! hasPatternAmountRows (block->stepFx.patternMatrix))
                return block->stepFx.patternMatrix[(size_t) k];

            if (modulated == nullptr)
            {
                modulatedStore = std::make_unique<std::array<std::array<MatrixRow, 8>, 4>>();
                modulated = modulatedStore.get();
            }

            if (! computed[(size_t) bank])
            {
                PatternRowValues values;
                peekPatternRowValuesInto (i, perBank ? bank : -1, bank, snapshot, values);
                MatrixModulationCache::ScratchUse scratch (modulationCache());
                applyPatternRowAmountModulation (block->stepFx.patternMatrix, snapshot, values, bank, *scratch.rows);
                (*modulated)[(size_t) bank] = scratch.rows->rows;
                computed[(size_t) bank] = true;
            }

            return (*modulated)[(size_t) bank][(size_t) k];
        };

        bool resetBlock = false;
        std::array<bool, 4> resetBanks {};

        for (int k = 0; k < numPatternRows; ++k)
        {
            const auto& stored = block->stepFx.patternMatrix[(size_t) k];
            bool fire = false;
            int notedBank = -1;

            if (! MatrixSource::isCadence (stored.sourceId))
            {
                if (perBank)
                {
                    const auto target = stored.destinationBankTargetId;

                    if (target >= 1 && target <= 4)
                    {
                        fire = matrixRowFiresStepReset (rowOf (target - 1, k), snapshot);
                        notedBank = target - 1;
                    }
                    else
                    {
                        for (int b = 0; b < 4 && ! fire; ++b)
                            fire = matrixRowFiresStepReset (rowOf (b, k), snapshot);
                    }
                }
                else
                {
                    const auto& row = rowOf (current, k);
                    const auto target = row.destinationBankTargetId;

                    if (! (target >= 1 && target <= 4 && target != current + 1))
                        fire = matrixRowFiresStepReset (row, snapshot);
                }
            }

            if (fire && ! memory[(size_t) k])
            {
                if (perBank && notedBank >= 0)
                    resetBanks[(size_t) notedBank] = true;
                else
                    resetBlock = true;
            }

            memory[(size_t) k] = fire;
        }

        if (router == nullptr)
            continue;

        bool changed = false;

        if (resetBlock)
        {
            const juce::ScopedLock sl (lock);
            changed = router->stepResetBlock (i);
        }
        else if (perBank)
        {
            for (int b = 0; b < 4; ++b)
            {
                if (! resetBanks[(size_t) b])
                    continue;

                const juce::ScopedLock sl (lock);
                changed = router->stepResetBank (i, b, block->bankBuildGeneration[(size_t) b].load()) || changed;
            }
        }

        if (changed && router->onBankLatchChanged)
            router->onBankLatchChanged (i);
    }

    for (auto it = stepResetMemory.begin(); it != stepResetMemory.end();)
        it = alive.count (it->first) != 0 ? std::next (it) : stepResetMemory.erase (it);
}

void VeltoAudioProcessor::setGlobalMatrixRows (const std::array<MatrixRow, 64>& rows)
{
    globalMatrixRows = rows;

    std::vector<juce::int64> ids;

    for (int i = 0; i < numModulationRecords(); ++i)
        ids.push_back (modulationRecords (i) != nullptr ? modulationRecords (i)->blockId : 0);

    remapMatrixRowEndpoints (globalMatrixRows, ids, true);
    resetGlobalEventTables();

    if (router != nullptr)
        router->resetRoundRobinCounters();

    if (unlistedBuildRecords == nullptr)
        rebuildMidiRouteTable();
}

void VeltoAudioProcessor::refreshGlobalModulation()
{
    evaluateGlobalMatrixEvents();
    applyStepResetRows();
    evaluatePoolToggles();
    evaluateMadrigalToggles();

    if (patternBuilds != nullptr)
        patternBuilds->refreshAllPatterns();
}

//==============================================================================
// What a block's build reads of the modulation: a refresh leaves a block alone whose build
// would read the same as at its last refresh.

juce::uint64 VeltoAudioProcessor::modulationInputsFingerprint (int blockIndex, const PatternBuildRequest& request)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return 0;

    const bool idle = allInert (globalMatrixRows) && allInert (records->stepFx.patternMatrix);
    MatrixSourceSnapshot snapshot;

    if (! idle)
        captureMatrixSourceSnapshot (snapshot);

    Hash h;
    const int requestFields[] = { request.lane, request.note, request.stepCount, request.cycleLength,
                                  request.useSequenceLayers ? 1 : 0, request.forceBankMode ? 1 : 0 };
    h.add (requestFields, sizeof (requestFields));
    h.add (modulationCache().rowsRevision);
    h.add (idle);

    const auto addSource = [&] (const MatrixRow& row) {
        const auto element = snapshotElementOf (row.sourceId, row.sourceDetailId);

        if (element >= 0)
            h.add (snapshot.values[(size_t) element]);
    };

    if (! idle)
    {
        // Each row's part depends on the rows and the snapshot alone: made once for all blocks.
        auto& cache = modulationCache();
        std::array<int, 64 * 8> headers;

        for (size_t k = 0; k < 64; ++k)
        {
            const auto& row = globalMatrixRows[k];
            const int fields[] = { row.sourceId, row.sourceDetailId, row.amount, row.destinationId,
                                   row.rangeMin, row.rangeMax, (row.enabled ? 1 : 0) + 2 * row.eventPersistence,
                                   row.eventChoiceCount };
            std::copy (std::begin (fields), std::end (fields), headers.begin() + (long) (8 * k));
        }

        const std::pair<juce::uint64, juce::uint64> revisions { cache.rowsRevision, cache.eventsRevision };

        if (! cache.rowPrintsValid || cache.rowPrintRevisions != revisions || cache.rowPrintValues != snapshot.values
            || cache.rowPrintHeaders != headers)
        {
            for (int k = 0; k < numGlobalRows; ++k)
            {
                const auto& row = globalMatrixRows[(size_t) k];
                auto& kind = cache.rowPrintKinds[(size_t) k];
                kind = ! row.isEffective() ? 0 : drawsAtBuild (row) ? 2
                                                                    : 1;

                Hash part;
                addRowHeader (part, row);

                if (const auto element = snapshotElementOf (row.sourceId, row.sourceDetailId); element >= 0)
                    part.add (snapshot.values[(size_t) element]);

                part.add (globalEventValues[(size_t) k]);
                part.add (globalEventStepMasks[(size_t) k]);
                cache.rowPrints[(size_t) k] = part.value;
            }

            cache.rowPrintValues = snapshot.values;
            cache.rowPrintHeaders = headers;
            cache.rowPrintRevisions = revisions;
            cache.rowPrintsValid = true;
        }

        for (int k = 0; k < numGlobalRows; ++k)
        {
            const auto kind = cache.rowPrintKinds[(size_t) k];

            if (kind == 0)
                continue;

            if (kind == 2)
                return 0;

            const auto& row = globalMatrixRows[(size_t) k];

            if (! MatrixDestination::isGlobalRowAmount (row.destinationId) && ! rowReachesBlock (row, blockIndex, -1))
                continue;

            h.add (k);
            h.add (cache.rowPrints[(size_t) k]);
        }
    }

    for (const auto& row : records->stepFx.patternMatrix)
    {
        addRowHeader (h, row);

        if (! row.isEffective())
            continue;

        if (drawsAtBuild (row))
            return 0;

        addSource (row);
    }

    if (const auto found = blockModulationStates.find (records->blockId); ! idle && found != blockModulationStates.end())
    {
        const auto& state = found->second;
        h.add (state.chosenPatternBank);
        h.add (state.lastBuiltBank);

        for (const auto& slot : state.slots)
            for (const auto& runtime : slot.runtimes)
                if (runtime.cacheValid)
                    h.add (runtime.hasValue ? runtime.value : -1.0f);
    }

    const int blockFields[] = { records->stepFx.liveBank, records->stepFx.cueBank, records->stepFx.midiInputHandling,
                                records->stepFx.primeBank, records->runtimeState.currentNote,
                                records->runtimeState.referenceNote, records->runtimeState.stepCount,
                                records->noteMin, records->noteMax };
    h.add (blockFields, sizeof (blockFields));

    if (const auto* live = modulationBlock (blockIndex))
    {
        h.add (live->bankSlotNote);
        h.add (live->chainedSlotNote);

        for (int b = 0; b < 4; ++b)
        {
            h.add (live->bankBuildGeneration[(size_t) b].load());
            const auto* engine = live->bankEngines[(size_t) b].get();
            h.add (engine != nullptr && engine->isPlaying());
        }
    }

    if (! idle)
    {
        // Where zones lie and who belongs to a madrigal decide which rows reach the block.
        const auto ranges = getZoneNoteRanges();
        h.add (ranges.data(), ranges.size() * sizeof (ranges[0]));

        for (const auto& madrigal : madrigals)
        {
            h.add (madrigal.madrigalId);
            h.add (madrigal.members.data(), madrigal.members.size() * sizeof (juce::int64));
        }
    }

    return h.value == 0 ? 1 : h.value;
}

bool VeltoAudioProcessor::buildReadsRecordsAlone (int blockIndex)
{
    const auto* records = modulationRecords (blockIndex);
    return records != nullptr && allInert (globalMatrixRows) && allInert (records->stepFx.patternMatrix);
}

bool VeltoAudioProcessor::refreshChangesBlock (int blockIndex, const PatternBuildRequest& request)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return true;

    const auto fingerprint = modulationInputsFingerprint (blockIndex, request);
    const auto& built = modulationCache().builtFingerprints;
    const auto found = built.find (records->blockId);
    return fingerprint == 0 || found == built.end() || found->second != fingerprint;
}

void VeltoAudioProcessor::rememberRefreshedInputs (int blockIndex, const PatternBuildRequest& request)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return;

    const auto fingerprint = modulationInputsFingerprint (blockIndex, request);
    auto& built = modulationCache().builtFingerprints;

    if (fingerprint != 0)
        built[records->blockId] = fingerprint;
    else
        built.erase (records->blockId);
}

void VeltoAudioProcessor::forgetRefreshedInputs (int blockIndex)
{
    if (const auto* records = modulationRecords (blockIndex))
        modulationCache().builtFingerprints.erase (records->blockId);
}
