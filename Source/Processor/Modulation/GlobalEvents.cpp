/*
 * Draws, holds and expires the choices of the global matrix's event rows, and turns step-reset
 * rows into resets through the router. evaluateGlobalMatrixEvents first expires old choices, then
 * lets each row react to new hits of its source block, and marks builds out of date only if a held
 * choice changed. Choices, step masks, expiries, hit counts and round-robin positions sit in
 * tables indexed by global row, so remapping the rows resets them. applyStepResetRows remembers
 * which rows fired in the previous pass and acts only when one starts firing.
 */
#include "Processor/Modulation/ModulationRows.h"

using namespace modulationrows;

//==============================================================================
// The global matrix's event choices and the step-reset rows.

namespace
{
    // How long a drawn choice holds. A soft one is dropped when a later roll fails, a sticky one
    // survives failed rolls, and a counted one isn't redrawn until its source has had enough
    // further hits.
    enum class Persistence
    {
        soft,
        sticky,
        count
    };

    Persistence persistenceOf (int value) noexcept
    {
        // -1 is sticky, 0 and anything below -1 is soft, and 1 or more is a count.
        return value == -1 ? Persistence::sticky : value < 1 ? Persistence::soft
                                                             : Persistence::count;
    }

    // A stored count of 40 holds for 16.
    int persistenceCount (int value) noexcept { return juce::jmin (value, 16); }

    bool maskEmpty (const std::array<std::uint64_t, 16>& mask) noexcept
    {
        for (const auto word : mask)
            if (word != 0)
                return false;

        return true;
    }

    // Treats the probability as a percentage: nextInt gives 0..99, so 30 succeeds on 0..29. Values
    // below 1 and above 99 are settled without drawing a random number.
    bool rollChoice (int probability, juce::Random& random)
    {
        if (probability < 1)
            return false;

        return probability > 99 || random.nextInt (100) < probability;
    }
}

bool GlobalModulation::isEventRow (int i) const noexcept
{
    const auto& row = core.globalMatrixRows[(size_t) i];
    return isEventChoiceRow (row) || isAlternateStepRow (row);
}

// The index of the pattern block whose notes drive the row, or -1 when the source is something
// else.
int GlobalModulation::sourceBlockOf (int i) const noexcept
{
    const auto k = core.globalMatrixRows[(size_t) i].sourceId - MatrixSource::firstPatternNote;
    return k >= 0 && k < 64 ? k : -1;
}

bool GlobalModulation::holdsChoice (int i) const noexcept
{
    // Alternate-step rows hold their choice as a step mask and other event rows as a value, so
    // each kind is tested in its own table.
    return isAlternateStepRow (core.globalMatrixRows[(size_t) i]) ? ! maskEmpty (globalEventStepMasks[(size_t) i])
                                                                       : globalEventValues[(size_t) i] != NoEventValue;
}

// The last hit count and the round-robin position are left alone, so an expired row doesn't draw
// again for a hit it has handled and its rotation goes on where it was.
void GlobalModulation::clearChoice (int i) noexcept
{
    globalEventValues[(size_t) i] = NoEventValue;
    globalEventStepMasks[(size_t) i].fill (0);
    globalEventExpiry[(size_t) i] = 0;
}

void GlobalModulation::evaluateGlobalMatrixEvents()
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);

    // Every note played asks for this pass; only a choice that really moved makes the builds,
    // those made ahead of notes too, out of date.
    const auto valuesBefore = globalEventValues;
    const auto masksBefore = globalEventStepMasks;

    // Expiry runs before the rows are evaluated, so a row whose count has run out can draw again
    // on the very hit that ended it.
    expireEventChoices();

    for (int r = 0; r < numGlobalRows; ++r)
        evaluateEventRow (r, snapshot);

    // Both tables are compared by content, so a new draw that lands on the same choice also ends
    // here.
    if (globalEventValues == valuesBefore && globalEventStepMasks == masksBefore)
        return;

    ++matrixCache->eventsRevision;
    matrixCache->eventsValid = false;
    core.aheadInputsChanged();
}

