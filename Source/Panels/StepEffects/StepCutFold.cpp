/*
 * Works out how many of a pattern's steps a bank plays and how they are shown in columns. The cut
 * removes steps from the end, and the fold splits what is left into equal windows whose length
 * divides the kept count. Since the number of steps can change after a cut was made,
 * effectiveStepCount first brings the stored cut up to date, and the knobs, column names and
 * labels build on its result. This means that functions that only seem to read can write to the
 * bank.
 */
#include "Panels/StepEffects/StepCutFold.h"

#include "Panels/StepEffects/StepFxRules.h"

namespace
{
    juce::String pitchName (int pc)
    {
        static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        // Note numbers are reduced to one octave, so 61 gives "C#". A negative number gives "?"
        // and never reaches the array.
        return pc < 0 ? juce::String ("?") : juce::String (names[pc % 12]);
    }

    constexpr int maxColumns = 64;
}

// Lists the divisors in rising order: 12 gives 1, 2, 3, 4, 6, 12. Anything below 1 counts as 1, so
// the list is never empty and its last entry is the whole length.
std::vector<int> foldDivisors (int n)
{
    std::vector<int> result;

    for (int d = 1; d <= juce::jmax (1, n); ++d)
        if (juce::jmax (1, n) % d == 0)
            result.push_back (d);

    return result;
}

// Returns the number of steps left after the cut, at least 1, and stores the corrected cut with
// the step count it applies to.
int effectiveStepCount (StepFxBank& bank, const std::vector<int>& steps, bool hasSteps)
{
    // Leaves the bank untouched, so a stored cut survives while there are no steps.
    if (! hasSteps || steps.empty())
        return 1;

    const auto count = (int) steps.size();
    const auto cut = bank.patternCutStepCount;
    const auto src = bank.patternCutSourceStepCount;

    if (cut <= 0 || count <= 1)
    {
        bank.patternCutStepCount = 0;
        bank.patternCutSourceStepCount = count;
        return juce::jmax (count, 1);
    }

    const auto maxCut = count - 1;

    // The cut was made for this very count, so it only needs limiting to leave one step.
    if (src == count)
    {
        bank.patternCutStepCount = juce::jmin (cut, maxCut);
        return juce::jmax (1, count - bank.patternCutStepCount);
    }

    int newCut;

    // No step count was stored with the cut, so it is taken as it stands if it fits and dropped
    // otherwise: with 8 steps a cut of 3 stays and a cut of 9 becomes 0.
    if (src < 1)
    {
        newCut = cut < maxCut ? cut : 0;
    }
    else
    {
        // When the count changes, the number of kept steps is preserved, not the number cut. A cut
        // of 3 from 8 keeps 5, so with 10 steps the cut becomes 5, and with 4 steps it becomes 0.
        const auto kept = juce::jmax (1, src) - juce::jmin (juce::jmax (0, src - 1), cut);
        newCut = kept > 0 ? count - juce::jmin (count, kept) : maxCut;
    }

    bank.patternCutStepCount = newCut;
    bank.patternCutSourceStepCount = count;
    return juce::jmax (1, count - newCut);
}

CutFoldKnobs refreshCutFold (StepFxBank& bank, const std::vector<int>& steps, bool hasSteps)
{
    CutFoldKnobs knobs;

    if (! hasSteps || steps.empty())
        return knobs;

    const auto count = (int) steps.size();
    // Must come before the cut is read below, because this call may rewrite it.
    const auto n = effectiveStepCount (bank, steps);
    knobs.cutMaximum = juce::jmax (count, 1);
    // The knob shows the steps kept, not those removed: 8 steps with a cut of 3 read 5.
    knobs.cutValue = juce::jmax (1, count - bank.patternCutStepCount);

    const auto f = snapToFoldDivisor (bank.patternFoldStepCount, n);

    // A fold of 0 or less stays as stored, and only a fold that was set is replaced by its snapped
    // value.
    if (bank.patternFoldStepCount > 0)
        bank.patternFoldStepCount = f;

    knobs.divisors = foldDivisors (n);
    knobs.foldMaximum = (int) knobs.divisors.size() - 1;
    const auto at = std::find (knobs.divisors.begin(), knobs.divisors.end(), f);
    // The knob holds an index into the divisors, not a length: for 12 steps a fold of 4 is
    // position 3.
    knobs.foldPosition = at != knobs.divisors.end() ? (int) (at - knobs.divisors.begin()) : knobs.foldMaximum;
    return knobs;
}

