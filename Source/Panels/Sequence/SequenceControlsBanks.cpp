/*
 * Moves values between this component's working state (knobs, counts, mode members, clockWork) and
 * the banks in settings. A direction or stack edit changes the control, commits the whole group
 * into the selected bank, then calls listeners; mode, resolution, rhythm and swing edits write
 * clockWork and the selected bank together. Switching direction or stack bank must commit, change
 * the selected index, then load, because a commit writes to whichever bank is selected at that
 * moment. Loads set controls with juce::dontSendNotification, so change handlers do not commit a
 * half-loaded bank. With settings null, commits and loads return at once.
 */
#include "Panels/Sequence/SequenceControls.h"

// The direction, stack and clock groups: their controls, the bank buttons and
// the rules by which a bank is loaded into the controls and committed back.

namespace
{
    // These tables are indexed directly by state numbers, so their order and length must agree
    // with the clamps and remainders at the points of use: four directions, three entries in each
    // of the others.
    const char* const directionNames[] = { "Forward", "Backward", "Pendulum", "Random" };
    const char* const loopNames[] = { "Once", "Finish", "Fill" };
    const char* const ratchetNames[] = { "Rtch: Off", "Rtch: Inc", "Rtch: Ent" };
    const char* const clockModeNames[] = { "Step", "LPB", "Fit" };

    // Zero gets no sign here, so a stack note at 0 reads "0", while the direction step knobs use
    // their own formatter and read "+0".
    juce::String signedText (int value) { return value > 0 ? "+" + juce::String (value) : juce::String (value); }
    juce::String glyph (int codepoint) { return juce::String::charToString ((juce::juce_wchar) codepoint); }

    // The on and off colours are set alike and the toggle state is cleared, so a button's look
    // depends on the colours passed in and not on whether JUCE regards it as toggled.
    void colourBankButton (juce::TextButton& b, juce::Colour faceColour, juce::Colour text)
    {
        b.setColour (juce::TextButton::buttonColourId, faceColour);
        b.setColour (juce::TextButton::buttonOnColourId, faceColour);
        b.setColour (juce::TextButton::textColourOffId, text);
        b.setColour (juce::TextButton::textColourOnId, text);
        b.setToggleState (false, juce::dontSendNotification);
    }

    const juce::Colour pinnedFace { Palette::pinnedFace };
    const juce::Colour editedFace = Palette::editedFace.darker (0.2f);
    const juce::Colour otherFace { Palette::otherFace };
    const juce::Colour otherText { Palette::otherText };
}

//==============================================================================
int SequenceControls::stepPositionOfResolution (int resolution)
{
    // The knob order differs from the stored numbering: resolutions 1 to 7 sit at positions 4 to
    // 10, and 8 to 10 run backwards below them. So 1 gives 4, 7 gives 10, 8 gives 3 and 10 gives
    // 1.
    const auto r = juce::jlimit (1, 10, resolution);
    return r <= 7 ? r + 3 : 11 - r;
}

// Exact inverse of stepPositionOfResolution over 1 to 10: position 1 gives 10, 3 gives 8, 4 gives
// 1 and 10 gives 7. Change the two together, or a stored resolution will come back from the knob
// as a different one.
int SequenceControls::resolutionOfStepPosition (int position)
{
    const auto p = juce::jlimit (1, 10, position);
    return p < 4 ? 11 - p : p - 3;
}

// Positions count from 1 in each mode and are clamped before indexing, so a position left over
// from a mode with a wider range still yields a valid label.
juce::String SequenceControls::resolutionText (int clockMode, int position)
{
    static const int noteGlyphs[] = { 0xe1d0, 0xe1d2, 0xe1d3, 0xe1d5, 0xe1d7, 0xe1d9, 0xe1db, 0xe1dd };

    switch (clockMode)
    {
        case ClockMode::linesPerBeat:
        {
            static const int lpb[] = { 0xe1d2, 0xe1d3, 0xe1d5 };
            return glyph (lpb[juce::jlimit (1, 3, position) - 1]);
        }

        case ClockMode::fit:
        {
            static const char* const fit[] = { "8 Bars", "4 Bars", "2 Bars", "1 Bar", "1/2 Bar" };
            return fit[juce::jlimit (1, 5, position) - 1];
        }

        default:
        {
            const auto p = juce::jlimit (1, 10, position);

            if (p == 1) return "4 Bars";
            if (p == 2) return "3 Bars";

            // Positions 1 and 2 have returned by now, so p is 3 to 10 and the index runs from 0 to
            // 7, exactly covering the eight glyphs.
            return glyph (noteGlyphs[p - 3]);
        }
    }
}

