/*
 * Turns a matrix row and a 0..1 source value into an integer destination value, decides whether a
 * row takes effect at all, and keeps the running position of stepping rows. The MatrixRow methods
 * hold no state of their own: they take their limits from getMatrixRowRange, which narrows the
 * target range of the vocabulary to the row's stored range. MatrixRowRuntime carries what must
 * last between evaluations. Its owner binds it to the row, gives it a first value and then
 * advances it; advance also sets up the stepping itself if that has not happened yet. The
 * normalised result goes through mapToTargetValue to become the final integer.
 */
#include "Model/MatrixRowEvaluation.h"

#include "Model/MatrixVocabulary.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The largest float below 1.0.
    constexpr float top = 0.99999994f;

    // lo when v < lo, else the smaller of v and hi. A float that is not a number
    // counts as below lo, so that no evaluation ever turns NaN into an integer.
    template <typename T>
    T clampInto (T v, T lo, T hi) noexcept
    {
        // The negated test is what sends NaN to lo, because every comparison with NaN is false; v
        // < lo would let it through.
        return ! (v >= lo) ? lo : std::min (v, hi);
    }

    // Rounds to the nearest integer, halves away from zero, then clamps into
    // [lo, hi]. The clamp is applied before the conversion to int, so values far
    // outside the int range (from extreme stored data) stay well defined.
    int roundHalfAwayInto (float v, int lo, int hi) noexcept
    {
        const double r = (double) std::round (v);

        if (! (r >= (double) lo))
            return lo;

        return r > (double) hi ? hi : (int) r;
    }

    // Destinations for which quantiseToTargetStep hands back the clamped input itself rather than
    // the centre of a step.
    bool isUnquantisedDestination (int destinationId) noexcept
    {
        return destinationId == MatrixDestination::stackNoteGate
            || destinationId == MatrixDestination::alternateKnob;
    }

    // Both ends are limited first and then sorted, so a row stored with its minimum above its
    // maximum still gives a usable range. A stored 3 and 1 within 0..3 gives (1, 3).
    std::pair<int, int> orderedRange (const MatrixRow& row, int lo, int hi) noexcept
    {
        const int a = clampInto (row.rangeMin, lo, hi);
        const int b = clampInto (row.rangeMax, lo, hi);
        return { std::min (a, b), std::max (a, b) };
    }

    // Random sources get equally wide bins, so each integer is equally likely. Other sources are
    // rounded, which gives the two end values only half a bin. For 0..3 and x = 0.6, random takes
    // floor (4 * 0.6) = 2, while the others round 3 * 0.6 = 1.8 to 2.
    int mapIntoRange (const MatrixRow& row, int min, int max, float x) noexcept
    {
        // The width is worked out in 64 bits so that no range can overflow it; the
        // mapping itself is on float values.
        const auto width = (juce::int64) max - (juce::int64) min;

        if (row.sourceId == MatrixSource::random)
        {
            const auto n = std::max (width + 1, (juce::int64) 1);
            // Limiting x to just below 1 keeps the product under n, so the floor does not land one
            // past max. The clamp that follows covers float rounding when n is very large.
            const auto v = (juce::int64) min + (juce::int64) std::floor ((float) n * clampInto (x, 0.0f, top));
            return (int) clampInto (v, (juce::int64) min, (juce::int64) max);
        }

        return roundHalfAwayInto ((float) width * clampInto (x, 0.0f, 1.0f) + (float) min, min, max);
    }

    // A pendulum with a negative amount starts at the upper end heading down; every other stepping
    // row starts at the lower end. Recording the sign here keeps the first step from being taken
    // for a change of sign.
    void setUpStepping (MatrixRowRuntime& state, const MatrixRow& row, double width) noexcept
    {
        if (row.sourceId == MatrixSource::pendulum && row.amount < 0)
        {
            state.direction = -1;
            state.position = width;
            state.amountSign = -1;
        }
        else
        {
            state.position = 0.0;
            state.direction = 1;
            state.amountSign = row.amount < 0 ? -1 : 1;
        }

        state.steppingInitialised = true;
    }
}   // namespace

//==============================================================================
std::pair<int, int> getMatrixRowRange (const MatrixRow& row) noexcept
{
    const auto [lo, hi] = getMatrixTargetRange (row.destinationId);

    // Here the amount is the number of choices and the stored range is ignored. An amount of 3
    // gives 1..3, anything above the target maximum is cut to it, and zero or less leaves just 1.
    if (row.destinationId == MatrixDestination::alternateKnob)
        return { 1, std::min (hi, row.amount <= 0 ? 1 : row.amount) };

    return orderedRange (row, lo, hi);
}

