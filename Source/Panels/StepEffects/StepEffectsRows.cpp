#include "StepEffects.h"

#include "StepValueTexts.h"

// The step rows against the model: how many there are and what they are
// called (from the interval editor's steps), the stacks' note counts, the
// alternates the engine plays, and reading and writing the shown values.

namespace
{
    void setQuietly (CircleKnob& knob, int value)
    {
        if ((int) knob.getValue() != value)
        {
            knob.setSliderValue (value, juce::dontSendNotification);
            knob.repaint();
        }
    }

    /** Every step of a list (and its initialised snapshots) that plays stack
        row `row` sounds `count` of its notes. */
    void setStackGateForBank (std::vector<IntervalEntry>& list, int row, int count)
    {
        for (auto& entry : list)
        {
            if (entry.stackBankA == row || entry.stackBanks[0] == row)
                entry.stackNoteGateOverride = count;

            if (entry.altSnapsInited)
                for (auto& snapshot : entry.altSnapshots)
                    if (snapshot.stackBankA == row || snapshot.stackBanks[0] == row)
                        snapshot.stackNoteGateOverride = count;
        }
    }
}

std::vector<juce::String> StepEffects::buildStepLabels (const std::vector<int>& intervalSteps) const
{
    std::vector<juce::String> labels;

    if (intervalSteps.empty())
    {
        labels.push_back ("1");
        return labels;
    }

    const auto n = juce::jmin ((int) intervalSteps.size(), maxStepRows);
    labels.reserve ((size_t) n);

    for (int i = 0; i < n; ++i)
        labels.push_back (juce::String (i + 1) + ". " + noteNameText (intervalSteps[(size_t) i]));

    return labels;
}

void StepEffects::rebuildStepColumns()
{
    auto* bank = cueBankOf();

    if (bank == nullptr)
        return;

    bank->mode = 1;
    lastIntervalSteps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};
    stepNames = buildStepLabels (lastIntervalSteps);
    stepCount = juce::jlimit (1, maxStepRows, (int) stepNames.size());
    growStepList (bank->PatternEntries, stepCount);
}

void StepEffects::refreshStepNames()
{
    auto* bank = cueBankOf();

    if (bank == nullptr || bank->mode > 1)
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
    if (model == nullptr)
        return;

    refreshStackNoteCounts();

    auto* bank = cueBankOf();

    if (bank->mode > 1)
        return;

    auto steps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};

    if (! stepNames.empty() && steps == lastIntervalSteps)
        return;

    refreshStepNames();
}