void GlobalModulation::expireEventChoices()
{
    for (int i = 0; i < numGlobalRows; ++i)
    {
        // A row that is no event row also loses its hit count and rotation, and starts afresh if
        // it becomes one again.
        if (! isEventRow (i))
        {
            clearChoice (i);
            globalEventLastCounts[(size_t) i] = 0;
            globalEventRoundRobin[(size_t) i] = 0;
            continue;
        }

        const auto k = sourceBlockOf (i);

        // An expiry of 0 means none is set. The hit count must exceed the expiry, so a choice with
        // expiry 13 still holds at hit 13 and is cleared at 14.
        if (persistenceOf (core.globalMatrixRows[(size_t) i].eventPersistence) == Persistence::count && holdsChoice (i)
            && k >= 0 && globalEventExpiry[(size_t) i] != 0 && valueTables.cellHitCounts[k].load() > globalEventExpiry[(size_t) i])
            clearChoice (i);
    }
}

void GlobalModulation::evaluateEventRow (int r, const MatrixSourceSnapshot& snapshot)
{
    const auto& rows = core.globalMatrixRows;
    const auto& row = rows[(size_t) r];
    const auto k = sourceBlockOf (r);

    if (! isEventRow (r) || k < 0 || ! passesEventDetailFilter (row, snapshot))
        return;

    const auto c = valueTables.cellHitCounts[k].load();

    // A source without hits draws nothing, and a hit count already handled is passed over, so
    // repeated passes for one hit draw once. Several hits between two passes also lead to one
    // draw.
    if (c == 0 || c == globalEventLastCounts[(size_t) r])
        return;

    const auto persistence = persistenceOf (row.eventPersistence);

    // While a counted choice holds, new hits are marked as handled without a draw.
    if (persistence == Persistence::count && holdsChoice (r))
    {
        globalEventLastCounts[(size_t) r] = c;
        return;
    }

    bool blocked = false;

    // A counted choice held by another row for the same target keeps this row from drawing.
    for (int i = 0; i < numGlobalRows && ! blocked; ++i)
        blocked = i != r && holdsChoice (i) && isEventRow (i)
            && persistenceOf (rows[(size_t) i].eventPersistence) == Persistence::count
            && sameMatrixTarget (rows[(size_t) i], row);

    // Set before the blocked return, so a blocked hit is used up and isn't drawn later when the
    // other choice expires.
    globalEventLastCounts[(size_t) r] = c;

    if (blocked)
        return;

    // A count of 3 drawn at hit 10 gives expiry 13. Soft and sticky choices get 0.
    const auto expiry = persistence == Persistence::count ? persistenceCount (row.eventPersistence) + c : 0;

    if (isAlternateStepRow (row))
        drawAlternateSteps (r, expiry);
    else
        drawEventChoice (r, expiry);
}

void GlobalModulation::drawAlternateSteps (int r, int expiry)
{
    const auto& row = core.globalMatrixRows[(size_t) r];
    const auto n = juce::jmin (row.eventChoiceCount, MatrixRow::maxEventChoices);
    std::array<std::uint64_t, 16> mask {};

    // Each step is rolled separately, so any number of them can be chosen. Step 70 sets bit 6 of
    // word 1.
    for (int j = 0; j < n; ++j)
        if (rollChoice (row.eventChoiceProbabilities[(size_t) j], matrixRandom))
            mask[(size_t) j / 64] |= 1ull << (j % 64);

    // If every roll failed, a soft row loses its earlier mask and a sticky one keeps it.
    if (maskEmpty (mask))
    {
        if (persistenceOf (row.eventPersistence) == Persistence::soft)
            globalEventStepMasks[(size_t) r].fill (0);

        return;
    }

    clearOtherChoices (r);
    // A row holds either a value or a mask, so setting one clears the other.
    globalEventValues[(size_t) r] = NoEventValue;
    globalEventStepMasks[(size_t) r] = mask;
    globalEventExpiry[(size_t) r] = expiry;
}

// Picks one candidate by the row's behaviour and then rolls that candidate's own probability.
// Behaviours below 1 take the first candidate.
void GlobalModulation::drawEventChoice (int r, int expiry)
{
    const auto& row = core.globalMatrixRows[(size_t) r];
    const auto n = juce::jmin (row.eventChoiceCount, MatrixRow::maxEventChoices);
    int index = 0;

    if (row.eventBehaviorId == 1)
    {
        index = matrixRandom.nextInt (n);
    }
    else if (row.eventBehaviorId == 2)
    {
        // The double modulo brings any stored position into 0..n-1, even after the list has
        // shrunk: position 5 with 4 choices gives 1. The position moves on before the roll, so a
        // failed roll still uses up its turn.
        index = ((globalEventRoundRobin[(size_t) r] % n) + n) % n;
        globalEventRoundRobin[(size_t) r] = (index + 1) % n;
    }
    else if (row.eventBehaviorId >= 3)
    {
        // The amount counts from 1: with 5 choices, 3 picks index 2, 9 picks index 4, and 0 picks
        // index 0.
        index = row.amount < 1 ? 0 : juce::jmin (row.amount, n) - 1;
    }

    if (rollChoice (row.eventChoiceProbabilities[(size_t) index], matrixRandom))
    {
        clearOtherChoices (r);
        globalEventStepMasks[(size_t) r].fill (0);
        globalEventValues[(size_t) r] = row.eventChoices[(size_t) index];
        globalEventExpiry[(size_t) r] = expiry;
    }
    else if (persistenceOf (row.eventPersistence) == Persistence::soft)
    {
        globalEventValues[(size_t) r] = NoEventValue;
    }
}