bool isPercentStepDestination (int destinationId) noexcept
{
    using namespace MatrixDestination;

    return destinationId == velocity || destinationId == gateLength || destinationId == gateLengthAlt
        || destinationId == range || destinationId == stackArp
        || isPatternRowAmount (destinationId) || isGlobalRowAmount (destinationId);
}

float MatrixRow::quantiseToTargetStep (float x) const
{
    const float clamped = clampInto (x, 0.0f, top);

    if (isUnquantisedDestination (destinationId))
        return clamped;

    const auto [min, max] = getMatrixRowRange (*this);
    const int n = max - min + 1;
    const int i = clampInto ((int) std::floor ((float) n * clamped), 0, n - 1);
    return ((float) i + 0.5f) / (float) n;
}

int MatrixRow::mapToTargetValue (float x) const
{
    const auto [min, max] = getMatrixRowRange (*this);
    return mapIntoRange (*this, min, max, x);
}

bool MatrixRow::isEffective() const
{
    return isEffectiveWithAmount (amount);
}

bool MatrixRow::isEffectiveWithAmount (int effectiveAmount) const
{
    using namespace MatrixDestination;

    if (! enabled || sourceId == MatrixSource::none || destinationId == none || destinationId == retired)
        return false;

    const bool noteEvent = isPatternNoteRow (*this);

    // A zero amount silences a row, except for random sources and note events, whose effect does
    // not depend on the amount.
    if (sourceId != MatrixSource::random && ! noteEvent && effectiveAmount == 0)
        return false;

    const bool blockSide = isBlockMidiIn (destinationId) || isPoolToggle (destinationId)
        || isMadrigalToggle (destinationId);

    // Note events need at least one choice to pick from, unless they drive a block input or a
    // toggle.
    if (noteEvent && ! blockSide && eventChoiceCount <= 0)
        return false;

    if (destinationId == alternateKnob && eventChoiceCount <= 0)
        return false;

    if (sourceId == MatrixSource::midiCc)
        return sourceDetailId >= 1 && sourceDetailId <= 128;

    if (! (MatrixSource::isPatternNote (sourceId) && isBlockMidiIn (destinationId)))
        return true;

    // A block may not feed its own notes back into itself.
    if (sourceBlockId != 0 && destinationBlockId != 0)
        return sourceBlockId != destinationBlockId;

    // With either block id at 0 the blocks cannot be compared, so the ids themselves decide: a
    // destination exactly 20000 above the source is refused.
    return destinationId != sourceId + 20000;
}

// A stepping row stored with amount 0 counts as if it had 1 when its amount is modulated, since
// the modulation may lift it off zero at any time.
bool MatrixRow::isEffectiveWhenModulated (bool amountModulated) const
{
    const bool stepping = sourceId == MatrixSource::roundRobin || sourceId == MatrixSource::pendulum;
    return isEffectiveWithAmount (amountModulated && stepping && amount == 0 ? 1 : amount);
}

bool MatrixRow::isPassStepped (bool forBankEngine, bool amountModulated) const
{
    if (! isEffectiveWhenModulated (amountModulated) || ! MatrixSource::isCadence (sourceId))
        return false;

    // These two details are excluded here, so the modulation pass does not step such rows.
    if (sourceDetailId == MatrixSource::cadenceTrig || sourceDetailId == MatrixSource::cadenceRatchet)
        return false;

    const auto traits = getMatrixDestinationTraits (destinationId);
    return traits.passDriven && (! forBankEngine || traits.bankEngineCapable);
}

// The bank argument counts from 0 and the stored target from 1, so target 2 matches bank 1. A
// target outside 1..4 means no gate, and a negative bank fails every gated row. Rows that choose
// the pattern bank pass regardless.
bool MatrixRow::passesBankGate (int bank) const noexcept
{
    return destinationId == MatrixDestination::patternBank
        || destinationBankTargetId < 1 || destinationBankTargetId > 4
        || (bank >= 0 && destinationBankTargetId == bank + 1);
}

// Judged by the stored amount through isEffective, not by a modulated one. The amount destination
// with the same index as rowIndex is refused.
bool MatrixRow::isAmountRowFor (int rowIndex, int bank) const
{
    if (! MatrixDestination::isPatternRowAmount (destinationId)
        || destinationId == MatrixDestination::firstPatternRowAmount + rowIndex
        || ! isEffective())
        return false;

    return passesBankGate (bank);
}

