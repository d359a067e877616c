/*
 * Applies global matrix rows on demand, using the source values at the moment of the call. For
 * toggles, it first checks that a row aims at the unit, captures the sources at most once per
 * call, and runs the rows in order over a position, leaving a member index or -1 in pools. For
 * Void notes it copies the rows, switches off those that do not reach the block or do not shape
 * velocity or octave, and hands the rest to modulateVoidNote. followVoidNoteModulation repeats
 * this for held notes, so new and sounding notes share one shaping path.
 */
#include "Processor/Modulation/GlobalModulation.h"

#include "Processor/ProcessorCore.h"
#include "Processor/PoolsAndMadrigals.h"
#include "Processor/ValueTables.h"

#include "Model/MatrixVocabulary.h"

#include <cmath>

//==============================================================================
// What the MIDI pools, the madrigals and the Void patterns take from the global
// matrix: the selector rows that choose a Toggle pool's source or a Toggle
// madrigal's member, and the velocity and octave rows that shape a Void
// pattern's notes. Message thread, under the processor's lock.

namespace
{
    // Passed to takeGlobalRowsNow, where the note has no influence on which rows stay enabled.
    constexpr int anyNote = -1;
}

// Each value is loaded by itself, so a snapshot taken while sources move can mix values from
// slightly different moments.
void GlobalModulation::captureSourcesNow (MatrixSourceSnapshot& snapshot) const
{
    auto& sources = snapshot.values;

    for (int i = 0; i < MatrixSourceSnapshot::numControllers; ++i)
        sources[(size_t) i] = valueTables.controllerValues[i].load();

    for (int k = 0; k < MatrixSourceSnapshot::numPorts; ++k)
    {
        sources[(size_t) (MatrixSourceSnapshot::firstNoteLevel + k)] = valueTables.cellLevels[k].load();

        // Lanes lie port after port: lane 1 of port 2 lands 2 * lanesPerPort + 1 places after
        // firstLaneValue.
        for (int lane = 0; lane < MatrixSourceSnapshot::lanesPerPort; ++lane)
            sources[(size_t) (MatrixSourceSnapshot::firstLaneValue + MatrixSourceSnapshot::lanesPerPort * k + lane)] = valueTables.matrixValues[k][lane].load();
    }

    sources[MatrixSourceSnapshot::pressure] = valueTables.pressure.load();
    sources[MatrixSourceSnapshot::lastVelocity] = valueTables.lastVelocity.load();
    sources[MatrixSourceSnapshot::sustain] = valueTables.sustainValue.load();
    sources[MatrixSourceSnapshot::expression] = valueTables.expressionValue.load();
    sources[MatrixSourceSnapshot::modWheel] = valueTables.modWheelValue.load();
    sources[MatrixSourceSnapshot::pitchWheel] = valueTables.pitchWheelValue.load();
}

// Works on a copy of the rows, so switching a row off here leaves the preset's own row as it was.
// Rows that miss the block are disabled rather than removed, which keeps every row at its index.
// If the block does not exist, the filter is skipped and the copy keeps its enabled flags.
std::unique_ptr<GlobalModulation::GlobalRowsNow> GlobalModulation::takeGlobalRowsNow (int blockIndex, int note) const
{
    auto now = std::make_unique<GlobalRowsNow>();
    now->rows = core.globalMatrixRows;
    // No row has a stepped value in this on-demand copy, so each entry holds -1.
    now->values.fill (-1.0f);
    captureSourcesNow (now->sources);

    // Rows aimed at other blocks do not act on this one.
    if (const auto* block = core.getBlock (blockIndex))
    {
        for (auto& row : now->rows)
        {
            // A row whose target type is not tested below counts as reaching the block.
            auto reaches = true;

            // An alternateKnob row acts only through a pattern target; with a different target
            // type it reaches no block. This test must come first, or a madrigal or zone row for
            // that destination would get through.
            if (row.destinationId == MatrixDestination::alternateKnob && row.targetTypeId != MatrixTargetType::pattern)
                reaches = false;
            else if (row.targetTypeId == MatrixTargetType::pattern)
                reaches = row.targetBlockId != 0 && row.targetBlockId == block->blockId;
            else if (row.targetTypeId == MatrixTargetType::madrigal)
                reaches = row.targetMadrigalId != 0
                    && std::any_of (core.madrigals.begin(), core.madrigals.end(), [&] (const MadrigalState& m) {
                              return m.madrigalId == row.targetMadrigalId
                                  && std::find (m.members.begin(), m.members.end(), block->blockId) != m.members.end();
                          });
            else if (row.targetTypeId == MatrixTargetType::zone)
                reaches = juce::isPositiveAndNotGreaterThan (row.targetZoneBlockCount, 4) && row.targetZoneBlockCount > 0
                    && std::find (row.targetZoneBlocks.begin(), row.targetZoneBlocks.begin() + row.targetZoneBlockCount,
                                  block->blockId)
                        != row.targetZoneBlocks.begin() + row.targetZoneBlockCount;

            if (! reaches)
                row.enabled = false;
        }
    }

    juce::ignoreUnused (note);
    return now;
}

