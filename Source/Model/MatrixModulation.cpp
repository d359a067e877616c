/*
 * Decides how matrix rows act on each other: which note events a row answers to, whether two rows
 * share a target, which amounts result once rows aimed at other rows' amounts have acted, and how
 * many advances a stepping row owes. Both amount passes turn a source reading into d in 0..1, take
 * a depth from the row's amount, map d into the row's range and blend the target's amount towards
 * the result. The pattern pass accumulates on one target, while the global pass starts again from
 * the stored amount. Only the cadence function keeps state between calls, in the runtime its
 * caller passes in.
 */
#include "Model/MatrixModulation.h"

#include "Model/MatrixVocabulary.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float top = 0.99999994f;   // the largest float below 1

    int nearest (float v, int lo, int hi) noexcept
    {
        const double r = std::round ((double) v);

        // The negated test is also true for NaN, which therefore gives lo and does not reach the
        // int conversion.
        if (! (r >= (double) lo))
            return lo;

        // The upper bound is compared in double before the cast, because converting an
        // out-of-range value to int is undefined.
        return r > (double) hi ? hi : (int) r;
    }

    int nearestUnbounded (float v) noexcept
    {
        return nearest (v, -1000000000, 1000000000);
    }

    float clampUnit (float x) noexcept
    {
        // Written as a negation so that NaN becomes 0.
        return ! (x >= 0.0f) ? 0.0f : std::min (x, 1.0f);
    }

    bool isSteppingSource (int sourceId) noexcept
    {
        return sourceId == MatrixSource::roundRobin || sourceId == MatrixSource::pendulum;
    }

    /** The limit of a target row's amount: half the range size of a stepped destination that
        is not measured in percent, else 100. */
    int amountLimitFor (int sourceId, int destinationId) noexcept
    {
        if (! isSteppingSource (sourceId) || isPercentStepDestination (destinationId))
            return 100;

        const auto [lo, hi] = getMatrixTargetRange (destinationId);
        // Counts the values in the range, whichever bound is larger: -24..24 holds 49, so the
        // limit is 24. A range with one value would halve to 0, hence the floor of 1.
        const auto n = std::max (1, std::abs (hi - lo) + 1);
        return std::max (1, n / 2);
    }

    /** v scaled into ±limit when the limit is below 100. */
    int scaleByLimit (int v, int limit) noexcept
    {
        // With a limit of 24, a row value of 50 becomes 50 * 0.01 * 24 = 12.
        return limit < 100 ? nearestUnbounded ((float) v * 0.01f * (float) limit) : v;
    }

    /** The value a row gives inside its own range (clamped to ±100). */
    int amountRowValue (const MatrixRow& row, float d) noexcept
    {
        auto lo = std::clamp (row.rangeMin, -100, 100);
        auto hi = std::clamp (row.rangeMax, -100, 100);

        // std::clamp needs its bounds in order, so a reversed range is turned round first.
        if (lo > hi)
            std::swap (lo, hi);

        if (row.sourceId == MatrixSource::random)
        {
            // Gives each integer of the range an equal share of d, where rounding would give the
            // two ends half a share. For 0..3 and d = 0.5, floor(4 * 0.5) picks 2. Capping d at
            // top keeps d = 1 on the last value instead of one past it.
            const auto s = (int) std::floor ((float) std::max (1, hi - lo + 1) * std::min (d, top));
            return std::clamp (lo + std::min (s, hi - lo), lo, hi);
        }

        return nearest ((float) (hi - lo) * d + (float) lo, lo, hi);
    }

    /** How far a row with this source and amount moves its target; a negative amount turns d round. */
    float amountDepth (int sourceId, int amount, bool eventDriven, float& d) noexcept
    {
        // Cadence and event rows replace the target's amount fully: neither the size nor the sign
        // of their own amount counts.
        if (MatrixSource::isCadence (sourceId) || eventDriven)
            return 1.0f;

        const auto depth = std::clamp (std::abs ((float) amount) / 100.0f, 0.0f, 1.0f);

        // An amount of -50 with d = 0.2 gives depth 0.5 and d = 0.8, so the sign flips the
        // direction within the range and the depth stays positive.
        if (amount < 0)
            d = 1.0f - d;

        return depth;
    }
}

