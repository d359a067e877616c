/*
 * Remembers a note count for each bank and stack row and carries a change into the stack gates of
 * the cue bank's steps. update compares each fresh count with the remembered one: after forget or
 * forgetAll the first read only stores it, while a later, different read also rewrites gates.
 * Bank, row and count are clamped before use.
 */
#include "Panels/StepEffects/StepStackNoteCounts.h"

#include <juce_core/juce_core.h>

namespace
{
    /** Every step of a list (and its initialised snapshots) that plays stack
        row `row` sounds `count` of its notes. */
    void setStackGateForBank (std::vector<IntervalEntry>& list, int row, int count)
    {
        for (auto& entry : list)
        {
            if (entry.stackBankA == row || entry.stackBanks[0] == row)
                entry.stackNoteGateOverride = count;

            // Each snapshot is matched by its own stack row, so it can take the count even when
            // its entry plays another row.
            if (entry.altSnapsInited)
                for (auto& snapshot : entry.altSnapshots)
                    if (snapshot.stackBankA == row || snapshot.stackBanks[0] == row)
                        snapshot.stackNoteGateOverride = count;
        }
    }
}

void StepStackNoteCounts::forgetAll()
{
    for (auto& bank : counts)
        bank.fill (-1);
}

void StepStackNoteCounts::forget (int bank)
{
    counts[(size_t) juce::jlimit (0, 3, bank)].fill (-1);
}

int StepStackNoteCounts::cached (int bank, int row) const
{
    return counts[(size_t) juce::jlimit (0, 3, bank)][(size_t) juce::jlimit (0, rowCount - 1, row)];
}

int StepStackNoteCounts::noteCount (int stackRow) const
{
    if (stackRow < 0)
        return 0;

    if (! getCount)
        return 8;

    return juce::jlimit (0, 8, getCount (juce::jmin (stackRow, rowCount - 1)));
}

bool StepStackNoteCounts::update (StepFxPattern& pattern)
{
    if (! getCount)
        return false;

    const auto cue = juce::jlimit (0, 3, pattern.cueBank);
    auto& bank = pattern.banks[(size_t) cue];
    auto changed = false;

    for (int row = 0; row < rowCount; ++row)
    {
        const auto n = juce::jlimit (0, 8, getCount (row));
        auto& remembered = counts[(size_t) cue][(size_t) row];

        // -1 marks a row not read yet, so the gates that steps already hold survive the first
        // read. With 4 remembered, a read of 3 gets past both checks and writes 3.
        if (remembered == -1)
        {
            remembered = n;
            continue;
        }

        if (remembered == n)
            continue;

        remembered = n;

        for (auto* list : { &bank.IntervalEntries, &bank.PatternEntries, &bank.PatternAlt2Entries,
                            &bank.PatternAlt3Entries, &bank.PatternAlt4Entries, &bank.UserEntries })
            setStackGateForBank (*list, row, n);

        // Set even when no step plays the row.
        changed = true;
    }

    return changed;
}