// The destination is compared before isEffective is asked, so rows aimed elsewhere cost one
// comparison. The unit is handed through to the predicate, which may ignore it.
bool GlobalModulation::anyGlobalRowAims (bool (*aims) (int destinationId, int unit), int unit) const noexcept
{
    return std::any_of (core.globalMatrixRows.begin(), core.globalMatrixRows.end(),
                        [&] (const MatrixRow& row) { return aims (row.destinationId, unit) && row.isEffective(); });
}

//==============================================================================
namespace
{
    /** One selector row moving the position `b` (0..size - 1) toward the position it points at. */
    int applySelectorRow (const MatrixRow& row, const MatrixSourceSnapshot& sources, int size, int b)
    {
        // Clamped so that the inversion and the range mapping below can count on 0..1.
        auto v = juce::jlimit (0.0f, 1.0f, readMatrixSourceValue (sources, row.sourceId, row.sourceDetailId));
        auto depth = 1.0f;

        // Cadence rows and pattern note rows skip this block: they act at full depth, and neither
        // the sign nor the size of their amount counts.
        if (! MatrixSource::isCadence (row.sourceId) && ! isPatternNoteRow (row))
        {
            // A negative amount reverses the source and keeps its size as depth: amount -50 with a
            // source of 0.2 gives v = 0.8 and depth 0.5.
            if (row.amount < 0)
                v = 1.0f - v;

            depth = juce::jlimit (0.0f, 1.0f, (float) std::abs (row.amount) * 0.01f);
        }

        // The range counts positions from 1. A bound of 0 or less becomes 1 and one beyond the
        // size becomes the size, so with 4 members a range of 2..9 acts as 2..4.
        auto lo = row.rangeMin <= 0 ? 1 : juce::jmin (row.rangeMin, size);
        auto hi = row.rangeMax <= 0 ? 1 : juce::jmin (row.rangeMax, size);

        if (lo > hi)
            std::swap (lo, hi);

        // Random gives each position an equal share: for 1..4, v = 0.99 gives 1 + 3 = 4, and jmin
        // keeps v = 1.0 at 4 instead of 5. Rounding, as used for the other sources, would give the
        // two end positions only half the share of the inner ones.
        const auto position = row.sourceId == MatrixSource::random
            ? lo + juce::jmin (hi - lo, (int) std::floor ((float) (hi - lo + 1) * v))
            : (int) std::lround ((float) (hi - lo) * v + (float) lo);
        // Back from counting at 1 to an index counting at 0.
        const auto target = juce::jlimit (0, size - 1, position - 1);
        // Depth sets how far the position travels: from 0 toward 4 at depth 0.5 it lands on 2.
        return juce::jlimit (0, size - 1, (int) std::lround ((float) (target - b) * depth + (float) b));
    }

    /** The position the selector rows aimed at `destination` give, from `start`; -1 when none acts. */
    int evaluateSelectorRows (const std::array<MatrixRow, 64>& rows, const MatrixSourceSnapshot& sources,
                              int destination, int size, int start)
    {
        auto b = start;
        auto acted = false;

        for (const auto& row : rows)
        {
            if (row.destinationId != destination || ! row.isEffective() || ! passesNoteDetailFilter (row, sources))
                continue;

            // Each acting row starts from where the one before left the position, so the order of
            // the rows matters: a later row at full depth overrides the earlier ones.
            b = applySelectorRow (row, sources, size, b);
            acted = true;
        }

        // -1 keeps "no row acted" apart from rows that happened to land on the start position.
        return acted ? b : -1;
    }