//==============================================================================
void SequenceControls::buildDirectionGroup()
{
    styleButton (directionButton, "Forward", "Direction Read");
    // The guard on recordLock spans the whole handler, as in the other callbacks of these groups,
    // so the state change, the commit and the listeners called from it all run within its scope.
    directionButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        directionClicked();
    };

    styleButton (directionMinus, "-", "Remove Direction Step");
    directionMinus.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        removeDirectionStep();
    };
    styleButton (directionPlus, "+", "Add Direction Step");
    directionPlus.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        addDirectionStep();
    };

    for (auto& knob : directionStepKnobs)
    {
        knob.setTooltip ("Direction Step");
        knob.valueToText = [] (int v) { return v >= 0 ? "+" + juce::String (v) : juce::String (v); };
        knob.setRange (-12, 12, 1);
        knob.setSliderValue (1, juce::dontSendNotification);
        knob.onValueChange = [this] (int) {
            const StateLock::ScopedLockIfAny records (recordLock);
            commitDirectionBank();
            fire (onOffsetSettingsChanged);
        };
        // addChildComponent leaves the knob hidden; loadDirectionBank and addDirectionStep reveal
        // as many as dirStepCount calls for.
        addChildComponent (knob);
    }

    for (int i = 0; i < 4; ++i)
    {
        auto& b = directionBankButtons[(size_t) i];
        styleButton (b, juce::String::charToString ((juce::juce_wchar) ('a' + i)), "Direction Banks", Palette::bankButtonFace);
        // The index is captured by value because the loop variable is gone by the time a click
        // arrives.
        b.onClick = [this, i] {
            const StateLock::ScopedLockIfAny records (recordLock);
            clickDirectionBank (i);
        };
        b.onDoubleClick = [this, i] {
            const StateLock::ScopedLockIfAny records (recordLock);
            pinDirectionBank (i);
        };
    }

    styleButton (skipRestButton, "S", "Skip / Rest");
    skipRestButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        // skipRest has no control that holds its value, so the member is the state, the button
        // text mirrors it, and commitDirectionBank stores it as restInsteadOfSkip.
        skipRest = ! skipRest;
        skipRestButton.setButtonText (skipRest ? "R" : "S");
        commitDirectionBank();
        fire (onOffsetSettingsChanged);
    };
}

void SequenceControls::buildStackGroup()
{
    arpKnob.setLabel ("Arp");
    // The same range that configureArpKnob restores whenever the ratchet mode is not cycleNotes;
    // keep the two in step.
    arpKnob.setRange (-500, 500);
    arpKnob.getSlider().setTooltip ("Stack Arp");
    arpKnob.onValueChange = [this] (int) {
        const StateLock::ScopedLockIfAny records (recordLock);
        stackChanged();
    };
    addChildComponent (arpKnob);

    gateKnob.setLabel ("Gate");
    // An empty stack has nothing to gate, so the range starts closed; setStackNoteCount opens it
    // to 0 up to the number of notes.
    gateKnob.setRange (0, 0);
    gateKnob.getSlider().setTooltip ("Stack Bank Gate");
    gateKnob.onValueChange = [this] (int) {
        const StateLock::ScopedLockIfAny records (recordLock);
        stackChanged();
    };
    addChildComponent (gateKnob);

    styleButton (ratchetButton, ratchetNames[0], "Stack Ratchet");
    ratchetButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        ratchetClicked();
    };
    styleButton (methodButton, "Stay", "Stack Method");
    methodButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        methodClicked();
    };

    styleButton (stackMinus, "-", "Remove Stack Note");
    stackMinus.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        removeStackNote();
    };
    styleButton (stackPlus, "+", "Add Stack Note");
    stackPlus.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        addStackNote();
    };

    for (auto& knob : stackNoteKnobs)
    {
        knob.setTooltip ("Stack Note");
        knob.valueToText = [] (int v) { return signedText (v); };
        knob.setRange (-24, 24, 1);
        knob.setSliderValue (1, juce::dontSendNotification);
        knob.onValueChange = [this] (int) {
            const StateLock::ScopedLockIfAny records (recordLock);
            stackChanged();
        };
        // The toggle is part of the note: commitStackBank saves it as isSemitone, so flipping it
        // needs the same commit and notification as turning the knob.
        knob.onToggle = [this] {
            const StateLock::ScopedLockIfAny records (recordLock);
            stackChanged();
        };
        addChildComponent (knob);
    }

    for (int i = 0; i < 12; ++i)
    {
        auto& b = stackBankButtons[(size_t) i];
        styleButton (b, juce::String::charToString ((juce::juce_wchar) ('a' + i)), "Stack Banks", Palette::bankButtonFace);
        b.onClick = [this, i] {
            const StateLock::ScopedLockIfAny records (recordLock);
            clickStackBank (i);
        };
        b.onDoubleClick = [this, i] {
            const StateLock::ScopedLockIfAny records (recordLock);
            pinStackBank (i);
        };
    }
}