// Makes a new choice displace those of other rows with the same target. A counted choice clears
// them all, a sticky one clears only sticky ones, and a soft one clears none.
void GlobalModulation::clearOtherChoices (int r)
{
    const auto& rows = core.globalMatrixRows;
    const auto& row = rows[(size_t) r];
    const auto persistence = persistenceOf (row.eventPersistence);

    if (persistence == Persistence::soft)
        return;

    for (int i = 0; i < numGlobalRows; ++i)
        if (i != r && isEventRow (i) && sameMatrixTarget (rows[(size_t) i], row)
            && (persistence == Persistence::count || persistenceOf (rows[(size_t) i].eventPersistence) == Persistence::sticky))
            clearChoice (i);
}

/** A block's step-reset rows as one evaluation reads them: its pattern rows as modulated for
    a bank, computed at most once per bank, and which of them fire now. */
struct GlobalModulation::StepResetRows
{
    // Keeps references to the block and the snapshot, so both must outlive the object. The current
    // bank is the last built one if known, else the remembered choice, else the live bank.
    StepResetRows (GlobalModulation& m, int index, const PatternBlock& b, const MatrixSourceSnapshot& s)
        : modulation (m), blockIndex (index), block (b), snapshot (s), perBank (b.isInBankMode())
    {
        current = liveBankOf (block);

        if (const auto found = m.blockModulationStates.find (block.blockId); found != m.blockModulationStates.end())
        {
            if (found->second.lastBuiltBank >= 0)
                current = juce::jmin (found->second.lastBuiltBank, 3);
            else if (found->second.chosenPatternBank >= 0)
                current = juce::jmin (found->second.chosenPatternBank, 3);
        }
    }

    GlobalModulation& modulation;
    const int blockIndex;
    const PatternBlock& block;
    const MatrixSourceSnapshot& snapshot;
    const bool perBank;
    int current = 0;
    std::array<bool, 4> computed {};
    std::unique_ptr<std::array<std::array<MatrixRow, 8>, 4>> modulated;

    // Without amount rows the stored row is returned directly and nothing is allocated. Otherwise
    // all rows of the bank are modulated on first request and copied out of the scratch, which is
    // held only for that step.
    const MatrixRow& rowOf (int bank, int k)
    {
        if (! hasPatternAmountRows (block.stepFx.patternMatrix))
            return block.stepFx.patternMatrix[(size_t) k];

        if (modulated == nullptr)
            modulated = std::make_unique<std::array<std::array<MatrixRow, 8>, 4>>();

        if (! computed[(size_t) bank])
        {
            PatternRowValues values;
            modulation.peekPatternRowValuesInto (blockIndex, perBank ? bank : -1, bank, snapshot, values);
            MatrixModulationCache::ScratchUse scratch (modulation.modulationCache());
            applyPatternRowAmountModulation (block.stepFx.patternMatrix, snapshot, values, bank, *scratch.rows);
            (*modulated)[(size_t) bank] = scratch.rows->rows;
            computed[(size_t) bank] = true;
        }

        return (*modulated)[(size_t) bank][(size_t) k];
    }

    /** Whether row k fires now; `notedBank` the bank it aims at in bank mode (-1: every bank). */
    bool fires (int k, int& notedBank)
    {
        const auto& stored = block.stepFx.patternMatrix[(size_t) k];
        notedBank = -1;

        // Cadence sources don't fire resets here.
        if (MatrixSource::isCadence (stored.sourceId))
            return false;

        if (! perBank)
        {
            const auto& row = rowOf (current, k);
            const auto target = row.destinationBankTargetId;
            // With current bank 1, a row with target 2 may fire and one with target 3 may not. A
            // target outside 1..4 fits every bank.
            return ! (target >= 1 && target <= 4 && target != current + 1) && matrixRowFiresStepReset (row, snapshot);
        }

        // The target is read from the stored row because it decides which bank's modulated version
        // to test.
        const auto target = stored.destinationBankTargetId;

        if (target >= 1 && target <= 4)
        {
            notedBank = target - 1;
            return matrixRowFiresStepReset (rowOf (target - 1, k), snapshot);
        }

        // A row without a bank target fires as soon as its version for one bank does. notedBank
        // stays -1, so the whole block is reset.
        for (int b = 0; b < 4; ++b)
            if (matrixRowFiresStepReset (rowOf (b, k), snapshot))
                return true;

        return false;
    }
};