std::vector<juce::String> stepColumnNames (StepFxBank& bank, const std::vector<int>& steps, bool hasSteps)
{
    std::vector<juce::String> names;

    if (hasSteps && ! steps.empty())
    {
        const auto kept = juce::jmin ((int) steps.size(), effectiveStepCount (bank, steps));
        const auto window = juce::jlimit (1, maxColumns, snapToFoldDivisor (bank.patternFoldStepCount, kept));

        for (int i = 1; i <= juce::jmin (kept, window); ++i)
            names.push_back (juce::String (i) + ". " + pitchName (steps[(size_t) (i - 1)]));
    }

    // The list always has at least one column, even without steps.
    if (names.empty())
        names.push_back ("1");

    if ((int) names.size() > maxColumns)
        names.resize ((size_t) maxColumns);

    return names;
}

void applyCut (StepFxBank& bank, const std::vector<int>& steps, int value)
{
    if (BankStepMode::walksRows (bank.mode))
        return;

    const auto b = steps.size() < 2 ? 1 : (int) steps.size();
    // The value is the number of steps to keep. With 8 steps, 5 stores a cut of 3 made from 8 and
    // a fold of 5, so one window spans the kept steps.
    const auto c = value <= 0 ? 1 : juce::jlimit (1, b, value);
    bank.patternCutStepCount = b - c;
    bank.patternCutSourceStepCount = b;
    bank.patternFoldStepCount = c;
}

void applyFold (StepFxBank& bank, const std::vector<int>& steps, int position)
{
    if (BankStepMode::walksRows (bank.mode))
        return;

    // The divisors come from the kept count, as in refreshCutFold, so a knob position means the
    // same length in both.
    const auto divisors = foldDivisors (effectiveStepCount (bank, steps));
    bank.patternFoldStepCount = divisors[(size_t) juce::jlimit (0, (int) divisors.size() - 1, position)];
}

juce::String columnLabel (StepFxBank& bank, const std::vector<int>& steps,
                          const std::vector<juce::String>& names, int column, int playingStep)
{
    if (column < 0)
        return {};

    if (! BankStepMode::walksRows (bank.mode) && ! steps.empty())
    {
        const auto c = juce::jmax (1, juce::jmin ((int) steps.size(), effectiveStepCount (bank, steps)));
        const auto w = snapToFoldDivisor (bank.patternFoldStepCount, effectiveStepCount (bank, steps));
        const auto e = juce::jmin (c, w);

        if (column < juce::jmin (e, maxColumns))
        {
            const auto h = playingStep < 0 ? 0 : ((playingStep % c) + c) % c;
            // Finds the window that holds the playing step and labels the column within it. With
            // 12 kept steps, a window of 4 and playing step 6, the window starts at 4, so column 1
            // is index 5 and reads "6." with its pitch.
            const auto index = column + h - (h % e);

            if (index >= 0 && index < c)
                return juce::String (index + 1) + ". " + pitchName (steps[(size_t) index]);
        }
    }

    // Columns outside the window take their given name, or their plain number when there is none,
    // so column 5 reads "6".
    return column < (int) names.size() ? names[(size_t) column] : juce::String (column + 1);
}

juce::String foldKnobText (const std::vector<int>& divisors, int position)
{
    if (divisors.empty())
        return "1";

    return juce::String (divisors[(size_t) juce::jlimit (0, (int) divisors.size() - 1, position)]);
}