void SequenceControls::buildClockGroup()
{
    styleButton (clockModeButton, "Step", "Clock Mode");
    clockModeButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        clockModeClicked();
    };

    resolutionKnob.setTooltip ("Resolution");
    resolutionKnob.getSlider().setTooltip ("Resolution");
    resolutionKnob.onValueChange = [this] (int p) {
        const StateLock::ScopedLockIfAny records (recordLock);
        resolutionChanged (p);
    };
    addChildComponent (resolutionKnob);

    // Item IDs are the stored rhythm mode plus one, since JUCE reserves ID 0 for no selection.
    // rhythmChanged and loadClockBank apply that offset in opposite directions.
    rhythmCombo.addItem ("Off", 1);
    rhythmCombo.addItem ("Triplet", 2);
    rhythmCombo.addItem ("Swing", 3);
    styleCombo (rhythmCombo, "Resolution Rhythm");
    rhythmCombo.setSelectedId (1, juce::dontSendNotification);
    rhythmCombo.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        rhythmChanged();
    };

    swingKnob.colourStyle = 3;
    swingKnob.setTooltip ("Swing Amount");
    swingKnob.valueToText = [] (int v) { return juce::String (v) + "%"; };
    // The limits match the 10 to 90 clamp applied to the swing percentage when it is edited,
    // loaded and committed.
    swingKnob.setRange (10, 90, 1);
    swingKnob.setSliderValue (55, juce::dontSendNotification);
    swingKnob.onValueChange = [this] (int v) {
        const StateLock::ScopedLockIfAny records (recordLock);
        swingChanged (v);
    };
    addChildComponent (swingKnob);

    styleButton (clockMinus, "-", "Remove Clock Read");
    clockMinus.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        removeClockRead();
    };
    styleButton (clockPlus, "+", "Add Clock Read");
    clockPlus.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        addClockRead();
    };

    for (int i = 0; i < 4; ++i)
        styleButton (clockBankButtons[(size_t) i], juce::String::charToString ((juce::juce_wchar) ('a' + i)), "Clock Banks",
                     Palette::bankButtonFace);

    stepsKnob.setTooltip ("Steps");
    stepsKnob.valueToText = [] (int v) { return juce::String (v); };
    // A one-step range until loadClockBank sets the upper end from the runtime step count.
    stepsKnob.setRange (1, 1, 1);
    addChildComponent (stepsKnob);
}

//==============================================================================
void SequenceControls::recolourBankButtons()
{
    if (settings == nullptr)
        return;

    const auto colourPair = [] (auto& buttons, int pinned, int edited) {
        for (int i = 0; i < (int) buttons.size(); ++i)
        {
            auto& b = buttons[(size_t) i];

            // The pinned test comes first, so a bank that is both pinned and being edited shows
            // the pinned face.
            if (i == pinned)
                colourBankButton (b, pinnedFace, juce::Colours::white);
            else if (i == edited)
                colourBankButton (b, editedFace, juce::Colours::white);
            else
                colourBankButton (b, otherFace, otherText);
        }
    };

    // The lambda sizes itself from the container, so it serves both four-button groups; the stack
    // group has a different rule for its selected bank and is handled separately below.
    colourPair (directionBankButtons, settings->globalDirBankIdx, settings->selectedDirBank);
    colourPair (clockBankButtons, settings->globalClkBankIdx, settings->selectedClkBank);

    const auto pinnedStack = settings->globalStkBankIdx;

    for (int i = 0; i < 12; ++i)
    {
        auto& b = stackBankButtons[(size_t) i];

        if (i == pinnedStack)
            colourBankButton (b, pinnedFace, juce::Colours::white);
        else if (i == settings->selectedStkBank)
            colourBankButton (b, pinnedStack >= 0 ? editedFace : pinnedFace, juce::Colours::white);
        else
            colourBankButton (b, otherFace, otherText);
    }

    repaint (stackStripArea);
}