//==============================================================================
bool isEventSourceRow (const MatrixRow& row) noexcept
{
    return MatrixSource::isPatternNote (row.sourceId) && MatrixSource::isNoteDetail (row.sourceDetailId);
}

bool passesEventDetailFilter (const MatrixRow& row, const MatrixSourceSnapshot& snapshot) noexcept
{
    if (! isEventSourceRow (row))
        return true;

    const auto port = row.sourceId - MatrixSource::firstPatternNote;

    // The port indexes the snapshot array below, so a source id outside the ports must stop here.
    if (port < 0 || port >= MatrixSourceSnapshot::numPorts)
        return false;

    const auto level = std::min (snapshot.values[(size_t) (MatrixSourceSnapshot::firstNoteLevel + port)], 1.0f);

    // A level of 0 means there is no note to compare, so even the "any note" detail fails. NaN
    // fails here too.
    if (! (level > 0.0f))
        return false;

    const auto note = nearest (level * 127.0f, 0, 127);

    if (row.sourceDetailId == MatrixSource::noteDetailAny)
        return true;

    // Pitch classes must be tested before single notes, since whatever is left is read as a note
    // number. Note 64 matches pitch class 64 % 12 = 4.
    if (row.sourceDetailId >= MatrixSource::firstPitchClassDetail)
        return note % 12 == row.sourceDetailId - MatrixSource::firstPitchClassDetail;

    return note == row.sourceDetailId - MatrixSource::firstNoteDetail;
}

bool isEventChoiceRow (const MatrixRow& row) noexcept
{
    using namespace MatrixDestination;
    const auto d = row.destinationId;

    // Leaving out the alternate knob keeps this apart from isAlternateStepRow: no row satisfies
    // both.
    return isEventSourceRow (row) && row.eventChoiceCount > 0
        && d != alternateKnob && ! isBlockMidiIn (d) && ! isPoolToggle (d) && ! isMadrigalToggle (d);
}

bool isAlternateStepRow (const MatrixRow& row) noexcept
{
    return isEventSourceRow (row) && row.destinationId == MatrixDestination::alternateKnob
        && row.targetTypeId == MatrixTargetType::pattern && row.targetBlockId != 0 && row.eventChoiceCount > 0;
}

bool sameMatrixTarget (const MatrixRow& a, const MatrixRow& b) noexcept
{
    // Source, amount and range are left out on purpose of the comparison: rows with different
    // sources can still share a target.
    if (a.destinationId != b.destinationId || a.destinationBankTargetId != b.destinationBankTargetId
        || a.targetTypeId != b.targetTypeId)
        return false;

    switch (a.targetTypeId)
    {
        case MatrixTargetType::pattern: return a.targetBlockId == b.targetBlockId;
        case MatrixTargetType::madrigal: return a.targetMadrigalId == b.targetMadrigalId;
        case MatrixTargetType::zone:
        {
            if (a.targetZoneBlockCount != b.targetZoneBlockCount)
                return false;

            // The counts are equal by now, so one clamp keeps both reads inside the four entries.
            // Order matters: blocks 1, 2 and blocks 2, 1 are different zones.
            const auto count = std::clamp (a.targetZoneBlockCount, 0, 4);

            for (int k = 0; k < count; ++k)
                if (a.targetZoneBlocks[(size_t) k] != b.targetZoneBlocks[(size_t) k])
                    return false;

            return true;
        }
        default: return true;
    }
}

