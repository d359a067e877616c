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
    knobRows.onChanged = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        notifyChanged();
    };

    cutKnob.onValueChange = [this] (int value) {
        const StateLock::ScopedLockIfAny records (recordLock);
        cutChanged (value);
    };
    foldKnob.onValueChange = [this] (int position) {
        const StateLock::ScopedLockIfAny records (recordLock);
        foldChanged (position);
    };
    foldKnob.valueToText = [this] (int position) { return foldKnobText (shownFoldDivisors, position); };

    addLaneButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        setCcLaneCount (juce::jmin (9, juce::jmax (0, getCcLaneCount()) + 1));
    };
    removeLaneButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        setCcLaneCount (getCcLaneCount() - 1);
    };

    wireLaneKnobs();
    wirePermanentControls();
}

void StepEffects::wireLaneKnobs()
{
    // A lane's header knob shows its controller, or (style 1, after a click) its slew.
    for (int k = 0; k < maxCcLanes; ++k)
    {
        auto& knob = *laneKnobs[(size_t) k];
        knob.valueToText = [&knob] (int v) { return ccLaneNumberText (v, knob.colourStyle == 1); };

        const auto store = [this, k, &knob] {
            auto* bank = cueBankOf();

            if (bank == nullptr)
                return false;

            auto& lane = bank->bankCcLanes[(size_t) k];
            const auto v = (int) knob.getValue();

            if (knob.colourStyle == 1)
                lane.ccSlew = juce::jlimit (0, 100, v);
            else
                lane.ccNumber = v <= 0 ? MidiCcLane::matrixValue : juce::jmin (127, v - 1);

            return true;
        };

        const auto pushed = [this] {
            pushLaneSettingsToSteps();
            propagatePrimeBank (*model);
            repaint();
            repaintRows();
            notifyChanged();
        };

        knob.onValueChange = [this, store, pushed] (int) {
            const StateLock::ScopedLockIfAny records (recordLock);
            if (! loadingKnobs && store())
                pushed();
        };

        knob.onClick = [this, k, &knob, store, pushed] {
            const StateLock::ScopedLockIfAny records (recordLock);
            if (! store())
                return;

            const auto& lane = cueBankOf()->bankCcLanes[(size_t) k];
            knob.colourStyle = knob.colourStyle == 1 ? 0 : 1;

            if (knob.colourStyle == 1)
            {
                knob.setRange (0.0, 100.0, 1.0);
                knob.setSliderValue (juce::jlimit (0, 100, lane.ccSlew), juce::dontSendNotification);
            }
            else
            {
                knob.setRange (0.0, 128.0, 1.0);
                knob.setSliderValue (lane.ccNumber == MidiCcLane::matrixValue ? 0 : juce::jmax (0, lane.ccNumber) + 1,
                                     juce::dontSendNotification);
            }

            knob.repaint();
            pushed();
        };
    }
}

void StepEffects::wirePermanentControls()
{
    // The octave shift of a Void pattern, narrow or (toggled) wide.
    shiftKnob.valueToText = signedNumberText;
    shiftKnob.onValueChange = [this] (int value) {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (! voidPatternMode)
            return;

        if (shiftKnob.toggled)
        {
            if (onWideShiftChanged)
                onWideShiftChanged (juce::jlimit (-7, 7, value));
        }
        else if (onShiftChanged)
        {
            onShiftChanged (juce::jlimit (-2, 2, value));
        }
    };

    shiftKnob.onToggle = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (! voidPatternMode)
            return;

        if (onWideShiftToggled)
            onWideShiftToggled (shiftKnob.toggled);

        const auto s = getPermanentSequenceControlState ? getPermanentSequenceControlState() : PermanentSequenceControlState {};
        const auto range = shiftKnob.toggled ? 7 : 2;
        shiftKnob.setRange (-range, range, 1.0);
        shiftKnob.setSliderValue (juce::jlimit (-range, range, shiftKnob.toggled ? s.wideShift : s.shift), juce::dontSendNotification);
        shiftKnob.repaint();
    };

    velocityButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (onVelocityThroughChanged)
            onVelocityThroughChanged (velocityButton.getToggleState());

        refreshPermanentControls();
        repaint();
    };

    playModeBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (onSustainModeChanged)
            onSustainModeChanged (juce::jlimit (0, 4, playModeBox.getSelectedId() - 1));

        refreshPermanentControls();
        repaint();
    };

    syncBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (onPatternSyncChanged)
            onPatternSyncChanged (syncBox.getSelectedId() - 1);

        refreshPermanentControls();
    };
}

void StepEffects::wireShapingKnob (Knob kind, int step)
{
    auto& knob = *stepKnobs[(size_t) kind][(size_t) step];
    const auto row = (StepRow) kind;
    const auto traits = stepRowTraits (row);

    knob.percentEnabled = traits.percent;
    knob.onPercentChange = [this, row, step] (int percent) {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (loadingKnobs || model == nullptr)
            return;

        syncKnobRows();
        knobRows.percentEdited (row, step, percent);
        showKnobRows();
    };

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

    if (! knobRows.getStackNoteCount)
        knobRows.getStackNoteCount = [this] (int row) { return stackNoteCount (row); };

    for (int i = 0; i < maxStepRows; ++i)
        if (shownAlternate[(size_t) i] != knobRows.getShownAlternate (i))
            knobRows.setShownAlternate (i, shownAlternate[(size_t) i]);
}

