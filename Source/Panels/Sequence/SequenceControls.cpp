/*
 * Shows one pattern's sequence settings as knobs, buttons and combos and writes the user's edits
 * back into them. The settings and runtime records are held by pointer and may be swapped or null,
 * so they are checked before use. The control callbacks set up here take recordLock, change a
 * setting and then announce it; loading runs the other way, without notification. The sign of a
 * bank field decides whether the root or a key holds a bank or an ordinary value. After
 * setSequenceSettings has changed the pointers, refreshTransposeModeAndSustain brings the controls
 * up to date, and resized then shows what the current page places.
 */
#include "Panels/Sequence/SequenceControls.h"

namespace
{
    const juce::Colour face { Palette::controlFace };
    const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const char* const sustainNames[] = { "Loop On", "Loop Off", "Trig Refresh", "Trig Free", "Trig Cycle" };

    // Values outside 0 to 3 are clamped: 2 gives "c" and 7 gives "d".
    juce::String bankLetter (int value) { return juce::String::charToString ((juce::juce_wchar) ('a' + juce::jlimit (0, 3, value))); }
    juce::String signedText (int value) { return value > 0 ? "+" + juce::String (value) : juce::String (value); }

    /** The stored sustain value of a display index (a PlayMode). */
    int storedSustainOf (int displayIndex) { return SustainState::codeOf (juce::jlimit (0, 4, displayIndex)); }
}

//==============================================================================
SequenceControls::SequenceControls (SequenceSettings* settingsToUse, PatternRuntimeState* runtimeToUse)
    : settings (settingsToUse), runtime (runtimeToUse)
{
    // Checked in debug builds only. setSequenceSettings may later pass null, which the methods
    // below handle by returning early.
    jassert (settings != nullptr && runtime != nullptr);

    // Ranges, item lists and handlers must exist before the final refresh puts values into the
    // controls.
    buildTransposeRow();
    buildDirectionGroup();
    buildStackGroup();
    buildClockGroup();

    // Everything is shown from the settings without notification: a change
    // message delivered later would write into whatever block is focused then.
    refreshTransposeModeAndSustain();
}

SequenceControls::~SequenceControls()
{
    // The children hold plain pointers to the look and feel, so these are cleared before anything
    // is destroyed.
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

void SequenceControls::styleButton (juce::TextButton& b, const juce::String& text, const juce::String& tooltip, juce::Colour faceColour)
{
    b.setButtonText (text);
    b.setTooltip (tooltip);
    b.setLookAndFeel (&lookAndFeel);
    b.setColour (juce::TextButton::buttonColourId, faceColour);
    b.setColour (juce::TextButton::buttonOnColourId, faceColour.brighter (0.16f).interpolatedWith (Palette::controlOnTint, 0.28f));
    b.setColour (juce::TextButton::textColourOffId, Palette::controlText);
    b.setColour (juce::TextButton::textColourOnId, Palette::controlTextOn);
    // Added hidden; the layout of a page makes it visible.
    addChildComponent (b);
}

void SequenceControls::styleCombo (juce::ComboBox& c, const juce::String& tooltip)
{
    c.setTooltip (tooltip);
    c.setLookAndFeel (&lookAndFeel);
    c.setColour (juce::ComboBox::backgroundColourId, face);
    c.setColour (juce::ComboBox::textColourId, Palette::controlText);
    c.setColour (juce::ComboBox::outlineColourId, juce::Colours::black.withAlpha (0.5f));
    c.setColour (juce::ComboBox::arrowColourId, Palette::controlGlint.withAlpha (0.34f));
    addChildComponent (c);
}

void SequenceControls::buildTransposeRow()
{
    styleButton (transposeButton, "MIDI Transpose", "MIDI Transpose / Fixed");
    transposeButton.setClickingTogglesState (true);
    // The button flips its own state before onClick runs, so transposeClicked reads the new state.
    transposeButton.onClick = [this] {
        // Held until the lambda ends, so the notifications sent by the handler run under the lock
        // as well.
        const StateLock::ScopedLockIfAny records (recordLock);
        transposeClicked();
    };

    styleButton (velocityButton, "Vel", "Velocity Through");
    velocityButton.setClickingTogglesState (true);
    velocityButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (settings == nullptr)
            return;

        // The setting is written first, so setVelocityThrough sees no change and only updates the
        // button. The callback is then called once, below.
        settings->midiVelocityEnabled = velocityButton.getToggleState();
        setVelocityThrough (settings->midiVelocityEnabled, false);

        if (onVelocityThroughChanged)
            onVelocityThroughChanged (settings->midiVelocityEnabled);
    };

    // Combo ids start at 1 because JUCE uses 0 for no selection. The id is the pitch class plus
    // one, so D# (3) has id 4.
    for (int i = 0; i < 12; ++i)
        fundamentalCombo.addItem (noteNames[i], i + 1);

    styleCombo (fundamentalCombo, "Fundamental");
    fundamentalCombo.setSelectedId (1, juce::dontSendNotification);
    fundamentalCombo.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        fundamentalChanged();
    };

    octaveKnob.setTooltip ("Starting Octave");
    octaveKnob.onValueChange = [this] (int v) {
        const StateLock::ScopedLockIfAny records (recordLock);
        octaveChanged (v);
    };
    octaveKnob.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        octaveClicked();
    };
    addChildComponent (octaveKnob);

    for (auto& holder : startOffsetHolders)
    {
        holder.getSlider().setTooltip ("Start Offset");
        addChildComponent (holder);
    }

    // These holders stand for fixed pitch classes from C upwards, unlike the start offset holders,
    // whose labels move with the root.
    for (int i = 0; i < 12; ++i)
    {
        auto& holder = transposeBankHolders[(size_t) i];
        holder.setLabel (noteNames[i]);
        holder.getSlider().setTooltip ("MIDI Transpose Bank");
        addChildComponent (holder);
    }

    buildShiftAndRangeKnobs();
    buildPatternButtons();
}