//==============================================================================
void applyPatternRowAmountModulation (const std::array<MatrixRow, 8>& rows, const MatrixSourceSnapshot& snapshot,
                                      const PatternRowValues& values, int bank, ModulatedPatternRows& out)
{
    std::array<int, 8> amounts;
    out.rows = rows;
    // Amounts are worked out from the input rows into a separate array; the copied rows differ
    // from the input in nothing but their amounts, and amount rows stay enabled here.
    computePatternRowAmounts (rows, snapshot, values, bank, amounts, out.amountModulated);

    for (size_t t = 0; t < 8; ++t)
        out.rows[t].amount = amounts[t];
}

void computePatternRowAmounts (const std::array<MatrixRow, 8>& rows, const MatrixSourceSnapshot& snapshot,
                               const PatternRowValues& values, int bank, std::array<int, 8>& amounts,
                               std::array<bool, 8>& modulated)
{
    for (size_t t = 0; t < 8; ++t)
    {
        amounts[t] = rows[t].amount;
        modulated[t] = false;
    }

    // Banks arrive as 0..3 but rows store them as 1..4. A negative bank counts as the first one.
    const auto gateBank = std::clamp (bank, 0, 3) + 1;

    for (int i = 0; i < 8; ++i)
    {
        const auto& row = rows[(size_t) i];

        if (! MatrixDestination::isPatternRowAmount (row.destinationId))
            continue;

        // Used as an index without a further check, so isPatternRowAmount must accept exactly the
        // ids of the eight rows.
        const auto t = row.destinationId - MatrixDestination::firstPatternRowAmount;

        if (t == i || ! row.isEffective())
            continue;

        // A bank target outside 1..4, such as 0, does not restrict the row.
        if (row.destinationBankTargetId >= 1 && row.destinationBankTargetId <= 4 && row.destinationBankTargetId != gateBank)
            continue;

        float x = 0.0f;

        if (MatrixSource::isCadence (row.sourceId))
        {
            // Without a current value a cadence row is skipped; it does not fall back to the
            // snapshot.
            if (! values.hasValue[(size_t) i])
                continue;

            x = values.value[(size_t) i];
        }
        else
        {
            x = readMatrixSourceValue (snapshot, row.sourceId, row.sourceDetailId);
        }

        auto d = clampUnit (x);
        // Uses the row's stored amount, so a change made to this row's own amount earlier in the
        // loop does not alter its depth. The global pass differs here.
        const auto depth = amountDepth (row.sourceId, row.amount, false, d);
        const auto v0 = amountRowValue (row, d);

        const auto& target = rows[(size_t) t];
        const auto limit = amountLimitFor (target.sourceId, target.destinationId);
        const auto v = scaleByLimit (v0, limit);

        const auto a = amounts[(size_t) t];
        // Moves from the amount reached so far towards v: from 20 towards 80 at depth 0.5 gives
        // 50, and a later row aimed at the same target starts from 50. The result is held within
        // the target's limit.
        amounts[(size_t) t] = nearest ((float) (v - a) * depth + (float) a, -limit, limit);
        modulated[(size_t) t] = true;
    }
}

void applyGlobalRowAmountModulation (MatrixRow* rows, const MatrixSourceSnapshot& snapshot,
                                     const float* values, int valueCount)
{
    std::array<const MatrixRow*, 64> refs;

    // Pointers avoid copying the large rows. The caller must supply 64 of them, as all are read
    // whatever valueCount says.
    for (size_t i = 0; i < refs.size(); ++i)
        refs[i] = rows + i;

    std::array<int, 64> amounts;
    computeGlobalRowAmounts (refs, snapshot, values, valueCount, amounts);

    for (size_t i = 0; i < refs.size(); ++i)
    {
        rows[i].amount = amounts[i];

        // Also applies to amount rows that were skipped and changed nothing.
        if (MatrixDestination::isGlobalRowAmount (rows[i].destinationId))
            rows[i].enabled = false;
    }
}

namespace
{
    /** What an amount row reads of the row it aims at, taken before any amount changes. */
    struct AmountRowSummary
    {
        int sourceId, amount, destinationId, eventBehaviorId, choices;
        bool valid, canBeTarget, eventSource;
    };

