/*
 * Hashes what a block's pattern build would read, so that a refresh can skip blocks whose inputs
 * are unchanged. refreshChangesBlock compares a new fingerprint with the stored one, and
 * rememberRefreshedInputs stores it after a refresh. The hash joins the request, the global rows,
 * the block's own rows and the block's state. Parts that depend only on the global rows and
 * sources are kept in the modulation cache and shared between blocks. A fingerprint of 0 means the
 * inputs cannot be compared, and the block then counts as changed.
 */
#include "Processor/Modulation/ModulationRows.h"

using namespace modulationrows;

//==============================================================================
// What a block's build reads of the modulation: a refresh leaves a block alone whose build
// would read the same as at its last refresh.

juce::uint64 GlobalModulation::modulationInputsFingerprint (int blockIndex, const PatternBuildRequest& request)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return 0;

    // With all rows inert no source can affect the build, so the snapshot is neither captured nor
    // hashed, and a moving controller does not make the block look changed.
    const bool idle = allInert (core.globalMatrixRows) && allInert (records->stepFx.patternMatrix);
    MatrixSourceSnapshot snapshot;

    if (! idle)
        captureMatrixSourceSnapshot (snapshot);

    Hash h;
    const int requestFields[] = { request.lane, request.note, request.stepCount, request.cycleLength,
                                  request.useSequenceLayers ? 1 : 0, request.forceBankMode ? 1 : 0 };
    h.add (requestFields, sizeof (requestFields));
    h.add (modulationCache().rowsRevision);
    // Hashed itself, so going from idle to active changes the fingerprint even if the rest
    // matches.
    h.add (idle);

    if (! idle && ! addGlobalRowPrints (h, blockIndex, snapshot))
        return 0;

    for (const auto& row : records->stepFx.patternMatrix)
    {
        // The header goes in for rows without effect too; only their source value is left out.
        addRowHeader (h, row);

        if (! row.isEffective())
            continue;

        // One such row makes the whole fingerprint 0, so refreshChangesBlock reports a change each
        // time.
        if (drawsAtBuild (row))
            return 0;

        // A negative index means the source has no element in the snapshot to add.
        if (const auto element = snapshotElementOf (row.sourceId, row.sourceDetailId); element >= 0)
            h.add (snapshot.values[(size_t) element]);
    }

    addBlockPrints (h, blockIndex, *records, idle);
    // 0 is reserved for "cannot compare", so a hash that really comes out as 0 is moved to 1.
    return h.value == 0 ? 1 : h.value;
}