void SequenceControls::buildShiftAndRangeKnobs()
{
    shiftKnob.setTooltip ("Oct Shift");
    shiftKnob.valueToText = [] (int v) { return signedText (v); };
    // The octave range is only the starting state; refreshTransposeModeAndSustain widens it to -7
    // to 7 when the settings use semitones.
    shiftKnob.setRange (-2, 2, 1);
    shiftKnob.onValueChange = [this] (int v) {
        const StateLock::ScopedLockIfAny records (recordLock);
        shiftChanged (v);
    };
    shiftKnob.onToggle = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        shiftToggled();
    };
    addChildComponent (shiftKnob);

    rangeKnob.setTooltip ("Range");
    rangeKnob.valueToText = [] (int v) { return juce::String (v); };
    rangeKnob.setRange (0, 8, 1);
    rangeKnob.onValueChange = [this] (int v) {
        const StateLock::ScopedLockIfAny records (recordLock);
        rangeChanged (v);
    };
    rangeKnob.onToggle = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        rangeToggled();
    };
    addChildComponent (rangeKnob);
}

void SequenceControls::buildPatternButtons()
{
    styleButton (loopButton, "Once", "Method");
    loopButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        loopClicked();
    };

    styleButton (patternMatrixButton, "Pattern Matrix", "Pattern Matrix", Palette::patternMatrixFace);
    patternMatrixButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        fire (onStepLayoutChanged);
    };

    styleButton (sustainButton, "Sustain: Loop On", "Sustain");
    sustainButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        // Steps in display order and wraps from 4 to 0; setSustainMode turns the index into the
        // stored code.
        setSustainMode ((getSustainDisplayIndex() + 1) % 5);
    };

    styleButton (stepResetButton, "*", "Step Reset", Palette::stepResetFace);
    stepResetButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        fire (onStopPatternRequested);
    };

    syncCombo.addItem ("Sync: Free", 1);
    syncCombo.addItem ("Sync: Beat", 2);
    syncCombo.addItem ("Sync: Bar", 3);
    styleCombo (syncCombo, "Pattern Sync");
    syncCombo.setSelectedId (1, juce::dontSendNotification);
    syncCombo.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        // Ids 1 to 3 stand for modes 0 to 2.
        setClockSyncMode (syncCombo.getSelectedId() - 1);
    };

    styleButton (durationButton, "Dur: On", "Duration");
}

//==============================================================================
int SequenceControls::rootPitchClass() const
{
    return settings != nullptr ? juce::jlimit (0, 11, settings->fundamentalPC) : 0;
}

// A limit set through setStartOffsetLimit wins over the pattern's step count. The result is at
// least 1, so a range from 1 to this bound is valid.
int SequenceControls::startOffsetBound() const
{
    if (startOffsetLimit > 0)
        return startOffsetLimit;

    return runtime != nullptr ? juce::jmax (1, runtime->stepCount) : 1;
}

// A bank field of 0 or more means the key is in bank mode, a negative one that it is not. The
// flags only mirror the settings and must be derived again when those are replaced, because
// refreshFromSettings uses them to choose the field a knob is written to.
void SequenceControls::deriveKeyFlags()
{
    if (settings == nullptr)
        return;

    rootBankMode = settings->rootDirectionBank >= 0;

    for (size_t i = 0; i < 11; ++i)
        keyBankModes[i] = settings->fixedKnobDirBanks[i] >= 0;

    for (size_t i = 0; i < 12; ++i)
        transposeKeyBankModes[i] = settings->midiXposeDirBanks[i] >= 0;
}

// Changes the pointers and the working copies but not the controls. Until
// refreshTransposeModeAndSustain has run, the knobs still show the former pattern, and calling
// refreshFromSettings in between would write those values into the new one.
void SequenceControls::setSequenceSettings (SequenceSettings* newSettings, PatternRuntimeState* newRuntime)
{
    settings = newSettings;
    runtime = newRuntime;

    if (settings == nullptr)
        return;

    deriveKeyFlags();
    const auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];
    syncWork = juce::jlimit (0, 2, settings->clockSyncMode);
    // A copy, so changing clockWork alone leaves the stored bank as it is.
    clockWork = bank;
}