    AmountRowSummary summariseForAmounts (const MatrixRow& row)
    {
        AmountRowSummary s;
        s.sourceId = row.sourceId;
        s.amount = row.amount;
        s.destinationId = row.destinationId;
        s.eventBehaviorId = row.eventBehaviorId;
        s.choices = row.eventChoiceCount;
        s.valid = row.isEffective();
        s.eventSource = isEventSourceRow (row);

        // Rows without a source or with a random one cannot have their amount changed. A MIDI CC
        // row needs a detail in 1..128, and an event row needs behaviour 3, at least one choice
        // and a destination that is no block MIDI input, pool toggle or madrigal toggle.
        if (row.sourceId == MatrixSource::none || row.sourceId == MatrixSource::random)
            s.canBeTarget = false;
        else if (row.sourceId == MatrixSource::midiCc)
            s.canBeTarget = row.sourceDetailId >= 1 && row.sourceDetailId <= 128;
        else if (s.eventSource)
            s.canBeTarget = ! (MatrixDestination::isBlockMidiIn (row.destinationId)
                               || MatrixDestination::isPoolToggle (row.destinationId)
                               || MatrixDestination::isMadrigalToggle (row.destinationId))
                && row.eventBehaviorId == 3 && row.eventChoiceCount >= 1;
        else
            s.canBeTarget = true;

        return s;
    }

    /** Whether an amount row with a pattern-note source hears its note now. */
    bool eventAmountRowHearsNote (const MatrixRow& row, const MatrixSourceSnapshot& snapshot)
    {
        // Expects an event source row, which the caller has checked through the summary.
        const auto port = row.sourceId - MatrixSource::firstPatternNote;

        if (port < 0 || port >= MatrixSourceSnapshot::numPorts)
            return false;

        const auto level = std::clamp (snapshot.values[(size_t) (MatrixSourceSnapshot::firstNoteLevel + port)], 0.0f, 1.0f);

        if (! (level > 0.0f))
            return false;

        const auto note = nearest (level * 127.0f, 0, 127);
        const auto detail = row.sourceDetailId;
        return detail == MatrixSource::noteDetailAny
            || (detail >= MatrixSource::firstPitchClassDetail && note % 12 == detail - MatrixSource::firstPitchClassDetail)
            || (detail < MatrixSource::firstPitchClassDetail && note == detail - MatrixSource::firstNoteDetail);
    }

    /** The amount an amount row gives its target: a choice 1..count for an
        event row choosing among its events, else a value within the target's limit. */
    int modulatedAmount (const AmountRowSummary& target, int rowValue, float depth)
    {
        if (target.eventSource && target.eventBehaviorId == 3)
        {
            const auto c = std::clamp (target.choices, 0, MatrixRow::maxEventChoices);

            // With one choice there is nothing to pick, and the division by c - 1 below would be
            // by zero.
            if (c < 2)
                return 1;

            const auto a = std::clamp (target.amount, 1, c);
            // Places the target's own choice on the -100..100 scale: choice 2 of 5 lies at 200 / 4
            // - 100 = -50.
            const auto centre = (float) (a - 1) * 200.0f / (float) (c - 1) - 100.0f;
            // Blends from that centre towards the row value, then rescales to 0..1. A row value of
            // 50 at depth 0.5 moves -50 to 0, so h = 0.5 and the result is choice 3 of 5. Depth 0
            // returns the target's own choice.
            const auto h = std::clamp (((float) rowValue - centre) * depth + centre + 100.0f, 0.0f, 200.0f) * 0.005f;
            return std::min (nearest ((float) (c - 1) * h, 0, c - 1) + 1, c);
        }

        const auto limit = amountLimitFor (target.sourceId, target.destinationId);
        const auto v = scaleByLimit (rowValue, limit);
        // Starts from the amount in the summary, not from one an earlier row gave, so the last row
        // aimed at a target decides.
        const auto base = std::clamp (target.amount, -limit, limit);
        return nearest ((float) (v - base) * depth + (float) base, -limit, limit);
    }
}