//==============================================================================
void SequenceControls::clickDirectionBank (int bank)
{
    if (settings == nullptr)
        return;

    // The commit must come before the index changes, or the controls of the old bank would be
    // written over the new one. Neither onOffsetSettingsChanged nor onDirectionBankChanged fires
    // on this path; pinDirectionBank fires both.
    commitDirectionBank();
    settings->selectedDirBank = juce::jlimit (0, 3, bank);
    loadDirectionBank (settings->selectedDirBank, false);
    recolourBankButtons();
    repaint();
}

void SequenceControls::pinDirectionBank (int bank)
{
    if (settings == nullptr)
        return;

    commitDirectionBank();
    // Pinning also selects, so the controls show the bank that globalDirBankIdx now names.
    settings->selectedDirBank = settings->globalDirBankIdx = juce::jlimit (0, 3, bank);
    loadDirectionBank (settings->selectedDirBank, false);
    recolourBankButtons();
    fire (onOffsetSettingsChanged);
    fire (onDirectionBankChanged);
}

// With keepRange true the live octave and semitone ranges in settings survive the load; the next
// commit then stores them into the selected bank, since commitDirectionBank takes the ranges from
// settings. An index outside 0 to 3 is ignored rather than clamped.
void SequenceControls::loadDirectionBank (int bank, bool keepRange)
{
    if (settings == nullptr || bank < 0 || bank > 3)
        return;

    const auto& b = settings->dirBanks[(size_t) bank];
    directionState = b.directionState;
    loopState = b.loopState;
    skipRest = b.restInsteadOfSkip;
    directionButton.setButtonText (directionNames[(int) directionOrderOf (directionState)]);
    loopButton.setButtonText (loopNames[juce::jlimit (0, 2, loopState)]);
    skipRestButton.setButtonText (skipRest ? "R" : "S");

    if (! keepRange)
    {
        settings->rangeOctaves = b.rangeOctaves;
        settings->rangeSemitones = b.rangeSemitones;
    }

    // One knob serves two values: its toggle decides whether it displays semitones or octaves, so
    // this runs after settings has received the bank's ranges.
    rangeKnob.setSliderValue (rangeKnob.toggled ? settings->rangeSemitones : settings->rangeOctaves, juce::dontSendNotification);

    dirStepCount = juce::jlimit (0, 8, b.stepKnobCount);

    // All eight values are loaded, hidden ones included, because commitDirectionBank writes all
    // eight back. A removed step therefore keeps its value and shows it again when the step is
    // re-added.
    for (size_t i = 0; i < 8; ++i)
    {
        directionStepKnobs[i].setSliderValue (b.stepValues[i], juce::dontSendNotification);
        directionStepKnobs[i].setVisible ((int) i < dirStepCount);
    }

    // Both the button state and the layout depend on dirStepCount, so these calls have to follow
    // its update.
    refreshDirectionReadState();
    resized();
    repaint();
}

void SequenceControls::commitDirectionBank()
{
    if (settings == nullptr)
        return;

    auto& b = settings->dirBanks[(size_t) juce::jlimit (0, 3, settings->selectedDirBank)];
    b.directionState = directionState;
    b.stepKnobCount = dirStepCount;
    b.loopState = loopState;
    b.restInsteadOfSkip = skipRest;
    b.rangeOctaves = settings->rangeOctaves;
    b.rangeSemitones = settings->rangeSemitones;

    for (size_t i = 0; i < 8; ++i)
        b.stepValues[i] = (int) directionStepKnobs[i].getValue();
}

// Must be called after each change of dirStepCount. The button is live with one step or more,
// whereas the callback receives the opposite sense: true when there are no steps.
void SequenceControls::refreshDirectionReadState()
{
    const auto active = dirStepCount > 0;
    directionButton.setEnabled (active);
    directionButton.setAlpha (active ? 1.0f : 0.38f);
    directionButton.setTooltip (active ? "Direction Read" : "Direction Read (inactive while Per-Step Direction is active)");

    if (onDirectionReadStateChanged)
        onDirectionReadStateChanged (dirStepCount == 0);
}

void SequenceControls::directionClicked()
{
    // The remainder keeps the sign of a negative state in C++, so -3 becomes -2 here and the check
    // below turns it into 0. Without that check the name table would be indexed below its start.
    // From 3 the cycle wraps to 0.
    directionState = (directionState + 1) % 4;

    if (directionState < 0)
        directionState = 0;

    directionButton.setButtonText (directionNames[directionState]);
    commitDirectionBank();
    fire (onOffsetSettingsChanged);
}