void SequenceControls::refreshTransposeModeAndSustain()
{
    if (settings == nullptr)
        return;

    deriveKeyFlags();

    // The toggle selects the unit and with it the range: 0 to 11 semitones or 0 to 8 octaves.
    rangeKnob.toggled = settings->rangeSemitoneMode;
    rangeKnob.setRange (0, settings->rangeSemitoneMode ? 11 : 8, 1);

    shiftKnob.toggled = settings->midiShiftSemitoneMode;
    // The range goes before the value. With -2 to 2 still in force, a stored shift of 5 semitones
    // would be cut to 2.
    shiftKnob.setRange (settings->midiShiftSemitoneMode ? -7 : -2, settings->midiShiftSemitoneMode ? 7 : 2, 1);
    shiftKnob.setSliderValue (settings->midiShiftSemitoneMode ? settings->midiSemitoneShift : settings->midiOctaveShift,
                              juce::dontSendNotification);

    transposeButton.setToggleState (settings->midiTransposeActive, juce::dontSendNotification);
    transposeButton.setButtonText (settings->midiTransposeActive ? "MIDI Transpose" : "Fixed");
    setVelocityThrough (settings->midiVelocityEnabled, false);
    showFundamental();

    const auto sustain = juce::jlimit (0, 4, settings->sustainState);
    sustainButton.setButtonText (juce::String ("Sustain: ") + sustainNames[sustain]);
    stepResetButton.setVisible (SustainState::isTriggered (settings->sustainState));

    octaveKnob.setSliderValue (juce::jlimit (0, 9, settings->savedStartingOctave), juce::dontSendNotification);
    relabelStartOffsetHolders();
    configureOctaveKnob();
    refreshAllHolders();

    // Stored selections are clamped to the existing banks, four for direction and clock and twelve
    // for stack, before they are used as indices.
    loadDirectionBank (juce::jlimit (0, 3, settings->selectedDirBank), true);
    loadStackBank (juce::jlimit (0, 11, settings->selectedStkBank));
    loadClockBank (juce::jlimit (0, 3, settings->selectedClkBank), false);
    recolourBankButtons();
    applyTransposeVisibility();
    // The layout depends on the values just loaded, such as the number of steps and the clock
    // mode, so it follows them.
    resized();
    repaint();
}

// Copies the controls into the settings, not the other way round. The loading flag blocks it while
// controls are being filled, since half-loaded values would overwrite the pattern.
void SequenceControls::refreshFromSettings()
{
    if (settings == nullptr || loading)
        return;

    // The same knob value means different things: 2 is bank c in bank mode and octave 2 otherwise.
    // The flag picks the field, and the other one stays untouched.
    if (rootBankMode)
        settings->rootDirectionBank = juce::jlimit (0, 3, (int) octaveKnob.getValue());
    else
        settings->savedStartingOctave = juce::jlimit (0, 9, (int) octaveKnob.getValue());

    const auto bound = startOffsetBound();

    for (size_t k = 0; k < 11; ++k)
    {
        const auto value = startOffsetHolders[k].getValue();

        if (keyBankModes[k])
            settings->fixedKnobDirBanks[k] = juce::jlimit (0, 3, value);
        else
            settings->savedStartOffsets[k] = juce::jlimit (1, bound, value);
    }

    // Keys outside bank mode are left alone. Writing a clamped value of 0 to 3 would replace their
    // negative marker and switch bank mode on.
    for (size_t p = 0; p < 12; ++p)
        if (transposeKeyBankModes[p])
            settings->midiXposeDirBanks[p] = juce::jlimit (0, 3, transposeBankHolders[p].getValue());

    commitDirectionBank();
    commitStackBank();
    commitClockBank();
}

void SequenceControls::resetSettingsToDefaults()
{
    if (settings == nullptr || runtime == nullptr)
        return;

    *settings = SequenceSettings();

    // The panel's working state is kept outside the settings record, so it needs its own reset
    // before the refresh loads the banks.
    method = 0;
    reachIgnoresMethod = false;
    ratchetMode = 0;

    for (auto& knob : stackNoteKnobs)
    {
        knob.setSliderValue (1, juce::dontSendNotification);
        knob.toggled = false;
        knob.setVisible (false);
    }

    arpKnob.setValue (0, juce::dontSendNotification);
    stackNoteCount = 0;

    directionState = 0;
    loopState = 0;
    skipRest = false;
    dirStepCount = 1;

    for (size_t i = 0; i < directionStepKnobs.size(); ++i)
    {
        directionStepKnobs[i].setSliderValue (1, juce::dontSendNotification);
        // Only the first knob stays, matching a step count of 1.
        directionStepKnobs[i].setVisible (i == 0);
    }

    refreshTransposeModeAndSustain();
}

// Brings setting and button into line. With notify set, the callback runs only if the value really
// changed, so repeating a value is silent.
void SequenceControls::setVelocityThrough (bool value, bool notify)
{
    if (settings == nullptr)
        return;

    const auto changed = settings->midiVelocityEnabled != value;
    settings->midiVelocityEnabled = value;
    velocityButton.setToggleState (value, juce::dontSendNotification);
    // Both colour ids get the same colour, so the face follows the value passed in and not the
    // button's drawing state.
    velocityButton.setColour (juce::TextButton::buttonColourId, value ? Palette::velocityThroughOn : Palette::velocityThroughOff);
    velocityButton.setColour (juce::TextButton::buttonOnColourId, value ? Palette::velocityThroughOn : Palette::velocityThroughOff);

    if (notify && changed && onVelocityThroughChanged)
        onVelocityThroughChanged (value);
}

void SequenceControls::setPage (int page)
{
    if (page == currentPage)
        return;

    // Set before resized, which reads it to choose the layout.
    currentPage = page;
    resized();
    repaint();
}

void SequenceControls::setClockSyncMode (int mode)
{
    if (settings == nullptr)
        return;

    syncWork = juce::jlimit (0, 2, mode);
    settings->clockSyncMode = syncWork;
    // Silent because the combo's own onChange calls this method; a notification would run it a
    // second time.
    syncCombo.setSelectedId (syncWork + 1, juce::dontSendNotification);
    fire (onCommitRequested);
    fire (onControlsChanged);
}

