/*
 * Works out one note's velocity, octave shift and semitone offset by walking the matrix rows in
 * order and letting each effective row act on a running result. The row's stepped value is used
 * when there is one, otherwise the source snapshot is read, and the number is clamped to 0..1. Row
 * order matters, since some rows overwrite the running result while others add to it or pull it
 * towards a goal. Semitone choices are first collected into a sorted list, from which a row then
 * picks.
 */
#include "Processor/VoidNoteModulation.h"

#include "Model/MatrixRowEvaluation.h"
#include "Model/MatrixVocabulary.h"

#include <algorithm>
#include <cmath>

namespace
{
    int nearest (float x) noexcept { return (int) std::lround (x); }
    float unit (float x) noexcept { return juce::jlimit (0.0f, 1.0f, x); }
    // The amount counts as a percentage without its sign: 50 and -50 both give 0.5, and sizes over
    // 100 give 1. Callers must look at the sign themselves.
    float depthOf (const MatrixRow& row) { return juce::jlimit (0.0f, 1.0f, (float) std::abs (row.amount) * 0.01f); }

    // Multiplying a choice count by at most this keeps the floor below the count: with 5 choices a
    // value of 1 gives index 4, not 5.
    constexpr float largestBelowOne = 0.99999994f;
}

void collectSemitoneChoices (const MatrixRow& row, SemitoneChoices& out) noexcept
{
    // One flag per semitone at index semitone + 24, so duplicates merge and the scan below yields
    // ascending order. Choices 7, -5, 7 and 30 come out as -5, 0, 7.
    std::array<bool, 49> present {};
    // 0 is always in, so the count is at least 1 and `count - 1` is a valid upper index for the
    // random pick.
    present[24] = true;

    for (int i = 0; i < juce::jlimit (0, MatrixRow::maxEventChoices, row.eventChoiceCount); ++i)
        if (const auto choice = row.eventChoices[(size_t) i]; choice >= -24 && choice <= 24)
            present[(size_t) (choice + 24)] = true;

    out.count = 0;

    for (int v = -24; v <= 24; ++v)
        if (present[(size_t) (v + 24)])
            out.values[(size_t) out.count++] = v;
}

int pickSemitoneChoice (const MatrixRow& row, float value, const SemitoneChoices& choices) noexcept
{
    if (row.amount == 0)
        return 0;

    // 0 first, then the choices of the amount's sign, nearest to 0 first.
    std::array<int, 50> list {};
    // Slot 0 keeps its 0, so the real choices start at index 1.
    int size = 1;

    if (row.amount > 0)
    {
        for (int i = 0; i < choices.count; ++i)
            if (choices.values[(size_t) i] > 0)
                list[(size_t) size++] = choices.values[(size_t) i];
    }
    else
    {
        // The choices ascend, so the negative side is read backwards to put the one nearest to 0
        // first.
        for (int i = choices.count; --i >= 0;)
            if (choices.values[(size_t) i] < 0)
                list[(size_t) size++] = choices.values[(size_t) i];
    }

    // With choices 3, 7, 12 and amount 60, kept is 3 and reach is 1.8 rounded to 2, so 12 is out
    // of reach. A value of 0.5 then picks index 1, which is 3, and a value of 1 picks 7.
    const auto kept = size - 1;
    const auto reach = juce::jmin (kept, nearest ((float) kept * depthOf (row)));

    if (reach == 0)
        return 0;

    return list[(size_t) juce::jmin (nearest ((float) reach * unit (value)), reach)];
}

bool passesNoteDetailFilter (const MatrixRow& row, const MatrixSourceSnapshot& sources) noexcept
{
    if (! MatrixSource::isPatternNote (row.sourceId) || ! MatrixSource::isNoteDetail (row.sourceDetailId))
        return true;

    const auto port = row.sourceId - MatrixSource::firstPatternNote;

    if (! juce::isPositiveAndBelow (port, MatrixSourceSnapshot::numPorts))
        return false;

    const auto level = juce::jmin (1.0f, sources.values[(size_t) (MatrixSourceSnapshot::firstNoteLevel + port)]);

    // Refused before the detail is looked at, so even noteDetailAny does not pass at level 0.
    if (level <= 0.0f)
        return false;

    // The level is the note number divided by 127. A level of 60/127 gives note 60, which passes
    // for pitch class 0 (60 % 12) and for the exact note 60.
    const auto note = juce::jlimit (0, 127, nearest (level * 127.0f));
    const auto detail = row.sourceDetailId;

    return detail == MatrixSource::noteDetailAny
        || (detail >= MatrixSource::firstPitchClassDetail && note % 12 == detail - MatrixSource::firstPitchClassDetail)
        || (detail >= MatrixSource::firstNoteDetail && detail < MatrixSource::firstPitchClassDetail
            && note == detail - MatrixSource::firstNoteDetail);
}

