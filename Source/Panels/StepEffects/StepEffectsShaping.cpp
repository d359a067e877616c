/*
 * Carries knob gestures into the bank data and the results back to the knobs. A gesture takes
 * recordLock, syncKnobRows hands the panel's model, step count and shown alternates to knobRows,
 * knobRows edits the data, and showKnobRows copies the cells back. loadingKnobs is set during that
 * copy, so a callback fired by it is not taken for an edit. Cut and Fold act on the whole bank
 * instead: the shown steps are stored, the bank is changed, and columns and rows are then built
 * again from it.
 */
#include "Panels/StepEffects/StepEffects.h"

#include "Panels/StepEffects/StepCutFold.h"
#include "Panels/StepEffects/StepPanelMenu.h"
#include "Panels/StepEffects/StepPatternOptions.h"
#include "Panels/StepEffects/StepValueTexts.h"
#include "Widgets/Palette.h"

// The panel's side of shaping the steps: the step knobs show what the knob
// rows hold and hand every gesture to them; a bank's new contents, the Cut and
// Fold knobs, the controller lane buttons and the play-mode strip.

namespace
{
    // The result tells the caller whether a repaint is due. The comparison is on whole numbers,
    // and the value is set without notification so that showing it does not come back as a
    // gesture.
    bool setKnobQuietly (CircleKnob& knob, int value)
    {
        if ((int) knob.getValue() == value)
            return false;

        knob.setSliderValue (value, juce::dontSendNotification);
        return true;
    }
}

//==============================================================================
void StepEffects::wireShapingControls()
{
    // This runs inside gestures that already hold recordLock, through finishEdit in knobRows, so
    // the lock has to be one that its own thread can take again.
    knobRows.onChanged = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        notifyChanged();
    };

    cutFold.onCutTurned = [this] (int value) {
        const StateLock::ScopedLockIfAny records (recordLock);
        cutChanged (value);
    };
    cutFold.onFoldTurned = [this] (int position) {
        const StateLock::ScopedLockIfAny records (recordLock);
        foldChanged (position);
    };
}

void StepEffects::wireShapingKnob (Knob kind, int step)
{
    auto& knob = *stepKnobs[(size_t) kind][(size_t) step];
    // Knob and StepRow are cast into each other here and in showKnobRows, so the two enums must
    // keep the same order.
    const auto row = (StepRow) kind;
    const auto traits = stepRowTraits (row);

    knob.percentEnabled = traits.percent;
    knob.onPercentChange = [this, row, step] (int percent) {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (loadingKnobs || model == nullptr)
            return;

        // knobRows keeps its own model pointer, step count and duration lock, so these are brought
        // up to date before each edit rather than when they change.
        syncKnobRows();
        knobRows.percentEdited (row, step, percent);
        showKnobRows();
    };

    // The stack gate's state follows from its stack bank (refreshStackGate sets it), so a click
    // must not cycle it.
    if (traits.hasState && row != StepRow::stackGate)
    {
        knob.onClick = [this, row, step] {
            const StateLock::ScopedLockIfAny records (recordLock);
            if (model == nullptr)
                return;

            syncKnobRows();
            knobRows.cycleKnobState (row, step);
            showKnobRows();
        };
    }

    if (traits.curves)
    {
        knob.onRightClick = [this, row, step] {
            const StateLock::ScopedLockIfAny records (recordLock);
            syncKnobRows();
            // The choice comes back through a callback, which therefore tests the model and syncs
            // the rows again instead of relying on what held when the menu was built.
            showStepPanelMenu (knobRows.buildCurveMenu (row, step), getStepKnob ((Knob) row, step), *this, recordLock, [this, row, step] (int id) {
                if (model == nullptr)
                    return;

                syncKnobRows();
                knobRows.applyCurveMenuResult (row, step, id);
                showKnobRows();
            });
        };
    }

    wireStepKnobMenus (kind, step);
}