// Resets steps on the change from not firing to firing: a row that keeps firing resets once, and
// must stop before it can do so again.
void GlobalModulation::applyStepResetRows()
{
    MatrixSourceSnapshot snapshot;
    captureMatrixSourceSnapshot (snapshot);
    std::set<juce::int64> alive;

    for (int i = 0; i < (int) core.blocks.size(); ++i)
    {
        auto* block = core.blocks[(size_t) i].get();

        if (block == nullptr)
            continue;

        alive.insert (block->blockId);
        auto& memory = stepResetMemory.try_emplace (block->blockId).first->second;
        bool anyResetRow = false;

        for (const auto& row : block->stepFx.patternMatrix)
            anyResetRow = anyResetRow || row.destinationId == MatrixDestination::stepReset;

        // Amounts never change a destination: a block without a step-reset row has none that fires.
        if (! anyResetRow)
        {
            // Forgetting the earlier state lets a reset row added later count as newly firing.
            memory.fill (false);
            continue;
        }

        StepResetRows rows (*this, i, *block, snapshot);
        bool resetBlock = false;
        std::array<bool, 4> resetBanks {};

        for (int k = 0; k < numPatternRows; ++k)
        {
            int notedBank = -1;
            const bool fire = rows.fires (k, notedBank);

            if (fire && ! memory[(size_t) k])
            {
                if (rows.perBank && notedBank >= 0)
                    resetBanks[(size_t) notedBank] = true;
                else
                    resetBlock = true;
            }

            // Updated even without a router, so a start that happens then isn't made up for later.
            memory[(size_t) k] = fire;
        }

        if (core.router != nullptr)
            applyStepResets (i, *block, resetBlock, resetBanks);
    }

    // Drops the memory of blocks that are gone. erase returns the next iterator, which keeps the
    // loop valid.
    for (auto it = stepResetMemory.begin(); it != stepResetMemory.end();)
        it = alive.count (it->first) != 0 ? std::next (it) : stepResetMemory.erase (it);
}

void GlobalModulation::applyStepResets (int blockIndex, PatternBlock& block, bool resetBlock,
                                        const std::array<bool, 4>& resetBanks)
{
    auto& router = *core.router;
    bool changed = false;

    // A whole-block reset takes precedence, and the single-bank requests of the same pass are then
    // not looked at.
    if (resetBlock)
    {
        const AudioLockHold sl (core.lock);
        changed = router.stepResetBlock (blockIndex);
    }
    else if (block.isInBankMode())
    {
        for (int b = 0; b < 4; ++b)
        {
            if (! resetBanks[(size_t) b])
                continue;

            const AudioLockHold sl (core.lock);
            // The router call stands left of the ||, so each requested bank is reset even when an
            // earlier one already reported a change.
            changed = router.stepResetBank (blockIndex, b, block.bankBuildGeneration[(size_t) b].load()) || changed;
        }
    }

    // Called once for the block, after the locks taken above have been released.
    if (changed && router.onBankLatchChanged)
        router.onBankLatchChanged (blockIndex);
}

void GlobalModulation::remapGlobalRows()
{
    std::vector<juce::int64> ids;

    // While the window shows no pattern the processor keeps its last block as a stand-in, but
    // a saved state lists no block: the rows then name none, as they do when it is read back.
    const auto listsBlocks = unlistedBuildRecords != nullptr || core.blocksInUse;

    // A missing record adds id 0, so that every later id stays at its block's index.
    for (int i = 0; listsBlocks && i < numModulationRecords(); ++i)
        ids.push_back (modulationRecords (i) != nullptr ? modulationRecords (i)->blockId : 0);

    remapGlobalRows (ids);
}

void GlobalModulation::remapGlobalRows (const std::vector<juce::int64>& listedIds)
{
    remapMatrixRowEndpoints (core.globalMatrixRows, listedIds, true);
    // The tables are indexed by row and may hold choices made for the earlier endpoints, so they
    // are reset after the remap.
    resetGlobalEventTables();
}