void SequenceControls::setSustainMode (int displayIndex)
{
    if (settings == nullptr)
        return;

    // Read before the setting is overwritten, as the test at the end compares old and new.
    const auto old = juce::jlimit (0, 4, settings->sustainState);
    const auto stored = storedSustainOf (displayIndex);
    settings->sustainState = stored;
    sustainButton.setButtonText (juce::String ("Sustain: ") + sustainNames[stored]);
    stepResetButton.setVisible (stored > 1);

    fire (onSustainModeChanged);

    // The pattern is stopped only if the old or the new code is above 1. Going from 0 to 1 lets it
    // run on, while 1 to 3 and 2 to 4 both stop it.
    if (old != stored && (old > 1 || stored > 1))
        fire (onStopPatternRequested);

    resized();
    repaint();
}

void SequenceControls::notifySettingsChanged()
{
    fire (onCommitRequested);
}

// Zero or a negative value removes the limit, and startOffsetBound goes back to the step count.
void SequenceControls::setStartOffsetLimit (int limit)
{
    startOffsetLimit = juce::jmax (0, limit);
}

void SequenceControls::setLiveNote (int note, bool notify)
{
    if (runtime == nullptr)
        return;

    // The lower end is -1 because that value stands for no note. The reference note has no such
    // state and starts at 0.
    runtime->currentNote = juce::jlimit (-1, 127, note);

    if (notify)
        fire (onCommitRequested);

    repaint();
}

void SequenceControls::setReferenceNote (int note)
{
    if (runtime != nullptr)
        runtime->referenceNote = juce::jlimit (0, 127, note);
}

void SequenceControls::setStepCount (int count)
{
    if (settings == nullptr || runtime == nullptr)
        return;

    const auto n = juce::jmax (1, count);
    runtime->stepCount = n;

    // Every clock bank gets the count, not just the selected one, so choosing another bank does
    // not bring back an older number.
    for (auto& bank : settings->clkBanks)
        bank.clockTotalSteps = n;

    // Range first, so that the new count is not limited by the former maximum.
    stepsKnob.setRange (1, n, 1);
    stepsKnob.setSliderValue (n, juce::dontSendNotification);
    commitClockBank();

    // Must follow the write to runtime->stepCount, which the bound is taken from when no explicit
    // limit is set.
    const auto b = startOffsetBound();
    // Offsets count from 1. With a bound of 8, an offset of 0 becomes 1, 5 stays and 12 becomes 8.
    const auto fit = [b] (int& offset) { offset = offset <= 0 ? 1 : juce::jmin (offset, b); };

    for (auto& offset : settings->savedStartOffsets)
        fit (offset);
    for (auto& offset : settings->midiTransposeStartOffsets)
        fit (offset);
    fit (settings->rootStartOffset);

    // A key in bank mode shows a bank number in its holder, so the offset range and value must not
    // be put there.
    for (size_t k = 0; k < 11; ++k)
        if (! keyBankModes[k])
        {
            startOffsetHolders[k].setRange (1, b);
            startOffsetHolders[k].setValue (settings->savedStartOffsets[k], juce::dontSendNotification);
        }

    fire (onCommitRequested);
}

// Returns a copy, so changing the result does not change the bank. A bank outside 0 to 11 gives an
// empty list.
std::vector<StkEntry> SequenceControls::getStackNotes (int bank) const
{
    if (settings == nullptr || bank < 0 || bank > 11)
        return {};

    return settings->stkBanks[(size_t) bank].entries;
}

// The reverse of storedSustainOf. Missing settings and negative codes show as the first mode.
int SequenceControls::getSustainDisplayIndex() const
{
    if (settings == nullptr || settings->sustainState < 0)
        return 0;

    // The display lists the modes in their PlayMode order; codes above 4 show as trigCycle.
    return settings->sustainState <= 4 ? SustainState::playModeOf (settings->sustainState) : PlayMode::trigCycle;
}

int SequenceControls::getClockSyncMode() const
{
    return settings != nullptr ? juce::jlimit (0, 2, settings->clockSyncMode) : 0;
}

//==============================================================================
void SequenceControls::transposeClicked()
{
    if (settings == nullptr)
        return;

    settings->midiTransposeActive = transposeButton.getToggleState();
    transposeButton.setButtonText (settings->midiTransposeActive ? "MIDI Transpose" : "Fixed");

    // Clears the live note, as -1 means none.
    if (runtime != nullptr)
        runtime->currentNote = -1;

    // Switching to Fixed brings back the fundamental and the octave knob, which the other mode
    // hides, so they are reloaded from the settings here.
    if (! settings->midiTransposeActive)
    {
        showFundamental();
        relabelStartOffsetHolders();
        refreshAllHolders();
        configureOctaveKnob();
    }

    applyTransposeVisibility();
    resized();
    fire (onTransposeModeChanged);
}

void SequenceControls::showFundamental()
{
    if (settings == nullptr)
        return;

    // Out-of-range pitch classes still select something: a negative one shows C (id 1), one above
    // 11 shows B (id 12).
    const auto id = settings->fundamentalPC < 0 ? 1 : juce::jmin (settings->fundamentalPC + 1, 12);
    fundamentalCombo.setSelectedId (id, juce::dontSendNotification);
}