VoidNoteModulation modulateVoidNote (int velocity, int octaveShift, bool velocityEnabled,
                                     const SteppedMatrixRows& steppedRows, const MatrixSourceSnapshot& sources)
{
    const auto* rows = steppedRows.rows;
    const auto rowCount = steppedRows.rowCount;
    const auto* values = steppedRows.values;
    const auto valueCount = steppedRows.valueCount;

    VoidNoteModulation result;
    result.velocity = juce::jlimit (0, 127, velocity);
    result.octaveShift = juce::jlimit (-2, 2, octaveShift);
    result.semitoneOffset = 0;

    for (int i = 0; i < rowCount; ++i)
    {
        const auto& row = rows[i];
        const auto destination = row.destinationId;

        if (! row.isEffective() || ! passesNoteDetailFilter (row, sources)
            || (destination != MatrixDestination::velocity && destination != MatrixDestination::octShift))
            continue;

        // `values` runs parallel to `rows`. A null array, one that is too short or a negative
        // entry falls back to reading the source.
        const auto given = values != nullptr && i < valueCount && values[i] >= 0.0f;
        const auto x = unit (given ? values[i] : readMatrixSourceValue (sources, row.sourceId, row.sourceDetailId));
        const auto hasChoices = row.eventChoiceCount > 0;
        SemitoneChoices choices;

        if (destination == MatrixDestination::octShift && hasChoices)
            collectSemitoneChoices (row, choices);

        // The sum is clamped after each row, not at the end: 20 plus 12 stops at 24, and a
        // following -7 gives 17.
        auto addChoice = [&] { result.semitoneOffset = juce::jlimit (-24, 24, result.semitoneOffset + pickSemitoneChoice (row, x, choices)); };

        if (MatrixSource::isCadence (row.sourceId))
        {
            // Velocity is replaced here whatever velocityEnabled says. The random source also
            // replaces the semitone offset and ignores the amount, each choice getting an equal
            // share of 0..1: with -5, 0, 7 a value of 0.5 gives index 1, so 0.
            if (destination == MatrixDestination::velocity)
                result.velocity = mapUnitToRowRange (row, 0, 127, x);
            else if (! hasChoices)
                result.octaveShift = mapUnitToRowRange (row, -2, 2, x);
            else if (row.sourceId == MatrixSource::random)
                result.semitoneOffset = choices.values[(size_t) juce::jlimit (0, choices.count - 1,
                                                                              (int) std::floor ((float) choices.count * juce::jmin (x, largestBelowOne)))];
            else
                addChoice();

            continue;
        }

        if (destination == MatrixDestination::velocity)
        {
            if (velocityEnabled)
            {
                result.velocity = applyRowDepth (result.velocity, row, 0, 127, x);
            }
            else
            {
                // The running velocity plays no part here. For the range 40..100 and x 0.5, amount
                // 50 counts up from the low end to 55, and amount -50 counts down from the high
                // end to 85.
                auto lo = juce::jlimit (0, 127, row.rangeMin);
                auto hi = juce::jlimit (0, 127, row.rangeMax);

                if (lo > hi)
                    std::swap (lo, hi);

                const auto offset = (float) (hi - lo) * x * depthOf (row);
                result.velocity = juce::jlimit (lo, hi, row.amount > 0 ? nearest ((float) lo + offset) : nearest ((float) hi - offset));
            }
        }
        else if (hasChoices && isPatternNoteRow (row))
        {
            // The global matrix puts the choice it holds into the row's range.
            result.octaveShift = 0;
            // Replaces the offset gathered from earlier rows, where addChoice would add to it.
            result.semitoneOffset = juce::jlimit (-24, 24, row.rangeMin);
        }
        else if (hasChoices)
        {
            addChoice();
        }
        else if (row.amount != 0)
        {
            // The amount's sign chooses which end of the range to pull towards. From octave 0 with
            // range -1..2, amount 50 and x 1, the goal is 2 and the result is 1. An x of 0 leaves
            // the octave as it was.
            const auto lo = juce::jlimit (-2, 2, row.rangeMin);
            const auto hi = juce::jlimit (-2, 2, row.rangeMax);
            const auto goal = row.amount > 0 ? juce::jmax (lo, hi) : juce::jmin (lo, hi);
            const auto octave = (float) result.octaveShift;
            result.octaveShift = juce::jlimit (-2, 2, nearest (((float) goal - octave) * depthOf (row) * x + octave));
        }
    }

    return result;
}