void GlobalModulation::refreshRowPrints (const MatrixSourceSnapshot& snapshot)
{
    // Each row's part depends on the rows and the snapshot alone: made once for all blocks.
    auto& cache = modulationCache();
    const auto& rows = core.globalMatrixRows;
    // Eight ints for each of the 64 rows: row 3 fills places 24 to 31.
    std::array<int, 64 * 8> headers;

    for (size_t k = 0; k < 64; ++k)
    {
        const auto& row = rows[k];
        // The on/off flag and the persistence share one int: an enabled row with persistence 3
        // gives 1 + 2 * 3 = 7.
        const int fields[] = { row.sourceId, row.sourceDetailId, row.amount, row.destinationId,
                               row.rangeMin, row.rangeMax, (row.enabled ? 1 : 0) + 2 * row.eventPersistence,
                               row.eventChoiceCount };
        std::copy (std::begin (fields), std::end (fields), headers.begin() + (long) (8 * k));
    }

    const std::pair<juce::uint64, juce::uint64> revisions { cache.rowsRevision, cache.eventsRevision };

    // The event values and step masks hashed below are not compared here, so a change to them must
    // move one of the revisions or the old prints stay in use.
    if (cache.rowPrintsValid && cache.rowPrintRevisions == revisions && cache.rowPrintValues == snapshot.values
        && cache.rowPrintHeaders == headers)
        return;

    for (int k = 0; k < numGlobalRows; ++k)
    {
        const auto& row = rows[(size_t) k];
        auto& kind = cache.rowPrintKinds[(size_t) k];
        // 0 is a row without effect, 1 a row whose print can be compared, 2 a row that rules out
        // comparison.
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
    // Set last, once the prints and the keys they were made from belong together.
    cache.rowPrintsValid = true;
}

bool GlobalModulation::addGlobalRowPrints (Hash& h, int blockIndex, const MatrixSourceSnapshot& snapshot)
{
    refreshRowPrints (snapshot);
    const auto& cache = modulationCache();

    for (int k = 0; k < numGlobalRows; ++k)
    {
        const auto kind = cache.rowPrintKinds[(size_t) k];

        if (kind == 0)
            continue;

        // Tested before the row's reach, so a row of this kind makes the fingerprint 0 even for
        // blocks it does not reach. The caller then drops the partly filled hash.
        if (kind == 2)
            return false;

        const auto& row = core.globalMatrixRows[(size_t) k];

        // Rows that set other rows' amounts are hashed for every block, because they act through
        // rows that may reach it.
        if (! MatrixDestination::isGlobalRowAmount (row.destinationId) && ! rowReachesBlock (row, blockIndex, -1))
            continue;

        // The index goes in too, so the same row at another place gives another hash.
        h.add (k);
        h.add (cache.rowPrints[(size_t) k]);
    }

    return true;
}

void GlobalModulation::addBlockPrints (Hash& h, int blockIndex, const PatternBlockState& records, bool idle)
{
    // Uses find rather than operator[], so taking a fingerprint does not create a state for the
    // block.
    if (const auto found = blockModulationStates.find (records.blockId); ! idle && found != blockModulationStates.end())
    {
        const auto& state = found->second;
        h.add (state.chosenPatternBank);
        h.add (state.lastBuiltBank);

        // A slot not made yet holds no value, as a fresh one would not.
        state.slots.forEachMade ([&h] (const ModulationSlot& slot) {
            // Unbound runtimes are left out; a bound one without a value adds -1.
            for (const auto& runtime : slot.runtimes)
                if (runtime.cacheValid)
                    h.add (runtime.hasValue ? runtime.value : -1.0f);
        });
    }

    const int blockFields[] = { records.stepFx.liveBank, records.stepFx.cueBank, records.stepFx.midiInputHandling,
                                records.stepFx.primeBank, records.runtimeState.currentNote,
                                records.runtimeState.referenceNote, records.runtimeState.stepCount,
                                records.noteMin, records.noteMax };
    h.add (blockFields, sizeof (blockFields));

    if (const auto* live = modulationBlock (blockIndex))
    {
        h.add (live->bankSlotNote);
        h.add (live->chainedSlotNote);

        for (int b = 0; b < 4; ++b)
        {
            // A bank that restarts, starts or stops changes the fingerprint even when its settings
            // stay the same.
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

        for (const auto& madrigal : core.madrigals)
        {
            h.add (madrigal.madrigalId);
            // Ids are hashed in list order, so reordering the members counts as a change.
            h.add (madrigal.members.data(), madrigal.members.size() * sizeof (juce::int64));
        }
    }
}

// Uses the same test as idle in the fingerprint; a block without records gives false.
bool GlobalModulation::buildReadsRecordsAlone (int blockIndex)
{
    const auto* records = modulationRecords (blockIndex);
    return records != nullptr && allInert (core.globalMatrixRows) && allInert (records->stepFx.patternMatrix);
}

// Answers true whenever sameness cannot be shown: no records, a fingerprint of 0, or nothing
// stored for the block.
bool GlobalModulation::refreshChangesBlock (int blockIndex, const PatternBuildRequest& request)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return true;

    const auto fingerprint = modulationInputsFingerprint (blockIndex, request);
    const auto& built = modulationCache().builtFingerprints;
    const auto found = built.find (records->blockId);
    return fingerprint == 0 || found == built.end() || found->second != fingerprint;
}

// Computes the fingerprint anew, so what is stored describes the inputs at the time of this call.
// The request must be the one refreshChangesBlock will be given, as its fields are part of the
// hash.
void GlobalModulation::rememberRefreshedInputs (int blockIndex, const PatternBuildRequest& request)
{
    const auto* records = modulationRecords (blockIndex);

    if (records == nullptr)
        return;

    const auto fingerprint = modulationInputsFingerprint (blockIndex, request);
    auto& built = modulationCache().builtFingerprints;

    // An older entry is erased when the new inputs cannot be compared; otherwise it could match
    // later and hide a needed refresh.
    if (fingerprint != 0)
        built[records->blockId] = fingerprint;
    else
        built.erase (records->blockId);
}

// With no entry left, the next refreshChangesBlock for this block answers true.
void GlobalModulation::forgetRefreshedInputs (int blockIndex)
{
    if (const auto* records = modulationRecords (blockIndex))
        modulationCache().builtFingerprints.erase (records->blockId);
}