void SequenceControls::fundamentalChanged()
{
    if (settings == nullptr)
        return;

    // An empty selection has id 0, which would give -1 and is clamped to C.
    settings->fundamentalPC = juce::jlimit (0, 11, fundamentalCombo.getSelectedId() - 1);
    relabelStartOffsetHolders();
    fire (onSequenceInputChanged);
    fire (onPitchSettingsChanged);
}

// Holder k - 1 stands for the note k semitones above the root. With root A (9) and k = 4, (9 + 4)
// % 12 is 1, so the label is C#. The root itself has no holder here; the octave knob serves it.
void SequenceControls::relabelStartOffsetHolders()
{
    const auto root = rootPitchClass();

    for (int k = 1; k <= 11; ++k)
        startOffsetHolders[(size_t) k - 1].setLabel (noteNames[(root + k) % 12]);
}

// One knob serves two settings, the root's direction bank or its starting octave. Text, range and
// value are changed together, with the range before the value.
void SequenceControls::configureOctaveKnob()
{
    if (settings == nullptr)
        return;

    if (rootBankMode)
    {
        const auto bank = settings->rootDirectionBank >= 0 ? settings->rootDirectionBank : settings->globalDirBankIdx;
        octaveKnob.colourStyle = 4;
        octaveKnob.valueToText = [] (int v) { return bankLetter (v); };
        octaveKnob.setRange (0, 3, 1);
        octaveKnob.setSliderValue (juce::jlimit (0, 3, bank), juce::dontSendNotification);
    }
    else
    {
        octaveKnob.colourStyle = 0;
        // The highest position is not an octave number and shows "MIDI" instead.
        octaveKnob.valueToText = [] (int v) { return v == 9 ? juce::String ("MIDI") : juce::String (v); };
        octaveKnob.setRange (0, 9, 1);
        octaveKnob.setSliderValue (juce::jlimit (0, 9, settings->savedStartingOctave), juce::dontSendNotification);
    }

    octaveKnob.repaint();
}

void SequenceControls::octaveChanged (int value)
{
    if (settings == nullptr)
        return;

    if (rootBankMode)
    {
        // A bank change is announced as an offset change, an octave change as a pitch change.
        settings->rootDirectionBank = juce::jlimit (0, 3, value);
        fire (onOffsetSettingsChanged);
    }
    else
    {
        settings->savedStartingOctave = juce::jlimit (0, 9, value);
        fire (onPitchSettingsChanged);
    }
}

void SequenceControls::octaveClicked()
{
    if (settings == nullptr)
        return;

    const auto value = (int) octaveKnob.getValue();

    // Stored under the mode being left, before the flag flips. Leaving octave mode, this keeps the
    // octave for the return; leaving bank mode, the value is replaced by -1 just below.
    if (rootBankMode)
        settings->rootDirectionBank = juce::jlimit (0, 3, value);
    else
        settings->savedStartingOctave = juce::jlimit (0, 9, value);

    rootBankMode = ! rootBankMode;

    // A bank mode lives in its bank field: switched off it holds -1, switched
    // on it holds the bank shown, so that reloading the pattern keeps the mode.
    if (rootBankMode)
        settings->rootDirectionBank = juce::jlimit (0, 3, settings->globalDirBankIdx);
    else
        settings->rootDirectionBank = -1;

    configureOctaveKnob();
    repaint();
    fire (onOffsetSettingsChanged);
}

void SequenceControls::shiftChanged (int value)
{
    if (settings == nullptr)
        return;

    // Each unit has its own field, so the value of the other unit is kept for when the knob is
    // toggled back.
    if (shiftKnob.toggled)
        settings->midiSemitoneShift = juce::jlimit (-7, 7, value);
    else
        settings->midiOctaveShift = juce::jlimit (-2, 2, value);

    fire (onPitchSettingsChanged);
}

void SequenceControls::shiftToggled()
{
    if (settings == nullptr)
        return;

    // By now toggled names the new mode while the knob still holds the value of the old one, so
    // the two branches below store it in the other unit's field. Switching to semitones at +2
    // saves 2 as the octave shift and then shows the stored semitone shift.
    const auto semitones = shiftKnob.toggled;
    const auto value = (int) shiftKnob.getValue();

    if (semitones)
        settings->midiOctaveShift = juce::jlimit (-2, 2, value);
    else
        settings->midiSemitoneShift = juce::jlimit (-7, 7, value);

    // The range follows the new mode before its value is shown; an octave range would cut a shift
    // of 5 semitones to 2.
    shiftKnob.setRange (semitones ? -7 : -2, semitones ? 7 : 2, 1);
    shiftKnob.setSliderValue (semitones ? settings->midiSemitoneShift : settings->midiOctaveShift, juce::dontSendNotification);
    settings->midiShiftSemitoneMode = semitones;
    shiftKnob.repaint();
    fire (onPitchSettingsChanged);
}

void SequenceControls::rangeChanged (int value)
{
    if (settings == nullptr)
        return;

    if (rangeKnob.toggled)
        settings->rangeSemitones = juce::jlimit (0, 11, value);
    else
        settings->rangeOctaves = juce::jlimit (0, 8, value);

    commitDirectionBank();
    fire (onPitchSettingsChanged);
}