void StepEffects::wireStepKnobMenus (Knob kind, int step)
{
    auto& knob = *stepKnobs[(size_t) kind][(size_t) step];
    const auto row = (StepRow) kind;

    if (row == StepRow::alternative)
    {
        knob.rightClickEnabled = true;
        knob.onRightClick = [this, step] {
            const StateLock::ScopedLockIfAny records (recordLock);
            if (model == nullptr)
                return;

            syncKnobRows();
            showStepPanelMenu (knobRows.buildAlternatesMenu (step), getStepKnob (Knob::alternative, step), *this, recordLock, [this, step] (int id) {
                if (model == nullptr)
                    return;

                syncKnobRows();
                knobRows.applyAlternatesMenuResult (step, id);
                showKnobRows();
                updateVisibility();
            });
        };
    }

    if (row == StepRow::ratchetType)
    {
        // The ratchet type knob carries a second value, the delay in milliseconds. Dragging it
        // goes through delayDragged, which also ends a note sync.
        knob.onAuxChange = [this, step] (int milliseconds) {
            const StateLock::ScopedLockIfAny records (recordLock);
            if (loadingKnobs || model == nullptr)
                return;

            syncKnobRows();
            knobRows.delayDragged (step, milliseconds);
            showKnobRows();
        };

        knob.onAuxClick = [this, step] {
            const StateLock::ScopedLockIfAny records (recordLock);
            syncKnobRows();
            // The menu has no items unless the step's ratchet type is 5, the type that uses the
            // delay.
            showStepPanelMenu (knobRows.buildDelaySyncMenu (step), getStepKnob (Knob::ratchetType, step), *this, recordLock, [this, step] (int id) {
                if (model == nullptr)
                    return;

                syncKnobRows();
                knobRows.applyDelaySyncMenuResult (step, id);
                showKnobRows();
            });
        };
    }
}

void StepEffects::syncKnobRows()
{
    knobRows.setModel (model);
    knobRows.setStepCount (stepCount);
    knobRows.setDurationLocked (durationLocked);

    // Set once: the lambda asks stackNoteCounts at each call, so counts that were forgotten and
    // worked out anew are seen without setting it again.
    if (! knobRows.getStackNoteCount)
        knobRows.getStackNoteCount = [this] (int row) { return stackNoteCounts.noteCount (row); };

    // Alternates travel both ways: the panel's choice goes in here, and showKnobRows takes back
    // what knobRows made of it.
    for (int i = 0; i < maxStepRows; ++i)
        if (shownAlternate[(size_t) i] != knobRows.getShownAlternate (i))
            knobRows.setShownAlternate (i, shownAlternate[(size_t) i]);
}

void StepEffects::showKnobRows()
{
    // The setter restores the former flag on leaving the method, so a nested call does not end the
    // loading state of an outer one.
    const juce::ScopedValueSetter<bool> loading (loadingKnobs, true);

    for (int kind = 0; kind < stepRowKinds; ++kind)
    {
        for (int i = 0; i < stepCount; ++i)
        {
            const auto& c = knobRows.cell ((StepRow) kind, i);
            auto& knob = *stepKnobs[(size_t) kind][(size_t) i];
            auto changed = false;

            // The range goes before the value, so that the value set below is judged against the
            // new range: once alternate 3 is switched on, the knob must reach 3 before it can show
            // 3.
            if (kind == (int) Knob::alternative)
                knob.setRange (1.0, juce::jmax (1, c.rangeMax), 1.0);

            if (kind == (int) Knob::stackGate)
            {
                // The top is the note count of the chosen stack. With no stack chosen it is 0, and
                // the knob is disabled and faded.
                knob.setRange (0.0, juce::jmax (0, c.rangeMax), 1.0);
                knob.setEnabled (c.enabled);
                knob.setAlpha (c.enabled ? 1.0f : 0.34f);
            }

            changed = setKnobQuietly (knob, c.value) || changed;

            // The direction row has no state to show, so its knob keeps its colour style.
            if (kind != (int) Knob::direction && knob.colourStyle != knobColourStyle (c.state))
            {
                knob.colourStyle = knobColourStyle (c.state);
                changed = true;
            }

            if (knob.percentValue != c.percent)
            {
                knob.percentValue = c.percent;
                changed = true;
            }

            if (kind == (int) Knob::ratchetType)
            {
                // The delay is written without comparing it first, so this knob is repainted each
                // time.
                knob.auxValue = c.aux;
                knob.auxEnabled = c.value == 5;
                changed = true;
            }

            if (changed)
                knob.repaint();
        }
    }

    // knobRows may have snapped a column to another alternate. Without taking that back, the next
    // syncKnobRows would push the old one in again.
    for (int i = 0; i < maxStepRows; ++i)
        shownAlternate[(size_t) i] = knobRows.getShownAlternate (i);
}

