#include "Panels/StepEffects/StepEffects.h"

#include "Panels/StepEffects/StepCutFold.h"
#include "Panels/StepEffects/StepValueTexts.h"

// The step rows against the model: how many there are and what they are
// called (from the interval editor's steps), the stacks' note counts, the
// alternates the engine plays, and reading and writing the shown values.

std::vector<juce::String> StepEffects::buildStepLabels (const std::vector<int>& intervalSteps) const
{
    // The names of the first window of the kept steps (see StepCutFold).
    if (auto* bank = cueBankOf())
        return stepColumnNames (*bank, intervalSteps, (bool) getIntervalSteps);

    return { "1" };
}

void StepEffects::rebuildStepColumns()
{
    auto* bank = cueBankOf();

    if (bank == nullptr)
        return;

    bank->mode = BankStepMode::rowPerStep;
    lastIntervalSteps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};
    refreshCutFoldKnobs();
    stepNames = buildStepLabels (lastIntervalSteps);
    stepCount = juce::jlimit (1, maxStepRows, (int) stepNames.size());
    growStepList (bank->PatternEntries, stepCount);
}

void StepEffects::refreshStepNames()
{
    auto* bank = cueBankOf();

    if (bank == nullptr || BankStepMode::walksRows (bank->mode))
        return;

    auto steps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};

    // The labels are made from the steps alone: the same steps give the same
    // labels, so an unchanged sequence costs no more than this comparison.
    const auto sameLabels = ! stepNames.empty() && steps == lastIntervalSteps;
    const auto newCount = sameLabels ? (int) stepNames.size()
                                     : juce::jlimit (1, maxStepRows, steps.empty() ? 1 : (int) steps.size());

    if (sameLabels && newCount == stepCount && (int) bank->PatternEntries.size() >= newCount)
        return;

    storeShownSteps();
    refreshCutFoldKnobs();
    growStepList (bank->PatternEntries, newCount);

    if (! sameLabels)
    {
        stepNames = buildStepLabels (steps);
        lastIntervalSteps = std::move (steps);
    }

    stepCount = juce::jlimit (1, maxStepRows, (int) stepNames.size());
    loadRowsFromBank();
    updateVisibility();
    resized();
    repaintRows();
    repaint();
}

void StepEffects::timerCallback()
{
    // The refresh reads and writes the records the model points into, which other threads
    // read and restore under their lock.
    const StateLock::ScopedLockIfAny records (recordLock);

    if (model == nullptr)
        return;

    refreshStackNoteCounts();

    auto* bank = cueBankOf();

    if (BankStepMode::walksRows (bank->mode))
        return;

    auto steps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};

    if (! stepNames.empty() && steps == lastIntervalSteps)
        return;

    refreshStepNames();
}

bool StepEffects::refreshStackNoteCounts()
{
    if (model == nullptr || ! stackNoteCounts.update (*model))
        return false;

    refreshStackGateKnobs();
    repaintRows();
    repaint();
    notifyChanged();
    return true;
}

void StepEffects::reloadKnobsShowingAlternates()
{
    loadingKnobs = true;
    loadRowsFromBank();
    updateVisibility();
    loadingKnobs = false;
    repaintRows();
    repaint();
}

void StepEffects::applyPlayedAlternates (const std::vector<IntervalEntry>& steps)
{
    auto* bank = cueBankOf();

    if (bank == nullptr || steps.empty())
        return;

    growStepList (bank->PatternEntries, stepCount);
    const auto n = juce::jmin (stepCount, (int) steps.size());
    auto changed = false;

    // What the engine played is shown, never stored: a played alternate may be
    // the matrix's choice of the moment, and the next build starts again from
    // the stored step.
    for (int i = 0; i < n; ++i)
    {
        const auto& entry = bank->PatternEntries[(size_t) i];

        if (entry.alternatePlaybackMode > AlternateMode::fixed)
            continue;

        const auto mask = normalisedAlternateMask (entry.alternateActiveMask);

        if (mask == 1)
            continue;

        const auto played = juce::jlimit (1, 4, steps[(size_t) i].alternateIndex);
        const auto shown = shownAlternate[(size_t) i] > 0 ? snapAlternate (shownAlternate[(size_t) i], mask)
                                                          : snapAlternate (entry.alternateIndex, mask);

        if ((mask & (1 << (played - 1))) == 0 || played == shown)
            continue;

        shownAlternate[(size_t) i] = played;
        changed = true;
    }

    if (changed)
        reloadKnobsShowingAlternates();
}

void StepEffects::showStepAlternate (int step, int alternate)
{
    auto* bank = cueBankOf();

    if (bank == nullptr || step < 0 || step >= stepCount)
        return;

    growStepList (bank->PatternEntries, stepCount);
    const auto& entry = bank->PatternEntries[(size_t) step];

    if (entry.alternatePlaybackMode <= AlternateMode::fixed)
        return;

    const auto mask = normalisedAlternateMask (entry.alternateActiveMask);
    const auto a = juce::jlimit (1, 4, alternate);
    auto& knob = *stepKnobs[(size_t) Knob::alternative][(size_t) step];

    if ((mask & (1 << (a - 1))) == 0 || knob.isMouseButtonDown()
        || (a == shownAlternate[(size_t) step] && (int) knob.getValue() == a))
        return;

    shownAlternate[(size_t) step] = a;
    auto& list = alternateList (*bank, a);
    growStepList (list, stepCount);
    auto& target = list[(size_t) step];
    target.alternateIndex = a;
    target.alternateIndexMode = entry.alternateIndexMode;
    target.alternatePlaybackMode = entry.alternatePlaybackMode;
    target.alternateActiveMask = mask;

    reloadKnobsShowingAlternates();
}

//==============================================================================
void StepEffects::refreshStackGateKnobs()
{
    if (model == nullptr)
        return;

    syncKnobRows();
    knobRows.refreshKnobFill();
    showKnobRows();
}

void StepEffects::loadRowsFromBank()
{
    auto* bank = cueBankOf();

    if (bank == nullptr)
        return;

    const juce::ScopedValueSetter<bool> loading (loadingKnobs, true);
    syncKnobRows();
    knobRows.loadRowsFromBank();
    showKnobRows();

    laneControls.loadLanes (*bank);
}

void StepEffects::storeShownSteps()
{
    if (cueBankOf() == nullptr || loadingKnobs)
        return;

    syncKnobRows();
    knobRows.commitColumns();
}

void StepEffects::pushLaneSettingsToSteps()
{
    if (cueBankOf() == nullptr)
        return;

    syncKnobRows();
    knobRows.pushLaneSettingsToSteps();
}