void StepEffects::showKnobRows()
{
    const juce::ScopedValueSetter<bool> loading (loadingKnobs, true);

    for (int kind = 0; kind < stepRowKinds; ++kind)
    {
        for (int i = 0; i < stepCount; ++i)
        {
            const auto& c = knobRows.cell ((StepRow) kind, i);
            auto& knob = *stepKnobs[(size_t) kind][(size_t) i];
            auto changed = false;

            if (kind == (int) Knob::alternative)
                knob.setRange (1.0, juce::jmax (1, c.rangeMax), 1.0);

            if (kind == (int) Knob::stackGate)
            {
                knob.setRange (0.0, juce::jmax (0, c.rangeMax), 1.0);
                knob.setEnabled (c.enabled);
                knob.setAlpha (c.enabled ? 1.0f : 0.34f);
            }

            changed = setKnobQuietly (knob, c.value) || changed;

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
                knob.auxValue = c.aux;
                knob.auxEnabled = c.value == 5;
                changed = true;
            }

            if (changed)
                knob.repaint();
        }
    }

    for (int i = 0; i < maxStepRows; ++i)
        shownAlternate[(size_t) i] = knobRows.getShownAlternate (i);
}

//==============================================================================
void StepEffects::refreshAfterBankContents (int bank)
{
    stackNoteCounts[(size_t) juce::jlimit (0, 3, bank)].fill (-1);

    if (model == nullptr || bank != model->cueBank)
        return;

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

    if (bank == nullptr || cutKnob.isMouseButtonDown() || foldKnob.isMouseButtonDown())
        return;

    const auto steps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};
    const auto knobs = refreshCutFold (*bank, steps, (bool) getIntervalSteps);
    shownFoldDivisors = knobs.divisors;

    cutKnob.colourStyle = 1;
    foldKnob.colourStyle = 0;
    cutKnob.setRange (1.0, knobs.cutMaximum, 1.0);
    cutKnob.setSliderValue (knobs.cutValue, juce::dontSendNotification);
    foldKnob.setRange (0.0, knobs.foldMaximum, 1.0);
    foldKnob.setSliderValue (knobs.foldPosition, juce::dontSendNotification);
    cutKnob.repaint();
    foldKnob.repaint();
}

void StepEffects::cutChanged (int value)
{
    auto* bank = cueBankOf();

    if (bank == nullptr || BankStepMode::walksRows (bank->mode) || loadingKnobs)
        return;

    storeShownSteps();
    const auto steps = getIntervalSteps ? getIntervalSteps() : std::vector<int> {};
    applyCut (*bank, steps, value);
    rebuildStepColumns();

    // The Fold knob stands on the whole kept cycle: no fold.
    const auto n = effectiveStepCount (*bank, steps, (bool) getIntervalSteps);
    shownFoldDivisors = foldDivisors (n);
    foldKnob.setRange (0.0, (double) shownFoldDivisors.size() - 1.0, 1.0);
    foldKnob.setSliderValue ((double) shownFoldDivisors.size() - 1.0, juce::dontSendNotification);
    foldKnob.repaint();

    shownAlternate.fill (0);
    loadRowsFromBank();
    propagatePrimeBank (*model);
    updateVisibility();
    resized();
    repaintRows();
    repaint();
    notifyChanged();
}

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
    knobRows.setCcLaneCount (count);
    loadRowsFromBank();
    updateVisibility();
    resized();
    repaintRows();
    repaint();
}

void StepEffects::refreshPermanentControls()
{
    const auto s = getPermanentSequenceControlState ? getPermanentSequenceControlState() : PermanentSequenceControlState {};
    const auto enabled = s.controlsEnabled;

    playModeBox.setEnabled (enabled);
    stepResetButton.setEnabled (enabled);
    velocityButton.setEnabled (enabled);
    syncBox.setEnabled (enabled);

    if (shiftKnob.isInteractive() != enabled)
    {
        shiftKnob.setInteractive (enabled);
        shiftKnob.repaint();
    }

    if (! enabled)
        return;

    fillPlayModeItems (playModeBox, s.sustainMode, model != nullptr && shownMidiInput (*model).isAnotherPattern());

    shiftKnob.toggled = s.wideShiftEnabled;
    const auto range = s.wideShiftEnabled ? 7 : 2;
    shiftKnob.setRange (-range, range, 1.0);
    shiftKnob.setSliderValue (juce::jlimit (-range, range, s.wideShiftEnabled ? s.wideShift : s.shift), juce::dontSendNotification);

    velocityButton.setToggleState (s.velocityThrough, juce::dontSendNotification);
    velocityButton.setColour (juce::TextButton::buttonColourId, s.velocityThrough ? Palette::velocityThroughOn : Palette::velocityThroughOff);
    const auto text = Palette::controlText.withAlpha (s.velocityThrough ? 0.92f : 0.46f);
    velocityButton.setColour (juce::TextButton::textColourOffId, text);
    velocityButton.setColour (juce::TextButton::textColourOnId, text);
    velocityButton.setAlpha (s.velocityThrough ? 1.0f : 0.65f);

    // The box's item ids are the modes plus one.
    syncBox.setSelectedId (juce::jlimit (ClockSyncMode::free, ClockSyncMode::bar, s.clockSyncMode) + 1, juce::dontSendNotification);
}
