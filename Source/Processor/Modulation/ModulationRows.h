#pragma once

#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/ProcessorCore.h"
#include "Engine/MatrixTargets.h"
#include "Processor/PoolsAndMadrigals.h"
#include "Processor/ValueTables.h"
#include "Model/MatrixVocabulary.h"
#include "Model/OverlapZones.h"

#include <algorithm>
#include <cstring>

//==============================================================================
/*  The modulation matrices on the processor's side: the running state of the rows that step
    with the played steps, the current values of those rows, the global rows as they act on a
    block, the build-time modulation of a block's data and the engine snapshots.

    Global rows are 3 KB each: the services below hand rows around by pointer and copy only the
    rows they change. What every block shares is made in two layers: the global rows with their
    held event choices put in (copies of the holding rows only, made again when the rows or the
    event tables change), and over them the amounts that rows aimed at other rows' amounts set
    (only when there are such rows; made again per source snapshot, in copies of the rows those
    touch, kept from one snapshot to the next). A block whose own stepped amount rows hold
    values gets such amounts of its own the same way.
*/

/*  What the files of the global modulation share: the rows every service hands around, the
    hash of what a build reads, and the cache of the rows made from the global rows. */

namespace modulationrows
{
    constexpr int numGlobalRows = 64;
    constexpr int numPatternRows = 8;
    constexpr int firstGlobalRuntime = 8;

    using RowRefs = std::array<const MatrixRow*, numGlobalRows>;

    /** A row that acts on nothing: what the services put in place of a row that must not act. */
    inline const MatrixRow& inertRow()
    {
        static const MatrixRow row;
        return row;
    }

    inline const MatrixRow& disabledRow()
    {
        static const MatrixRow row = [] {
            MatrixRow r;
            r.enabled = false;
            return r;
        }();
        return row;
    }

    /** The play count of the step a row's "Specific" cadence counts, on the engine it reads. */
    inline int sourceStepReading (const PlaybackEngine* engine, const MatrixRow& row) noexcept
    {
        return engine != nullptr ? engine->getSourceStepPlayCount (row.sourceDetail2Id) : 0;
    }

    inline int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }
    inline int liveBankOf (const PatternBlockState& b) { return b.stepFx.liveBank < 0 ? 0 : juce::jmin (b.stepFx.liveBank, 3); }

    inline bool isNoteDestination (int d) noexcept
    {
        return MatrixDestination::isBlockMidiIn (d) || MatrixDestination::isPoolToggle (d)
            || MatrixDestination::isMadrigalToggle (d);
    }

    inline bool isEventPersistent (int persistence) noexcept { return persistence == -1 || persistence >= 1; }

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

    inline void addRowHeader (Hash& h, const MatrixRow& row) noexcept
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
    inline int snapshotElementOf (int sourceId, int detail) noexcept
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
    inline bool drawsAtBuild (const MatrixRow& row)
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
    inline bool isInert (const MatrixRow& row) noexcept
    {
        using namespace MatrixDestination;
        const auto d = row.destinationId;

        return ! row.enabled || row.sourceId == MatrixSource::none || d == none || d == retired
            || (isBlockMidiIn (d) && MatrixSource::isPatternNote (row.sourceId))
            || isPoolToggle (d) || isMadrigalToggle (d);
    }

    template <typename Rows>
    inline bool allInert (const Rows& rows) noexcept
    {
        for (const auto& row : rows)
            if (! isInert (row))
                return false;

        return true;
    }

    inline bool hasPatternAmountRows (const std::array<MatrixRow, 8>& rows) noexcept
    {
        for (const auto& row : rows)
            if (MatrixDestination::isPatternRowAmount (row.destinationId))
                return true;

        return false;
    }

    /** Puts a row's held event choice (or its held steps) into it; false when it holds none. */
    inline bool putHeldChoice (MatrixRow& row, int held, const std::array<std::uint64_t, 16>& mask)
    {
        if (! isNoteDestination (row.destinationId) && row.destinationId != MatrixDestination::alternateKnob)
        {
            if (held == GlobalModulation::NoEventValue)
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

    inline HeldKind heldKindOf (const MatrixRow& row) noexcept
    {
        if (! isEventSourceRow (row) || row.eventChoiceCount < 1)
            return HeldKind::none;

        if (! isNoteDestination (row.destinationId) && row.destinationId != MatrixDestination::alternateKnob)
            return HeldKind::value;

        if (row.destinationId == MatrixDestination::alternateKnob && row.targetTypeId == MatrixTargetType::pattern && row.targetBlockId != 0)
            return HeldKind::steps;

        return HeldKind::none;
    }

    /** The pattern rows with their amounts modulated: rows that no amount row changes are read
        where they are, and only the changed ones are copied into `scratch`. */
    inline void modulatePatternRows (const std::array<MatrixRow, 8>& rows, const MatrixSourceSnapshot& snapshot,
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

/** What the three build-time modulations share: the rows that reach the block, their current
    values and the block's pattern rows with their amounts modulated. */
struct GlobalModulation::BuildRows
{
    MatrixSourceSnapshot snapshot;
    RowRefs global {};
    std::array<float, 64> globalValues {};
    std::array<const MatrixRow*, 8> pattern {};
    std::array<float, 8> patternValues {};
    int patternBank = 0;
};

//==============================================================================
struct GlobalModulation::MatrixModulationCache
{
    using RowRefs = GlobalModulation::RowRefs;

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
                          : modulationrows::heldKindOf (row) != modulationrows::HeldKind::none || MatrixDestination::isGlobalRowAmount (row.destinationId))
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

            if (modulationrows::heldKindOf (source) == modulationrows::HeldKind::none)
                continue;

            auto& row = (*eventRows)[(size_t) k];
            row = source;

            if (! modulationrows::putHeldChoice (row, globalEventValues[(size_t) k], globalEventStepMasks[(size_t) k]))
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