    // Each pool has its own destination id, counted up from firstPoolToggle; madrigals do the same
    // from their own first id.
    bool aimsAtPoolToggle (int destination, int pool) { return destination == MatrixDestination::firstPoolToggle + pool; }
    bool aimsAtMadrigalToggle (int destination, int madrigal) { return destination == MatrixDestination::firstMadrigalToggle + madrigal; }
    // The unused second parameter is there to fit the signature anyGlobalRowAims takes.
    bool aimsAtVoidNotes (int destination, int) { return destination == MatrixDestination::velocity
                                                  || destination == MatrixDestination::octShift; }
}

// True when the two evaluate methods below would change nothing. A choice still held counts as
// unsettled even when no row aims at it any more, because an evaluation is needed to clear it.
bool GlobalModulation::toggleChoicesSettled() const noexcept
{
    for (int p = 0; p < numMidiPools; ++p)
        if (pools.poolRuntimes[(size_t) p].matrixToggleChoice != -1
            || (core.midiPools[(size_t) p].inputRule == MidiPoolCode::ruleToggle && anyGlobalRowAims (aimsAtPoolToggle, p)))
            return false;

    // Goes through all maxMadrigals entries, so a choice beyond the present number of madrigals is
    // found too.
    for (int m = 0; m < maxMadrigals; ++m)
        if (pools.madrigalToggleChoice[(size_t) m] != -1)
            return false;

    for (int m = 0; m < pools.numMadrigals(); ++m)
        if (core.madrigals[(size_t) m].behaviourId == 1 && anyGlobalRowAims (aimsAtMadrigalToggle, juce::jlimit (0, maxMadrigals - 1, m)))
            return false;

    return true;
}

// Clears the held choices first, then sets one for each toggle pool with members that an effective
// row aims at. A pool also stays at -1 when all its rows are stopped by the note detail filter.
void GlobalModulation::evaluatePoolToggles()
{
    // Written only where it changes: the caller holds the audio lock, and a write to a page
    // nobody touched for a while can stall on a virtual machine.
    for (auto& runtime : pools.poolRuntimes)
        if (runtime.matrixToggleChoice != -1)
            runtime.matrixToggleChoice = -1;

    // The selector rows act as they are: read in place, without a copy.
    MatrixSourceSnapshot sources;
    bool captured = false;

    for (int p = 0; p < numMidiPools; ++p)
    {
        const auto& pool = core.midiPools[(size_t) p];

        // Only a toggle pool a row aims at counts its members, which reads every block's records.
        if (pool.inputRule != MidiPoolCode::ruleToggle || ! anyGlobalRowAims (aimsAtPoolToggle, p))
            continue;

        const auto size = pools.membersOfPool (p).count;

        // An empty pool has no position to choose, and size - 1 would turn the limits below upside
        // down.
        if (size < 1)
            continue;

        // std::exchange returns the old flag, so the capture runs for the first pool that needs it
        // and the later pools share those values.
        if (! std::exchange (captured, true))
            captureSourcesNow (sources);

        // The rows start from the pool's own stored choice, clamped in case the pool has shrunk
        // since it was set.
        pools.poolRuntimes[(size_t) p].matrixToggleChoice = evaluateSelectorRows (core.globalMatrixRows, sources, MatrixDestination::firstPoolToggle + p, size,
                                                                                      juce::jlimit (0, size - 1, pool.toggleSourceIndex));
    }
}

// Follows the same steps as evaluatePoolToggles, with the madrigal's member list giving the size.
void GlobalModulation::evaluateMadrigalToggles()
{
    for (auto& choice : pools.madrigalToggleChoice)
        if (choice != -1)
            choice = -1;

    MatrixSourceSnapshot sources;
    bool captured = false;

    for (int m = 0; m < pools.numMadrigals(); ++m)
    {
        const auto& madrigal = core.madrigals[(size_t) m];
        const auto size = (int) madrigal.members.size();
        // Madrigals past the last unit share that unit, which keeps the index within
        // madrigalToggleChoice.
        const auto unit = juce::jlimit (0, maxMadrigals - 1, m);

        if (madrigal.behaviourId != 1 || size < 1 || ! anyGlobalRowAims (aimsAtMadrigalToggle, unit))
            continue;

        if (! std::exchange (captured, true))
            captureSourcesNow (sources);

        pools.madrigalToggleChoice[(size_t) unit] = evaluateSelectorRows (core.globalMatrixRows, sources, MatrixDestination::firstMadrigalToggle + unit, size,
                                                                              juce::jlimit (0, size - 1, madrigal.toggleMemberIndex));
    }
}