void SequenceControls::loopClicked()
{
    // A negative state counts as 0 before stepping, so -1 moves to 1, just as 0 does, and 2 wraps
    // to 0. Listeners hear of it through onLoopStateChanged, not onOffsetSettingsChanged.
    loopState = (juce::jmax (0, loopState) + 1) % 3;
    loopButton.setButtonText (loopNames[loopState]);
    commitDirectionBank();

    if (onLoopStateChanged)
        onLoopStateChanged (loopState);
}

void SequenceControls::addDirectionStep()
{
    if (dirStepCount > 7)
        return;

    dirStepCount = juce::jmax (0, dirStepCount);
    // The old count is the index of the first hidden knob: with 3 steps, knob 3 appears and the
    // count becomes 4. The early return at 8 keeps this index inside the array.
    directionStepKnobs[(size_t) dirStepCount].setVisible (true);
    ++dirStepCount;
    commitDirectionBank();
    refreshDirectionReadState();
    resized();
    fire (onOffsetSettingsChanged);
}

void SequenceControls::removeDirectionStep()
{
    if (dirStepCount < 1)
        return;

    // Decrementing first makes the count the index of the last visible knob: from 4 steps, knob 3
    // is hidden.
    --dirStepCount;
    directionStepKnobs[(size_t) dirStepCount].setVisible (false);
    commitDirectionBank();
    refreshDirectionReadState();
    resized();
    fire (onOffsetSettingsChanged);
}

//==============================================================================
void SequenceControls::clickStackBank (int bank)
{
    if (settings == nullptr)
        return;

    // Saves the outgoing bank while its index is still selected. Unlike a click on a direction
    // bank, switching stack banks also fires its settings callback.
    commitStackBank();
    settings->selectedStkBank = juce::jlimit (0, 11, bank);
    loadStackBank (settings->selectedStkBank);
    recolourBankButtons();
    repaint();
    fire (onStackSettingsChanged);
}

void SequenceControls::pinStackBank (int bank)
{
    if (settings == nullptr)
        return;

    commitStackBank();
    settings->selectedStkBank = settings->globalStkBankIdx = juce::jlimit (0, 11, bank);
    loadStackBank (settings->selectedStkBank);
    recolourBankButtons();
    fire (onStackSettingsChanged);
}

// In cycleNotes mode the knob holds a direction of -1, 0 or 1; otherwise it spans -500 to 500.
// Entering from another mode keeps just the sign, so -120 becomes -1 and reads "Dn". When
// previousMode is already cycleNotes the value is left for the caller to set.
void SequenceControls::configureArpKnob (int previousMode)
{
    if (ratchetMode == RatchetStackMode::cycleNotes)
    {
        // Read before the range shrinks, so the sign is taken from the value as the user left it.
        const auto v = arpKnob.getValue();
        arpKnob.setLabel ("Dir");
        arpKnob.valueToText = [] (int x) { return x < 0 ? juce::String ("Dn") : x > 0 ? juce::String ("Up")
                                                                                      : juce::String ("Ord"); };
        arpKnob.setRange (-1, 1);

        if (previousMode != RatchetStackMode::cycleNotes)
            arpKnob.setValue (v < 0 ? -1 : v > 0 ? 1
                                                 : 0,
                              juce::dontSendNotification);
    }
    else
    {
        arpKnob.setLabel ("Arp");
        arpKnob.valueToText = {};
        arpKnob.setRange (-500, 500);
    }
}

// Keeps three things in agreement: the count, the visible knobs and the gate's upper limit. A gate
// above the new count is pulled down, so going from 5 notes to 3 turns a gate of 4 into 3. Layout
// is not updated here; callers do that with resized.
void SequenceControls::setStackNoteCount (int count)
{
    stackNoteCount = juce::jlimit (0, 8, count);

    for (int i = 0; i < 8; ++i)
        stackNoteKnobs[(size_t) i].setVisible (i < stackNoteCount);

    gateKnob.setRange (0, stackNoteCount);
    const auto gate = gateKnob.getValue();

    if (gate < 0)
        gateKnob.setValue (0, juce::dontSendNotification);
    else if (gate > stackNoteCount)
        gateKnob.setValue (stackNoteCount, juce::dontSendNotification);
}