bool MatrixRow::mappedValueChanged (float oldValue, float newValue) const
{
    if (destinationId == MatrixDestination::stackNoteGate)
        return ! (oldValue == newValue);   // unordered values count as different

    // Movement inside one target step is no change. For a row that is not random with range 0..3,
    // 0.40 and 0.45 both map to 1.
    return mapToTargetValue (oldValue) != mapToTargetValue (newValue);
}

// The tests run from single ids to wider groups, and the first match wins. Two of them compare id
// intervals, so the result depends on the numeric order of the destination constants. A new
// constant placed inside an interval takes on that group's traits.
MatrixDestinationTraits getMatrixDestinationTraits (int destinationId) noexcept
{
    using namespace MatrixDestination;
    using Handling = MatrixDestinationHandling;

    if (destinationId == patternBank)
        return { Handling::PatternRebuild, true, false, true };

    if ((destinationId >= velocity && destinationId <= duration)
        || isPatternRowAmount (destinationId) || isGlobalRowAmount (destinationId))
        return { Handling::EngineValue, true, true, true };

    if ((destinationId >= stackBank && destinationId <= stackNoteGate)
        || destinationId == alternateKnob || destinationId == offsetOptimized)
        return { Handling::PatternRebuild, true, true, true };

    if (destinationId == stepReset)
        return { Handling::StepReset, true, true, false };

    return { Handling::EngineValue, false, true, true };
}

bool isFullRebuildDestination (int destinationId) noexcept
{
    using namespace MatrixDestination;

    return destinationId == patternBank || destinationId == directionBank
        || destinationId == offset || destinationId == offsetOptimized;
}

// Uses the caller's limits in place of the destination's target range, so the row's stored range
// can be applied to another quantity.
int mapUnitToRowRange (const MatrixRow& row, int lo, int hi, float x) noexcept
{
    const auto [min, max] = orderedRange (row, lo, hi);
    return mapIntoRange (row, min, max, clampInto (x, 0.0f, 1.0f));
}

// The sign of the amount picks the end to move toward and its size the depth, capped at 100 %.
// With base 40, range 0..100, amount 50 and x = 0.5, the depth is 0.25 and the result 40 + 60 *
// 0.25 = 55. Amount -50 heads for 0 and gives 30.
int applyRowDepth (int base, const MatrixRow& row, int lo, int hi, float x) noexcept
{
    if (row.amount == 0)
        return clampInto (base, lo, hi);

    const int a = clampInto (row.rangeMin, lo, hi);
    const int b = clampInto (row.rangeMax, lo, hi);
    const int goal = row.amount > 0 ? std::max (a, b) : std::min (a, b);

    const float depth = clampInto (std::abs ((float) row.amount) * 0.01f, 0.0f, 1.0f)
        * clampInto (x, 0.0f, 1.0f);

    // The difference is taken in 64 bits because base is not limited beforehand and could overflow
    // an int subtraction.
    const auto distance = (float) ((juce::int64) goal - (juce::int64) base);
    return roundHalfAwayInto (distance * depth + (float) base, lo, hi);
}

//==============================================================================
bool MatrixRowRuntime::bind (const MatrixRow& row) noexcept
{
    // The cacheValid flag is needed because the default cached ids could equal those of a real
    // row, and the first bind would then be missed.
    if (cacheValid
        && cachedSourceId == row.sourceId
        && cachedDestinationId == row.destinationId
        && cachedSourceDetailId == row.sourceDetailId
        && cachedSourceDetail2Id == row.sourceDetail2Id
        && cachedRangeMin == row.rangeMin
        && cachedRangeMax == row.rangeMax)
        return false;

    reset();
    cachedSourceId = row.sourceId;
    cachedDestinationId = row.destinationId;
    cachedSourceDetailId = row.sourceDetailId;
    cachedSourceDetail2Id = row.sourceDetail2Id;
    cachedRangeMin = row.rangeMin;
    cachedRangeMax = row.rangeMax;
    cacheValid = true;
    return true;
}