//==============================================================================
void StepEffects::refreshAfterBankContents (int bank)
{
    // The counts are dropped even when the bank is not the one shown, since another bank's steps
    // can still refer to its rows later; the redraw below is for the cue bank alone.
    stackNoteCounts.forget (bank);

    if (model == nullptr || bank != model->cueBank)
        return;

    // Zero stands for "nothing shown yet", which lets each column fall back on the alternate index
    // stored in its step.
    shownAlternate.fill (0);
    rebuildStepColumns();
    loadRowsFromBank();
    refreshMidiRouting();
    updateVisibility();
    resized();
    repaintRows();
    repaint();
}

//==============================================================================
void StepEffects::refreshCutFoldKnobs()
{
    auto* bank = cueBankOf();

    // A knob being held is left alone, so a refresh does not pull it away from the user's hand.
    if (bank == nullptr || cutFold.isHeld())
        return;

    const auto steps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};
    // The flag tells "no interval source" apart from a source that returned an empty list; both
    // arrive as an empty vector.
    cutFold.show (refreshCutFold (*bank, steps, (bool) getIntervalSteps));
}

void StepEffects::cutChanged (int value)
{
    auto* bank = cueBankOf();

    if (bank == nullptr || BankStepMode::walksRows (bank->mode) || loadingKnobs)
        return;

    // The shown steps are stored before the cut, because applyCut works on the bank and
    // loadRowsFromBank later reads the rows from it again.
    storeShownSteps();
    const auto steps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};
    applyCut (*bank, steps, value);
    rebuildStepColumns();

    // The Fold knob stands on the whole kept cycle: no fold.
    cutFold.showWholeCycle (effectiveStepCount (*bank, steps, (bool) getIntervalSteps));

    // After the cut a column can stand for another step, so the alternate it showed no longer
    // applies.
    shownAlternate.fill (0);
    loadRowsFromBank();
    propagatePrimeBank (*model);
    updateVisibility();
    resized();
    repaintRows();
    repaint();
    notifyChanged();
}

// Keeps the order of cutChanged, but leaves the Fold knob where the user turned it instead of
// setting it to the whole cycle.
void StepEffects::foldChanged (int position)
{
    auto* bank = cueBankOf();

    if (bank == nullptr || BankStepMode::walksRows (bank->mode) || loadingKnobs)
        return;

    storeShownSteps();
    applyFold (*bank, getIntervalSteps ? getIntervalSteps() : std::vector<int> {}, position);
    rebuildStepColumns();
    shownAlternate.fill (0);
    loadRowsFromBank();
    propagatePrimeBank (*model);
    updateVisibility();
    resized();
    repaintRows();
    repaint();
    notifyChanged();
}

//==============================================================================
void StepEffects::setCcLaneCount (int count)
{
    if (model == nullptr)
        return;

    syncKnobRows();
    // knobRows ends this call with its onChanged, which notifies the owner, so there is no
    // notifyChanged here.
    knobRows.setCcLaneCount (count);
    loadRowsFromBank();
    updateVisibility();
    resized();
    repaintRows();
    repaint();
}

void StepEffects::refreshPermanentControls()
{
    playControls.refresh();
}