void SequenceControls::loadStackBank (int bank)
{
    if (settings == nullptr)
        return;

    const auto& b = settings->stkBanks[(size_t) juce::jlimit (0, 11, bank)];
    // The count cannot exceed the stored entries, which keeps the copy loop below in bounds: 3
    // entries with a knobCount of 5 load 3 notes.
    const auto count = juce::jlimit (0, 8, juce::jmin ((int) b.entries.size(), b.knobCount));

    // Resets all the knobs first, so those beyond the new count do not retain notes and toggles
    // from the previous bank.
    for (auto& knob : stackNoteKnobs)
    {
        knob.setSliderValue (1, juce::dontSendNotification);
        knob.toggled = false;
    }

    setStackNoteCount (count);

    const auto previous = ratchetMode;
    ratchetMode = juce::jlimit (0, 2, b.ratchetModeStack);
    method = juce::jlimit (0, 1, b.method);
    reachIgnoresMethod = b.reachIgnoresMethod;
    ratchetButton.setButtonText (ratchetNames[ratchetMode]);
    methodButton.setButtonText (method == 0 ? "Stay" : reachIgnoresMethod ? "Reach*"
                                                                          : "Reach");

    // Passing cycleNotes as the previous mode skips the sign conversion, since the outgoing knob
    // value means nothing for this bank; the next line sets the stored one.
    configureArpKnob (ratchetMode == RatchetStackMode::cycleNotes ? RatchetStackMode::cycleNotes : previous);
    arpKnob.setValue (ratchetMode == RatchetStackMode::cycleNotes ? juce::jlimit (-1, 1, b.arpMs) : b.arpMs, juce::dontSendNotification);
    // A stored gate outside 0 to count falls back to the full count. With 4 notes, -1 loads as 4,
    // while 0 is a valid setting and stays 0.
    gateKnob.setValue (b.gateCount >= 0 && b.gateCount <= count ? b.gateCount : count, juce::dontSendNotification);

    for (int i = 0; i < count; ++i)
    {
        auto& knob = stackNoteKnobs[(size_t) i];
        knob.setSliderValue (b.entries[(size_t) i].offset, juce::dontSendNotification);
        knob.toggled = b.entries[(size_t) i].isSemitone;
        knob.repaint();
    }

    resized();
}

void SequenceControls::commitStackBank()
{
    if (settings == nullptr)
        return;

    auto& b = settings->stkBanks[(size_t) juce::jlimit (0, 11, settings->selectedStkBank)];
    b.knobCount = stackNoteCount;
    b.arpMs = arpKnob.getValue();
    // An empty stack stores -1 rather than 0, because 0 is a real gate setting when there are
    // notes.
    b.gateCount = stackNoteCount > 0 ? gateKnob.getValue() : -1;
    b.ratchetModeStack = ratchetMode;
    b.method = method;
    b.reachIgnoresMethod = reachIgnoresMethod;
    // Shrinking discards the entries past the count, so unlike direction steps, removed stack
    // notes are not kept in the bank.
    b.entries.resize ((size_t) stackNoteCount, StkEntry { 1, false });

    for (int i = 0; i < stackNoteCount; ++i)
    {
        b.entries[(size_t) i].offset = (int) stackNoteKnobs[(size_t) i].getValue();
        b.entries[(size_t) i].isSemitone = stackNoteKnobs[(size_t) i].toggled;
    }
}

void SequenceControls::stackChanged()
{
    commitStackBank();
    fire (onStackSettingsChanged);
}

void SequenceControls::ratchetClicked()
{
    const auto previous = ratchetMode;
    ratchetMode = (ratchetMode + 1) % 3;
    ratchetButton.setButtonText (ratchetNames[ratchetMode]);
    configureArpKnob (previous);
    commitStackBank();
    fire (onStackSettingsChanged);
}

// Returning to Stay clears reachIgnoresMethod, so the click after that shows plain "Reach". A
// "Reach*" set by a loaded bank is thus lost after one round of clicks.
void SequenceControls::methodClicked()
{
    method = (method + 1) % 2;

    if (method == 0)
        reachIgnoresMethod = false;

    methodButton.setButtonText (method == 0 ? "Stay" : reachIgnoresMethod ? "Reach*"
                                                                          : "Reach");
    commitStackBank();
    fire (onStackSettingsChanged);
}

void SequenceControls::addStackNote()
{
    if (stackNoteCount > 7)
        return;

    commitStackBank();
    auto& knob = stackNoteKnobs[(size_t) stackNoteCount];
    // The hidden knob may still hold a note removed earlier, so it is reset before being shown.
    knob.setSliderValue (1, juce::dontSendNotification);
    knob.toggled = false;
    setStackNoteCount (stackNoteCount + 1);
    // Adding a note opens the gate to the full new count, whatever it was: 2 of 3 becomes 4 of 4.
    // The second commit is what saves the new note and this gate.
    gateKnob.setValue (stackNoteCount, juce::dontSendNotification);
    commitStackBank();
    resized();
    fire (onStackSettingsChanged);
}