void computeGlobalRowAmounts (const std::array<const MatrixRow*, 64>& rows, const MatrixSourceSnapshot& snapshot,
                              const float* values, int valueCount, std::array<int, 64>& amounts)
{
    constexpr int count = 64;
    std::array<AmountRowSummary, count> summary;
    bool anyAmountRow = false;

    for (int i = 0; i < count; ++i)
    {
        const auto& row = *rows[(size_t) i];
        // Summaries are taken for all rows before the second loop, so validity and base amounts do
        // not depend on row order.
        summary[(size_t) i] = summariseForAmounts (row);
        amounts[(size_t) i] = row.amount;
        anyAmountRow = anyAmountRow || MatrixDestination::isGlobalRowAmount (row.destinationId);
    }

    if (! anyAmountRow)
        return;

    for (int i = 0; i < count; ++i)
    {
        const auto& row = *rows[(size_t) i];

        if (! MatrixDestination::isGlobalRowAmount (row.destinationId))
            continue;

        const auto t = row.destinationId - MatrixDestination::firstGlobalRowAmount;
        const auto& s = summary[(size_t) i];
        const auto& target = summary[(size_t) t];

        if (t == i || ! target.canBeTarget || ! s.valid)
            continue;

        if (s.eventSource && ! eventAmountRowHearsNote (row, snapshot))
            continue;

        float x;

        // A negative or absent value falls through to the snapshot reading, whereas the pattern
        // pass skips such a row.
        if (MatrixSource::isCadence (row.sourceId) && values != nullptr && i < valueCount && values[i] >= 0.0f)
            x = values[i];
        else
            x = readMatrixSourceValue (snapshot, row.sourceId, row.sourceDetailId);

        // An amount row aimed at by an earlier one acts with the amount that row gave it.
        auto d = clampUnit (x);
        // Row order matters: if row 3 aims at row 9, row 9 acts with its new amount, but if row 9
        // aims at row 3, row 3 has already acted with its old one.
        const auto depth = amountDepth (row.sourceId, amounts[(size_t) i], s.eventSource, d);
        const auto v0 = amountRowValue (row, d);
        amounts[(size_t) t] = modulatedAmount (target, v0, depth);
    }
}

//==============================================================================
juce::int64 matrixCadenceAdvances (const MatrixRow& row, MatrixRowRuntime& runtime, bool justBound,
                                   juce::uint32 steps, int stepCount, int sourceStepReading) noexcept
{
    const auto k = row.sourceDetail2Id;

    if (row.sourceDetailId == MatrixSource::cadenceSpecific)
    {
        // Source steps above 64 read as 0 and so owe nothing new.
        const auto reading = k > 64 ? 0 : sourceStepReading;
        juce::int64 owed = 0;

        // The first reading only sets the reference. After that the growth is owed: from 5 to 8
        // gives 3. A counter that has gone back gives 0, not a negative count.
        if (! justBound && runtime.counterPrimed)
            owed = std::max<juce::int64> (0, (juce::int64) reading - (juce::int64) runtime.lastCounter);

        // Stored even when the row was just bound, so the next call counts from here.
        runtime.counterPrimed = true;
        runtime.lastCounter = reading;
        return owed;
    }

    juce::int64 period = std::clamp (k, 1, 4096);

    // A rotation is a whole pass of the pattern: k = 2 with 16 steps makes a period of 32.
    if (row.sourceDetailId == MatrixSource::cadenceRotation)
        period *= std::max (1, stepCount);

    // Steps reported on the binding call are dropped and the remainder stays as it was.
    if (justBound)
        return 0;

    // Steps left over from earlier calls count towards the next advance: 5 left plus 30 new at
    // period 16 gives 2 advances and leaves 3. The 64-bit sum cannot overflow.
    const auto total = (juce::int64) std::max (0, runtime.stepRemainder) + (juce::int64) steps;
    runtime.stepRemainder = (int) (total % period);
    return total / period;
}