//==============================================================================
VoidNoteModulation GlobalModulation::computeVoidNoteModulation (int blockIndex, int note, int velocity) const
{
    const auto* block = core.getBlock (blockIndex);

    if (block == nullptr)
        return {};

    // Most presets have no such rows: the note then keeps its own values without a look at the rows.
    const auto now = anyGlobalRowAims (aimsAtVoidNotes, 0) ? takeVoidNoteRows (blockIndex) : nullptr;
    return shapeVoidNote (*block, note, velocity, now.get());
}

// Narrows the rows that reach the block to velocity and octave rows, so that no other row can
// affect the note's shaping.
std::unique_ptr<GlobalModulation::GlobalRowsNow> GlobalModulation::takeVoidNoteRows (int blockIndex) const
{
    auto now = takeGlobalRowsNow (blockIndex, anyNote);

    for (auto& row : now->rows)
        if (! aimsAtVoidNotes (row.destinationId, 0))
            row.enabled = false;

    return now;
}

VoidNoteModulation GlobalModulation::shapeVoidNote (const PatternBlock& block, int note, int velocity,
                                                    const GlobalRowsNow* now) const
{
    const auto& settings = block.seqSettings;
    // With voidVelocityEnabled off, the played velocity is ignored and the base is 100; with it
    // on, a velocity of 0 becomes 1.
    const auto baseVelocity = settings.voidVelocityEnabled ? juce::jlimit (1, 127, velocity) : 100;
    const auto baseOctave = juce::jlimit (-2, 2, settings.voidOctaveShift);

    if (now == nullptr)
        return modulateVoidNote (baseVelocity, baseOctave, settings.voidVelocityEnabled, {}, {});

    // The note's own pressure stands in for the channel's.
    auto sources = now->sources;
    const auto n = juce::jlimit (0, 127, note);

    // A negative entry means the note has no pressure of its own and the channel's value stays.
    // The change goes into a local copy because followVoidNoteModulation uses the same rows and
    // sources for many notes.
    if (const auto own = valueTables.notePressure[n].load (std::memory_order_relaxed); own >= 0.0f)
        sources.values[MatrixSourceSnapshot::pressure] = own;

    // Holds pointers into now, so now has to outlive the call below.
    const SteppedMatrixRows rows { now->rows.data(), (int) now->rows.size(), now->values.data(), (int) now->values.size() };
    return modulateVoidNote (baseVelocity, baseOctave, settings.voidVelocityEnabled, rows, sources);
}

// Recomputes the velocity of every held Void note and sends it to the engine. Without matching
// rows the base velocity is sent, which brings notes back once their rows are switched off.
void GlobalModulation::followVoidNoteModulation()
{
    const auto anyRows = anyGlobalRowAims (aimsAtVoidNotes, 0);

    for (int index = 0; index < (int) core.blocks.size(); ++index)
    {
        auto* block = core.blocks[(size_t) index].get();

        if (block == nullptr || ! block->active || ! block->isVoidPattern() || block->primaryEngine == nullptr
            || block->stepFx.midiOutChannel == MidiChannelCode::globalMatrix)
            continue;

        // The rows are gathered once per block, for all the notes it holds.
        std::unique_ptr<GlobalRowsNow> now;

        for (int note = 0; note < 128; ++note)
        {
            const auto& played = block->voidNoteQueues[(size_t) note];

            if (played.empty())
                continue;

            // Made at the first held note, so a silent block costs no copy of the rows.
            if (anyRows && now == nullptr)
                now = takeVoidNoteRows (index);

            // Starts from the velocity stored for the key, not from the last one sent, so repeated
            // calls do not add up.
            const auto velocity = shapeVoidNote (*block, note, block->voidNoteVelocities[(size_t) note], now.get()).velocity;

            for (const auto& m : played)
                block->primaryEngine->sendVelocityChange (m.note, juce::jmax (velocity, 1), m.channel);
        }
    }
}