void SequenceControls::removeStackNote()
{
    if (stackNoteCount <= 0)
        return;

    commitStackBank();
    setStackNoteCount (stackNoteCount - 1);
    // The gate follows the new count here as well. Removing the last note leaves it at 0, which
    // commitStackBank stores as -1.
    gateKnob.setValue (stackNoteCount, juce::dontSendNotification);
    commitStackBank();
    resized();
    fire (onStackSettingsChanged);
}

//==============================================================================
void SequenceControls::configureResolutionKnob (bool limitValueFirst)
{
    // Derives range, label and position from clockWork, so the mode in clockWork must be current
    // before the call. The final position always comes from the stored value for that mode;
    // limitValueFirst merely brings the old position inside the new range before the range
    // changes.
    int lo = 1, hi = 10, value = 1;

    switch (clockWork.clockModeState)
    {
        case ClockMode::linesPerBeat:
            hi = 3;
            value = juce::jlimit (1, 3, clockWork.clockLpbBeatUnit);
            break;
        case ClockMode::fit:
            hi = 5;
            // Fit values are stored from 0 but knob positions start at 1, so 0 shows as position
            // 1, "8 Bars", and 4 as position 5, "1/2 Bar".
            value = juce::jlimit (0, 4, clockWork.clockFitValue) + 1;
            break;
        default: value = stepPositionOfResolution (clockWork.clockResolutionValue); break;
    }

    if (limitValueFirst)
        resolutionKnob.setValue (juce::jlimit (lo, hi, resolutionKnob.getValue()), juce::dontSendNotification);

    // The formatter captures a copy of the mode, so its labels stay tied to the range set here
    // until the knob is configured again.
    const auto mode = clockWork.clockModeState;
    resolutionKnob.setRange (lo, hi);
    resolutionKnob.setValueToText ([mode] (int p) { return resolutionText (mode, p); });
    resolutionKnob.setValue (value, juce::dontSendNotification);
}

// The same knob edits a different field in each mode. The value goes to clockWork and to the bank
// at once, so a later commitClockBank does not put an old one back.
void SequenceControls::resolutionChanged (int position)
{
    if (settings == nullptr)
        return;

    auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];

    switch (clockWork.clockModeState)
    {
        case ClockMode::linesPerBeat:
            clockWork.clockLpbBeatUnit = bank.clockLpbBeatUnit = juce::jlimit (1, 3, position);
            break;

        case ClockMode::fit:
            clockWork.clockFitValue = bank.clockFitValue = juce::jlimit (0, 4, position - 1);
            break;

        default:
        {
            // Converts knob order to stored numbering: position 10 stores 7 and position 1 stores
            // 10. This is the one branch that calls onClockModeChanged, and it passes the
            // resolution, not the mode.
            const auto r = resolutionOfStepPosition (position);
            clockWork.clockResolutionValue = bank.clockResolutionValue = r;

            if (onClockModeChanged)
                onClockModeChanged (r);

            break;
        }
    }

    fire (onCommitRequested);
    resolutionKnob.repaint();
    fire (onControlsChanged);
}

void SequenceControls::clockModeClicked()
{
    if (settings == nullptr)
        return;

    auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];
    // Steps from the bank's mode after clamping it, so an out-of-range value cannot reach the name
    // table; 2 wraps to 0.
    bank.clockModeState = (juce::jlimit (0, 2, bank.clockModeState) + 1) % 3;
    // clockWork has to be updated before the next calls, as the knob setup, the button text and
    // the visibility all read the mode from it.
    clockWork.clockModeState = bank.clockModeState;
    configureResolutionKnob (true);
    clockModeButton.setButtonText (clockModeNames[clockWork.clockModeState]);
    updateClockVisibility();
    resized();
    setPlayingClockReadSilently (-1);
    fire (onCommitRequested);
    resolutionKnob.repaint();

    if (onClockModeChanged)
        onClockModeChanged (bank.clockResolutionValue);

    fire (onControlsChanged);
}

// Rhythm applies to the noteValue mode alone, and the swing knob additionally needs the swung
// rhythm. Because clockModeButton's own visibility stands for the group's, call this again after
// showing or hiding that button.
void SequenceControls::updateClockVisibility()
{
    const auto rhythmShown = clockModeButton.isVisible() && clockWork.clockModeState == ClockMode::noteValue;
    rhythmCombo.setVisible (rhythmShown);
    swingKnob.setVisible (rhythmShown && clockWork.clockRhythmMode == SwingType::swung);
}