void SequenceControls::rangeToggled()
{
    if (settings == nullptr)
        return;

    // The same exchange as in shiftToggled: with the knob at 3 octaves, switching to semitones
    // keeps 3 in rangeOctaves, sets the range to 0 to 11 and then shows the stored semitones.
    const auto semitones = rangeKnob.toggled;
    const auto value = (int) rangeKnob.getValue();

    if (semitones)
        settings->rangeOctaves = juce::jlimit (0, 8, value);
    else
        settings->rangeSemitones = juce::jlimit (0, 11, value);

    rangeKnob.setRange (0, semitones ? 11 : 8, 1);
    rangeKnob.setSliderValue (semitones ? settings->rangeSemitones : settings->rangeOctaves, juce::dontSendNotification);
    settings->rangeSemitoneMode = semitones;
    commitDirectionBank();
    rangeKnob.repaint();
    fire (onPitchSettingsChanged);
}

void SequenceControls::applyTransposeVisibility()
{
    // Fixed mode shows the fundamental and the octave knob, MIDI transpose the shift knob instead.
    // Missing settings count as not fixed.
    const auto fixed = settings != nullptr && ! settings->midiTransposeActive;
    fundamentalCombo.setEnabled (true);
    fundamentalCombo.setAlpha (1.0f);
    fundamentalCombo.setVisible (fixed && currentPage == transposePage);
    octaveKnob.setVisible (fixed && currentPage == transposePage);
    shiftKnob.setVisible (! fixed && currentPage == transposePage);

    for (auto& h : startOffsetHolders)
        h.setVisible (false);
    for (auto& h : transposeBankHolders)
        h.setVisible (false);
}

//==============================================================================
void SequenceControls::resized()
{
    const StateLock::ScopedLockIfAny records (recordLock);
    // Everything starts hidden and the page's layout shows what it places, so no control lingers
    // from the page shown before.
    for (auto* child : getChildren())
        child->setVisible (false);

    // These painted areas are cleared too; a page that has no use for one leaves it empty.
    keyboardArea = {};
    clockReadArea = {};
    stackStripArea = {};

    // Controls that no page places keep empty bounds.
    for (auto& h : startOffsetHolders)
        h.setBounds ({});
    for (auto& h : transposeBankHolders)
        h.setBounds ({});
    for (auto* c : std::initializer_list<juce::Component*> { &sustainButton, &stepResetButton, &velocityButton, &patternMatrixButton,
                                                             &syncCombo, &durationButton, &stepsKnob, &skipRestButton })
        c->setBounds ({});

    for (auto& b : clockBankButtons)
        b.setBounds ({});

    if (currentPage == emptyPage)
        return;

    // A margin of six pixels on each side, with the size held at zero when the panel is smaller
    // than 12.
    const auto inner = getLocalBounds().reduced (6).withSize (juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 12));
    // The column is at most 165 wide and sits at the right. A panel 300 wide has its inner right
    // edge at 294, so the column runs from 129 to 294.
    const auto f = juce::jmin (inner.getWidth(), 165);
    const juce::Rectangle<int> column (inner.getRight() - f, inner.getY(), f, inner.getHeight());

    if (currentPage == transposePage)
        layoutTransposePage (column);
    else if (currentPage == stackPage)
        layoutStackGroup (column);
}

namespace
{
    /** Places a component and shows it; an empty rectangle leaves it hidden. */
    void place (juce::Component& c, juce::Rectangle<int> r)
    {
        c.setBounds (r);
        c.setVisible (! r.isEmpty());
    }

    /** A square of `side` centred in `cell`, or nothing when the side is below `minimum`. */
    juce::Rectangle<int> centredSquare (juce::Rectangle<int> cell, int side, int minimum = 1)
    {
        if (side < minimum)
            return {};

        return juce::Rectangle<int> (side, side).withCentre (cell.getCentre());
    }
}