bool StepEffects::refreshStackNoteCounts()
{
    if (! getStackNoteCount || model == nullptr)
        return false;

    const auto cue = juce::jlimit (0, 3, model->cueBank);
    auto& bank = model->banks[(size_t) cue];
    auto changed = false;

    for (int row = 0; row < 12; ++row)
    {
        const auto n = juce::jlimit (0, 8, getStackNoteCount (row));
        auto& cached = stackNoteCounts[(size_t) cue][(size_t) row];

        if (cached == -1)
        {
            cached = n;
            continue;
        }

        if (cached == n)
            continue;

        cached = n;

        for (auto* list : { &bank.IntervalEntries, &bank.PatternEntries, &bank.PatternAlt2Entries,
                            &bank.PatternAlt3Entries, &bank.PatternAlt4Entries, &bank.UserEntries })
            setStackGateForBank (*list, row, n);

        changed = true;
    }

    if (! changed)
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

        if (entry.alternatePlaybackMode > 0)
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

    if (entry.alternatePlaybackMode <= 0)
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
int StepEffects::stackNoteCount (int stackRow) const
{
    if (stackRow < 0)
        return 0;

    if (! getStackNoteCount)
        return 8;

    return juce::jlimit (0, 8, getStackNoteCount (juce::jmin (stackRow, 11)));
}

void StepEffects::refreshStackGateKnobs()
{
    const auto* list = model != nullptr ? &cueBankOf()->PatternEntries : nullptr;

    for (int i = 0; i < maxStepRows; ++i)
    {
        auto& knob = *stepKnobs[(size_t) Knob::stackGate][(size_t) i];
        const auto row = juce::jmin (11, (int) stepKnobs[(size_t) Knob::stackBank][(size_t) i]->getValue() - 1);

        if (row < 0)
        {
            knob.colourStyle = 2;
            knob.setRange (0.0, 0.0, 1.0);
            knob.setEnabled (false);
            knob.setAlpha (0.34f);
            continue;
        }

        const auto n = stackNoteCount (row);
        const auto stored = list != nullptr && i < (int) list->size() ? (*list)[(size_t) i].stackNoteGateOverride : -1;
        knob.colourStyle = 0;
        knob.setEnabled (true);
        knob.setAlpha (1.0f);
        knob.setRange (0.0, n, 1.0);
        setQuietly (knob, juce::jlimit (0, n, stored >= 0 ? stored : n));
    }
}

void StepEffects::loadRowsFromBank()
{
    auto* bank = cueBankOf();

    if (bank == nullptr)
        return;

    const juce::ScopedValueSetter<bool> loading (loadingKnobs, true);
    growStepList (bank->PatternEntries, stepCount);
    const IntervalEntry defaults;

    for (int i = 0; i < stepCount; ++i)
    {
        const auto& base = bank->PatternEntries[(size_t) i];
        const auto mask = normalisedAlternateMask (base.alternateActiveMask);
        const auto a = shownAlternate[(size_t) i] > 0 ? snapAlternate (shownAlternate[(size_t) i], mask)
                                                      : snapAlternate (base.alternateIndex, mask);
        shownAlternate[(size_t) i] = a;

        const auto& list = alternateList (*bank, a);
        const auto& g = i < (int) list.size() ? list[(size_t) i] : defaults;
        const auto knob = [this, i] (Knob kind) -> CircleKnob& { return *stepKnobs[(size_t) kind][(size_t) i]; };

        setQuietly (knob (Knob::direction), g.stepDirection);
        setQuietly (knob (Knob::velocity), g.velocity);
        setQuietly (knob (Knob::rest), juce::jlimit (0, 2, g.stepRest));
        setQuietly (knob (Knob::gate), g.noteLengthOverride < 0.0f ? 100
                                                                    : juce::jlimit (10, 99, juce::roundToInt (g.noteLengthOverride * 100.0f)));

        auto duration = 0;

        if (g.noteDurationOverride > 0.0f)
        {
            auto nearest = 1.0e9;

            for (int d = 1; d <= 13; ++d)
            {
                const auto distance = std::abs (noteLengthForIndex (d) - (double) g.noteDurationOverride);

                if (distance < nearest)
                {
                    nearest = distance;
                    duration = d;
                }
            }
        }

        setQuietly (knob (Knob::duration), duration);
        setQuietly (knob (Knob::stackBank), juce::jmax (0, g.stackBankA + 1));
        setQuietly (knob (Knob::ratchetCount), juce::jlimit (1, 8, g.ratchetCount));
        setQuietly (knob (Knob::ratchetType), g.ratchetTiming > 0 ? juce::jlimit (1, 5, g.ratchetTiming) : 1);
        knob (Knob::ratchetType).auxValue = juce::jlimit (0, 5000, g.ratchetDelayMs);
        knob (Knob::ratchetType).auxEnabled = (int) knob (Knob::ratchetType).getValue() == 5;

        auto& alternative = knob (Knob::alternative);
        alternative.setRange (1.0, highestAlternate (mask), 1.0);
        setQuietly (alternative, a);

        for (int lane = 0; lane < maxCcLanes; ++lane)
            setQuietly (knob ((Knob) ((int) Knob::lane1 + lane)), juce::jlimit (0, 127, g.ccLanes[(size_t) lane].ccValue));

        for (int kind = 0; kind < knobKinds; ++kind)
            stepKnobs[(size_t) kind][(size_t) i]->colourStyle = (int) knobStates[(size_t) kind][(size_t) i].state;
    }

    for (int lane = 0; lane < maxCcLanes; ++lane)
    {
        const auto number = bank->bankCcLanes[(size_t) lane].ccNumber;
        setQuietly (*laneKnobs[(size_t) lane], number == MidiCcLane::matrixValue ? 0 : juce::jlimit (0, 127, number) + 1);
    }

    refreshStackGateKnobs();
}

void StepEffects::storeShownSteps()
{
    auto* bank = cueBankOf();

    if (bank == nullptr || loadingKnobs)
        return;

    growStepList (bank->PatternEntries, stepCount);
    const auto lanes = getCcLaneCount();

    for (int i = 0; i < stepCount; ++i)
    {
        const auto& base = bank->PatternEntries[(size_t) i];
        const auto a = shownAlternate[(size_t) i] > 0 ? shownAlternate[(size_t) i]
                                                      : snapAlternate (base.alternateIndex, base.alternateActiveMask);
        auto& list = alternateList (*bank, a);
        growStepList (list, stepCount);
        auto& g = list[(size_t) i];
        const auto value = [this, i] (Knob kind) { return (int) stepKnobs[(size_t) kind][(size_t) i]->getValue(); };

        if (currentTab == StepFxTab::steps)
        {
            g.stepDirection = juce::jlimit (-12, 12, value (Knob::direction));
            g.velocity = value (Knob::velocity);
            g.stepRest = juce::jlimit (0, 2, value (Knob::rest));
            g.noteLengthOverride = value (Knob::gate) < 100 ? (float) value (Knob::gate) / 100.0f : -1.0f;
            g.noteDurationOverride = durationLocked ? 0.0f : (float) noteLengthForIndex (value (Knob::duration));
        }
        else if (currentTab == StepFxTab::stacks)
        {
            const auto s = value (Knob::stackBank) - 1;
            g.stackBankA = s;
            g.stackBanks[0] = s;
            const auto gate = value (Knob::stackGate);
            g.stackNoteGateOverride = s < 0 || gate < 0 ? -1 : juce::jmin (stackNoteCount (s), gate);
        }
        else if (currentTab == StepFxTab::midi)
        {
            for (int lane = 0; lane < lanes; ++lane)
                g.ccLanes[(size_t) lane].ccValue = juce::jlimit (0, 127, value ((Knob) ((int) Knob::lane1 + lane)));
        }

        if (currentTab == StepFxTab::steps || currentTab == StepFxTab::stacks)
        {
            g.ratchetCount = value (Knob::ratchetCount);
            g.ratchetTiming = value (Knob::ratchetType);
            g.ratchetDelayMs = juce::jlimit (0, 5000, stepKnobs[(size_t) Knob::ratchetType][(size_t) i]->auxValue);
        }
    }
}

void StepEffects::pushLaneSettingsToSteps()
{
    auto* bank = cueBankOf();

    if (bank == nullptr)
        return;

    const auto lanes = getCcLaneCount();
    const auto channel = bank->separateMidiOutput ? bank->midiOutChannel : model->midiOutChannel;
    // 17 (into the global matrix) and 18 (none) are kept, as the stored state keeps them.
    const auto output = channel >= 1 && channel <= MidiChannelCode::noOutput ? channel : 1;

    for (auto& entry : alternateList (*bank, bank->viewedAlternate))
    {
        entry.midiCcLaneCount = lanes;
        entry.midiOutChannel = output;

        for (int k = 0; k < lanes; ++k)
        {
            auto& slot = entry.ccLanes[(size_t) k];
            slot.ccNumber = bank->bankCcLanes[(size_t) k].ccNumber;
            slot.ccSlew = juce::jlimit (0, 100, bank->bankCcLanes[(size_t) k].ccSlew);
            slot.ccShape = 0;
            slot.ccProb = 1.0f;
        }

        // The four fixed slots repeat the first four lanes.
        for (int k = 0; k < juce::jmin (lanes, 4); ++k)
            entry.ccLanes[(size_t) (12 + k)] = entry.ccLanes[(size_t) k];
    }
}