void SequenceControls::rhythmChanged()
{
    if (settings == nullptr)
        return;

    auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];
    // Combo IDs 1 to 3 become modes 0 to 2; with nothing selected JUCE returns 0, and the clamp
    // turns the resulting -1 into 0.
    clockWork.clockRhythmMode = bank.clockRhythmMode = juce::jlimit (0, 2, rhythmCombo.getSelectedId() - 1);
    updateClockVisibility();
    fire (onCommitRequested);
    resized();
    fire (onControlsChanged);
}

void SequenceControls::swingChanged (int value)
{
    if (settings == nullptr)
        return;

    auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];
    clockWork.clockSwingPercent = bank.clockSwingPercent = juce::jlimit (10, 90, value);
    fire (onCommitRequested);
    fire (onControlsChanged);
}

// Loads into clockWork and the controls without changing selectedClkBank, which later edits write
// to, so a caller switching banks has to set that index itself. With notify false, the commit
// request and the two change callbacks at the end are skipped.
void SequenceControls::loadClockBank (int bank, bool notify)
{
    if (settings == nullptr || bank < 0 || bank > 3)
        return;

    const auto& b = settings->clkBanks[(size_t) bank];
    // The sync mode is read from settings, not from the bank, so it is shared by all the clock
    // banks.
    syncWork = juce::jlimit (0, 2, settings->clockSyncMode);
    clockWork.clockModeState = juce::jlimit (0, 2, b.clockModeState);
    clockWork.clockResolutionValue = juce::jlimit (1, 10, b.clockResolutionValue);
    clockWork.clockRhythmMode = juce::jlimit (0, 2, b.clockRhythmMode);
    clockWork.clockSwingPercent = juce::jlimit (10, 90, b.clockSwingPercent);
    // Copied unclamped; configureResolutionKnob limits the fit value and the beat unit when it
    // works out the knob position.
    clockWork.clockFitValue = b.clockFitValue;
    clockWork.clockLinesPerBeat = b.clockLinesPerBeat;
    clockWork.clockLpbBeatUnit = b.clockLpbBeatUnit;
    clockWork.clockReadValue = juce::jlimit (0, 32, b.clockReadValue);
    clockWork.clockCircles = b.clockCircles;

    // With no runtime, or a step count below 1, the knob still gets a valid top of 1.
    const auto steps = runtime != nullptr ? juce::jmax (1, runtime->stepCount) : 1;
    stepsKnob.setRange (1, steps, 1);
    stepsKnob.setSliderValue (steps, juce::dontSendNotification);

    syncCombo.setSelectedId (syncWork + 1, juce::dontSendNotification);
    clockModeButton.setButtonText (clockModeNames[clockWork.clockModeState]);
    configureResolutionKnob (false);
    rhythmCombo.setSelectedId (clockWork.clockRhythmMode + 1, juce::dontSendNotification);
    swingKnob.setSliderValue (clockWork.clockSwingPercent, juce::dontSendNotification);
    updateClockVisibility();
    setPlayingClockReadSilently (-1);
    refreshClockReads();

    if (notify)
    {
        fire (onCommitRequested);

        if (onClockModeChanged)
            onClockModeChanged (clockWork.clockResolutionValue);

        fire (onControlsChanged);
    }
}

void SequenceControls::commitClockBank()
{
    if (settings == nullptr)
        return;

    auto& b = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];
    settings->clockSyncMode = juce::jlimit (0, 2, syncWork);
    b.clockModeState = clockWork.clockModeState;
    b.clockResolutionValue = clockWork.clockResolutionValue;
    b.clockRhythmMode = juce::jlimit (0, 2, clockWork.clockRhythmMode);
    b.clockSwingPercent = juce::jlimit (10, 90, clockWork.clockSwingPercent);
    b.clockFitValue = clockWork.clockFitValue;
    b.clockLinesPerBeat = clockWork.clockLinesPerBeat;
    b.clockLpbBeatUnit = clockWork.clockLpbBeatUnit;
    b.clockReadValue = juce::jlimit (0, 32, clockWork.clockReadValue);
    // Taken from the runtime at commit time rather than from clockWork, so the stored total is as
    // fresh as the last commit.
    b.clockTotalSteps = runtime != nullptr ? juce::jmax (1, runtime->stepCount) : 1;
    // Derived from the clamped read value and not edited separately: a read value of 0 clears the
    // lock, and 1 to 32 sets it.
    b.durationLocked = b.clockReadValue > 0;
    b.clockCircles = clockWork.clockCircles;
}