// Stacks the keyboard, a row of controls, the direction group and the clock group from top to
// bottom. Each part and each gap takes no more than what is left in rest, so in a low panel the
// later parts shrink to nothing and rest does not become negative.
void SequenceControls::layoutTransposePage (juce::Rectangle<int> column)
{
    const auto x = column.getX(), f = column.getWidth(), c = column.getHeight();
    auto y = column.getY();

    // A seventh of the height, kept between 22 and 30: a column 200 high gives 28, of which the
    // keyboard area uses 26.
    const auto d = juce::jlimit (22, 30, c / 7);
    const auto keyboardHeight = juce::jmin (c, d);
    keyboardArea = { x, y + 1, f, juce::jmax (0, keyboardHeight - 2) };
    auto rest = c - keyboardHeight;
    auto gap = juce::jmin (3, rest);
    y += keyboardHeight + gap;
    rest -= gap;

    const auto r = juce::jmin (rest, 20);
    {
        auto cx = x;
        const auto loopW = juce::jmin (f, juce::jlimit (32, 40, f / 4));
        place (loopButton, { cx, y, loopW, r });
        cx += loopW + 3;

        const auto u = juce::jmin (juce::jmax (0, x + f - cx), 21);
        // The knob is left out when less than six pixels remain for it.
        place (rangeKnob, centredSquare ({ cx, y, u, r }, juce::jmin (r, u), 6));
        cx += u + 3;

        const auto t = juce::jmax (0, x + f - cx);
        const auto fixed = settings != nullptr && ! settings->midiTransposeActive;

        if (! fixed)
        {
            // The button takes what the knob does not need. In a column 165 wide t is 98, so the
            // button gets 98 - 21 - 3 = 74 and the knob has 21 left, drawn as a square of 20 in a
            // full row.
            const auto bw = juce::jmin (t, juce::jmax (40, t - juce::jmin (t, 21) - 3));
            place (transposeButton, { cx, y, bw, r });
            cx += bw + 3;
            const auto remaining = juce::jmax (0, x + f - cx);
            place (shiftKnob, centredSquare ({ cx, y, juce::jmin (remaining, 21), r }, juce::jmin (r, remaining, 21), 6));
            fundamentalCombo.setBounds ({});
            octaveKnob.setBounds ({});
        }
        else
        {
            const auto bw = juce::jmin (t, juce::jlimit (30, 38, t / 3));
            place (transposeButton, { cx, y, bw, r });
            // What the button and a 21-pixel knob leave for the combo. With t at 98 the button is
            // 32 wide and spare is 45, so the combo gets 36. Below 34 the combo takes up to 28
            // pixels and the knob whatever remains.
            const auto spare = t - bw - juce::jmin (t, 21);
            const auto comboW = spare - 34 >= 0 ? juce::jmin (36, spare - 6) : juce::jmin (juce::jmax (0, t - bw - 3), 28);
            cx += bw + 3;
            place (fundamentalCombo, { cx, y, juce::jmax (0, comboW), r });
            cx += juce::jmax (0, comboW) + 3;
            const auto remaining = juce::jmax (0, x + f - cx);
            place (octaveKnob, centredSquare ({ cx, y, juce::jmin (remaining, 21), r }, juce::jmin (r, remaining, 21), 6));
            shiftKnob.setBounds ({});
        }
    }

    rest -= r;
    gap = juce::jmin (3, rest);
    y += r + gap;
    rest -= gap;

    // Both groups are still laid out when no height is left, because that is what hides their
    // controls and empties the clock's reading area.
    if (rest <= 0)
    {
        layoutDirectionGroup ({ x, y, f, juce::jmax (0, rest) });
        layoutClockGroup ({});
        return;
    }

    // The knob side if four share a row: a width of 165 gives (165 - 34) / 4 = 32, limited to 28
    // in the next line, and two rows of it plus 27 make 83.
    const auto q = f > 23 ? (f - 34) / 4 : -11 / 4;
    const auto b = 2 * juce::jlimit (18, 28, q) + 27;
    // Tries to leave 73 pixels for the gap and the clock group. With rest at 150 the direction
    // group gets 77; with rest at 100 only 27 would remain, so the minimum of 57 applies.
    const auto bigC = juce::jmax (0, rest > 73 ? juce::jmin (b, rest - 73) : juce::jmin (b, rest / 2));
    const auto directionHeight = juce::jmin (rest, juce::jmax (57, bigC));
    layoutDirectionGroup ({ x, y, f, directionHeight });
    rest -= directionHeight;
    gap = juce::jmin (3, rest);
    y += directionHeight + gap;
    rest -= gap;
    layoutClockGroup ({ x, y, f, juce::jmax (0, rest) });
}

void SequenceControls::layoutDirectionGroup (juce::Rectangle<int> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto bw = juce::jmin (w, 22);
    // One bank button for each full 20 pixels of height, so a group 57 high shows two and hides
    // the others.
    const auto banksShown = juce::jmin (4, h / 20);

    for (int i = 0; i < 4; ++i)
        place (directionBankButtons[(size_t) i], i < banksShown ? juce::Rectangle<int> (x + w - bw, y + 20 * i, bw, 20) : juce::Rectangle<int>());

    const auto cw = w - bw;
    const auto top = juce::jmin (h, 20);
    auto cx = x;
    // The 48 reserves two steps of 24 for minus and plus. A width of 143 would leave 95, which is
    // limited to 70.
    const auto dirW = juce::jmin (cw, juce::jlimit (46, 70, cw - 48));
    place (directionButton, { cx, y, dirW, top });
    cx += dirW + 4;
    place (directionMinus, { cx, y, juce::jmin (20, juce::jmax (0, x + cw - cx)), top });
    cx += 24;
    place (directionPlus, { cx, y, juce::jmin (20, juce::jmax (0, x + cw - cx)), top });

    const auto rest = h - top - 4;
    // The largest square that fits two rows in height and four columns in width. A group 83 high
    // with cw at 143 gives the smaller of 27 and 32, so 27.
    const auto s = juce::jmin ((rest - 4) / 2, (cw - 12) / 4);

    for (int i = 0; i < 8; ++i)
    {
        auto& knob = directionStepKnobs[(size_t) i];

        // Knobs beyond the step count, and all of them when no size is left, get an empty
        // rectangle and are hidden.
        if (i < dirStepCount && s > 0)
            place (knob, { x + (i % 4) * (s + 4), y + top + 4 + (i / 4) * (s + 4), s, s });
        else
            place (knob, {});
    }

    skipRestButton.setBounds ({});
}

