#include "Model/StepRecords.h"

namespace
{
    /** Writes a row's values into a step made in the list's own room: a step is a large
        plain value, so none is built elsewhere and copied in. */
    void fillFromRow (IntervalEntry& entry, const IntervalInputRow& row)
    {
        entry.semitones = row.semitones;
        entry.active = row.active;
        entry.skipRest = 0;
        entry.portamento = row.portamento;
        entry.velocity = row.velocity;
        // Ten tenths is the pattern's own gate; anything else is an explicit fraction
        // of the step, worked out in single precision and not clamped.
        entry.noteLengthOverride = row.gateTenths == 10 ? -1.0f
                                                        : static_cast<float> (row.gateTenths) * 0.1f;
        entry.noteDurationOverride = static_cast<float> (row.durationValue);
        entry.stackBankA = row.stackBankA;
        entry.ratchetCount = row.ratchetCount;
        entry.ratchetTiming = row.ratchetTiming;
    }
}   // namespace

std::vector<IntervalEntry> intervalEntriesFromInput (const IntervalInputState& input)
{
    std::vector<IntervalEntry> entries;
    entries.reserve (1 + input.rows.size());
    fillFromRow (entries.emplace_back(), input.fundamental);

    for (const auto& row : input.rows)
        if (row.active)
            fillFromRow (entries.emplace_back(), row);

    return entries;
}

std::vector<int> activeRowIntervals (const IntervalInputState& input)
{
    std::vector<int> intervals;
    intervals.reserve (input.rows.size());

    for (const auto& row : input.rows)
        if (row.active)
            intervals.push_back (row.semitones);

    return intervals;
}

//==============================================================================
std::vector<int> collectEntryIntervals (const std::vector<IntervalEntry>& entries)
{
    std::vector<int> intervals;

    if (entries.size() < 2)
        return intervals;

    intervals.reserve (entries.size() - 1);

    for (size_t i = 1; i < entries.size(); ++i)
        intervals.push_back (entries[i].semitones);

    return intervals;
}