void MatrixRowRuntime::initialiseValue (const MatrixRow& row, float random) noexcept
{
    if (row.sourceId == MatrixSource::random)
    {
        // A random row keeps its first draw until advance replaces it or a reset clears it.
        if (hasValue)
            return;

        value = clampInto (row.quantiseToTargetStep (random), 0.0f, 1.0f);
        stepRemainder = 0;
        hasValue = true;
        return;
    }

    if (row.sourceId == MatrixSource::roundRobin || row.sourceId == MatrixSource::pendulum)
    {
        if (! steppingInitialised)
        {
            const auto [lo, hi] = getMatrixRowRange (row);
            setUpStepping (*this, row, (double) std::max (0, hi - lo));
        }

        if (! hasValue)
        {
            // The starting position is reported without taking a step, so the first value is the
            // end where the stepping begins.
            value = clampInto (getNormalisedPosition (row), 0.0f, 1.0f);
            hasValue = true;
        }
    }
}

float MatrixRowRuntime::getNormalisedPosition (const MatrixRow& row) const noexcept
{
    const auto [min, max] = getMatrixRowRange (row);
    const int width = std::max (max - min, 0);

    if (width == 0)
        return 0.0f;

    // The position can lie above the width: a percent step may stop between the last position and
    // the wrap point, and a changed amount can shrink the alternate knob's range.
    const double p = clampInto (position, 0.0, (double) width);
    return clampInto ((float) (p / (double) width), 0.0f, 1.0f);
}

float MatrixRowRuntime::advance (const MatrixRow& row, float x) noexcept
{
    if (row.sourceId == MatrixSource::random)
    {
        const float v = row.quantiseToTargetStep (x);
        value = clampInto (v, 0.0f, 1.0f);
        hasValue = true;
        return v;
    }

    // Other sources do not step, so the held value goes back untouched.
    if (row.sourceId != MatrixSource::roundRobin && row.sourceId != MatrixSource::pendulum)
        return value;

    const auto [min, max] = getMatrixRowRange (row);
    const int w = std::max (max - min, 0);
    const bool isAlternate = row.destinationId == MatrixDestination::alternateKnob;

    if (! steppingInitialised)
        setUpStepping (*this, row, (double) w);

    // The alternate knob moves by one position whatever its amount, which already sets its range.
    // Other rows stand still at amount 0.
    const bool moves = w != 0 && (isAlternate || row.amount != 0);

    if (moves && row.sourceId == MatrixSource::roundRobin)
    {
        // The cycle is one longer than the width because both ends are positions: 0..3 has width 3
        // but wraps after 4. From position 2 an amount of 3 gives 5 mod 4 = 1.
        const double m = (double) w + 1.0;

        if (isPercentStepDestination (row.destinationId))
        {
            // The amount is a percentage of the cycle. For a range of 0..127, 25 moves 32
            // positions, visiting 0, 32, 64, 96 and then 0 again.
            double p = std::fmod ((double) row.amount * 0.01 * m + position, m);

            if (p < 0.0)
                p += m;

            // Repeated fractional steps gather rounding error. Without this snap a full cycle
            // could end just below m and read as the top of the range instead of the bottom.
            position = (std::abs (p) < 1e-9 || std::abs (p - m) < 1e-9) ? 0.0 : p;
        }
        else
        {
            const double step = isAlternate ? 1.0 : (double) row.amount;
            double p = std::fmod (step + position, m);

            // fmod keeps the sign of its first argument, so a step down from 0 by 1 gives -1,
            // which becomes 3 when m is 4.
            if (p < 0.0)
                p += m;

            position = p;
        }
    }
    else if (moves)
    {
        const int sign = row.amount < 0 ? -1 : 1;

        // The direction turns only when the sign differs from the last step. The amount's sign
        // therefore reverses the swing once and is not applied again on later steps.
        if (amountSign != 0 && amountSign != sign)
            direction = -direction;

        amountSign = sign;

        double t = 1.0;

        if (! isAlternate)
        {
            t = std::abs ((double) row.amount);

            if (isPercentStepDestination (row.destinationId))
                t *= 0.01 * ((double) w + 1.0);
        }

        const double u = (double) direction * t + position;

        // An overshoot stops at the end and turns; the excess is dropped, not reflected. With
        // width 3 and amount 2 the positions run 0, 2, 3, 1, 0.
        if (u >= (double) w)
        {
            position = (double) w;
            direction = -1;
        }
        else if (u <= 0.0)
        {
            position = 0.0;
            direction = 1;
        }
        else
        {
            position = u;
        }
    }

    const float r = getNormalisedPosition (row);
    value = clampInto (r, 0.0f, 1.0f);
    hasValue = true;
    return r;
}