void SequenceControls::layoutClockGroup (juce::Rectangle<int> area)
{
    // Without room, each control of the group is hidden and the reading area emptied; otherwise
    // they would keep the places of an earlier layout.
    if (area.isEmpty())
    {
        for (auto* c : std::initializer_list<juce::Component*> { &clockModeButton, &clockMinus, &clockPlus, &rhythmCombo, &swingKnob, &resolutionKnob })
            place (*c, {});

        clockReadArea = {};
        return;
    }

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The controls use at most 43 pixels, two rows of 20 with a gap of 3; the height below goes to
    // the reading area.
    const auto e = juce::jmin (h, 43);
    const auto buttonW = juce::jmin (w, 50);
    const auto buttonH = juce::jmin (e, 20);
    place (clockModeButton, { x, y, buttonW, buttonH });

    const auto small = juce::jmax (0, juce::jmin (20, e - buttonH - 3));
    place (clockMinus, { x, y + buttonH + 3, juce::jmin (20, buttonW), small });
    place (clockPlus, { x + 23, y + buttonH + 3, juce::jmin (20, juce::jmax (0, buttonW - 23)), small });

    const auto comboW = juce::jmin (juce::jmax (0, w - buttonW), 48);
    const juce::Rectangle<int> comboArea (x + w - comboW, y, comboW, buttonH);

    if (clockWork.clockModeState == ClockMode::noteValue)
        place (rhythmCombo, comboArea);
    else
        place (rhythmCombo, {});

    const auto below = juce::jmax (0, e - buttonH);
    const auto swingSide = juce::jmin (below, 48, 20);

    // Asks whether the rhythm combo is visible, so this must come after the combo was placed.
    // Swing has a knob only in note value mode with a swung rhythm.
    if (rhythmCombo.isVisible() && clockWork.clockRhythmMode == SwingType::swung && swingSide > 0)
        place (swingKnob, juce::Rectangle<int> (swingSide, swingSide).withCentre ({ comboArea.getCentreX(), y + buttonH + below / 2 }));
    else
        place (swingKnob, {});

    const juce::Rectangle<int> middle (x + buttonW, y, juce::jmax (0, w - buttonW - comboW), e);
    const auto side = juce::jlimit (18, 32, juce::jmin (e, middle.getWidth()));
    place (resolutionKnob, juce::Rectangle<int> (side, side).withCentre (middle.getCentre()));

    const auto readTop = y + e + 3;
    // In a group 73 high, the controls take 43 and the gap 3, which leaves 27 for the reading.
    clockReadArea = { x, readTop, w, juce::jmax (0, y + h - readTop) };
}

void SequenceControls::layoutStackGroup (juce::Rectangle<int> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto stripH = juce::jmin (h, 60);
    // The strip is fixed to the bottom and holds three rows of 20; the remaining controls share
    // the height above it.
    stackStripArea = { x, y + h - stripH, w, stripH };

    const auto gridW = juce::jmin (w, 88);
    const auto gx = x + w - gridW;

    for (int i = 0; i < 12; ++i)
    {
        const juce::Rectangle<int> cell (gx + (i % 4) * 22, stackStripArea.getY() + (i / 4) * 20, 22, 20);
        // Cutting the cell to the strip trims the lower rows when the strip is short: at a height
        // of 45 the third row keeps 5 pixels, at 40 it disappears.
        place (stackBankButtons[(size_t) i], cell.getIntersection (stackStripArea));
    }

    const auto aboveH = juce::jmax (0, h - stripH - 4);
    const auto rowH = juce::jmin (aboveH, 20);
    place (arpKnob, { x, y, juce::jmin (w, 20), rowH });
    place (gateKnob, { x + 24, y, juce::jmin (20, juce::jmax (0, w - 24)), rowH });

    const auto rest = juce::jmax (0, w - 48);
    // A third of the rest, kept between 48 and 64. At a width of 165 the rest is 117, so the
    // method button gets 48 and the ratchet button 117 - 48 - 4 = 65.
    const auto t = juce::jmin (rest, juce::jlimit (48, 64, rest / 3));
    place (ratchetButton, { x + 48, y, juce::jmax (0, rest - t - 4), rowH });
    place (methodButton, { x + w - t, y, t, rowH });

    // The first row and its gap use 24 pixels, so with 40 above the strip this row is 16 high.
    const auto row2H = juce::jmax (0, juce::jmin (20, aboveH - 24));
    place (stackMinus, { x, y + 24, juce::jmin (w, 20), row2H });
    place (stackPlus, { x + 24, y + 24, juce::jmin (20, juce::jmax (0, w - 24)), row2H });

    const auto knobsH = aboveH - 48;
    // With aboveH at 120 and a width of 165, knobsH is 72 and the side is the smaller of 34 and
    // 38. Since the side never falls below 12, the loop tests knobsH itself to hide the knobs when
    // there is no height.
    const auto s = juce::jmax (12, juce::jmin ((knobsH - 4) / 2, (w - 12) / 4));

    for (int i = 0; i < 8; ++i)
    {
        auto& knob = stackNoteKnobs[(size_t) i];

        if (i < stackNoteCount && knobsH > 0)
            place (knob, { x + (i % 4) * (s + 4), y + 48 + (i / 4) * (s + 4), s, s });
        else
            place (knob, {});
    }
}

void SequenceControls::paint (juce::Graphics& g)
{
    // The same lock the control handlers hold, so a repaint does not read the records in the
    // middle of an edit made under it.
    const StateLock::ScopedLockIfAny records (recordLock);
    if (currentPage == emptyPage)
        return;

    g.setColour (Palette::panelWash.withAlpha (0.1f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    paintKeyboard (g);
    paintClockReads (g);
}

// Returns at once; onResult runs later, also for a dismissed menu, where the result is 0. The lock
// handle is captured by copy, so the callback need not read it from the panel.
void SequenceControls::showPopupMenu (juce::PopupMenu menu, std::function<void (int)> onResult)
{
    // The lock belongs to the records of this window's processor: it is taken only while the
    // panel (and so the processor) still exists.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe = juce::Component::SafePointer<SequenceControls> (this), lock = recordLock, onResult = std::move (onResult)] (int result) {
        if (safe == nullptr)
            return;

        const StateLock::ScopedLockIfAny records (lock);
        onResult (result);
    });
}
