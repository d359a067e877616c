#pragma once

#include "Model/StepFxRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

/*  The step columns of a bank cut short and folded into windows: "Cut" keeps the
    first k interval steps, "Fold" shows one window of a divisor's length. The
    stored cut follows changes of the interval count so that the number of kept
    steps stays what it was, as far as the new count allows. */

/** The divisors of n in ascending order (just 1 for n below 2). */
std::vector<int> foldDivisors (int n);

/** The interval steps that remain after the cut, re-basing the stored cut on
    the current interval count. `hasSteps` is false when no interval editor answers. */
int effectiveStepCount (StepFxBank& bank, const std::vector<int>& intervalSteps, bool hasSteps = true);

/** Ranges and values of the "Cut" and "Fold" knobs (the Fold knob's value is a
    position in `divisors`). Stores the snapped fold back when there is one. */
struct CutFoldKnobs
{
    int cutMaximum = 1, cutValue = 1;
    int foldMaximum = 0, foldPosition = 0;
    std::vector<int> divisors { 1 };
};

CutFoldKnobs refreshCutFold (StepFxBank& bank, const std::vector<int>& intervalSteps, bool hasSteps = true);

/** The names of the step columns: "1. C", "2. E" ... for the first window of
    the kept steps; "1" alone without interval steps; at most 64. */
std::vector<juce::String> stepColumnNames (StepFxBank& bank, const std::vector<int>& intervalSteps, bool hasSteps = true);

/** The Cut knob turned to `value` (1..the interval count): the kept count, and no fold. */
void applyCut (StepFxBank& bank, const std::vector<int>& intervalSteps, int value);

/** The Fold knob turned to a position among the divisors of the kept count. */
void applyFold (StepFxBank& bank, const std::vector<int>& intervalSteps, int position);

/** The header of a column: while a folded bank plays, the window that holds the playing step. */
juce::String columnLabel (StepFxBank& bank, const std::vector<int>& intervalSteps,
                          const std::vector<juce::String>& names, int column, int playingStep);

/** The window length the Fold knob shows at a position (clamped to the list). */
juce::String foldKnobText (const std::vector<int>& divisors, int position);
