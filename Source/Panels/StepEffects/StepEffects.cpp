/*
 * Builds and wires the step panel, then keeps its controls, the bank being edited and the owner in
 * agreement. A reload runs in a fixed order: rebuild the columns, load the knobs from the cue
 * bank, refresh the boxes, update visibility, lay out, repaint. Knob turns go through the record
 * lock and the knob rows' logic, while the bank strip, routing and lane parts report back through
 * callbacks wired here. The cue bank is the one edited, but getCurrentBankView describes the live
 * bank, which may be another. The playing step arrives through an atomic, and its repaint is
 * posted to the message thread.
 */
#include "Panels/StepEffects/StepEffects.h"

#include "Panels/StepEffects/StepPatternOptions.h"
#include "Panels/StepEffects/StepValueTexts.h"
#include "Widgets/EmbeddedResources.h"
#include "State/FileLocations.h"
#include "Widgets/Palette.h"

namespace
{
    const juce::Colour comboColour (Palette::controlFace);
    const juce::Colour controlTextColour (Palette::controlText);
    const juce::Colour toggledTextColour (Palette::controlTextOn);

    struct KnobSetup
    {
        const char* tooltip;
        int min, max, initial;
    };

    // configureStepKnob indexes this table with the knob kind, so the rows must stay in the order
    // of the StepRow enumerators; a new kind needs its row at the same position.
    constexpr KnobSetup knobSetups[stepRowKinds] = {
        { "Step Direction", -12, 12, 1 },
        { "Velocity", 0, 127, 100 },
        { "Rest", 0, 2, 0 },
        { "Gate", 10, 100, 100 },
        { "Duration", 0, 13, 0 },
        { "Step Stack Bank", 0, 12, 0 },
        { "Stack Gate", 0, 0, 0 },
        { "Ratchet #", 1, 8, 1 },
        { "Ratchet Type", 1, 5, 1 },
        { "Alternative", 1, 1, 1 },
        { "MIDI CC Value", 0, 127, 0 },
        { "MIDI CC Value", 0, 127, 0 },
        { "MIDI CC Value", 0, 127, 0 },
        { "MIDI CC Value", 0, 127, 0 },
        { "MIDI CC Value", 0, 127, 0 },
        { "MIDI CC Value", 0, 127, 0 },
        { "MIDI CC Value", 0, 127, 0 },
        { "MIDI CC Value", 0, 127, 0 },
    };

    juce::String plainNumberText (int v) { return juce::String (v); }

    /** The rest glyph of a step follows its duration: a dotted value gets "."
        after the rest of the next longer note; no duration shows a quarter rest. */
    juce::String restGlyphForDuration (int duration, bool locked)
    {
        // Odd durations are plain notes and even ones dotted: 5 gives rest (2), 4 gives rest (2)
        // with a dot, and 13 gives rest (6). Values outside 1..13, and a locked duration, fall
        // back to rest (3), which is also what 7 stands for.
        if (locked || duration < 1 || duration > 13 || duration == 7)
            return StepGlyphs::rest (3);

        if (duration % 2 == 1)
            return StepGlyphs::rest ((duration - 1) / 2);

        return StepGlyphs::rest (duration / 2) + ".";
    }

    void styleCombo (juce::ComboBox& box, const juce::String& tooltip)
    {
        box.setTooltip (tooltip);
        box.setColour (juce::ComboBox::backgroundColourId, comboColour);
        box.setColour (juce::ComboBox::textColourId, controlTextColour);
        box.setColour (juce::ComboBox::outlineColourId, juce::Colours::black.withAlpha (0.5f));
    }

    void styleButton (juce::TextButton& button, const juce::String& text, const juce::String& tooltip, juce::Colour colour)
    {
        button.setButtonText (text);
        button.setTooltip (tooltip);
        button.setColour (juce::TextButton::buttonColourId, colour);
        // The face has the same colour in both toggle states, so only the text colour tells
        // whether the button is on.
        button.setColour (juce::TextButton::buttonOnColourId, colour);
        button.setColour (juce::TextButton::textColourOffId, controlTextColour);
        button.setColour (juce::TextButton::textColourOnId, toggledTextColour);
    }

    /** Sets a knob's value without telling anyone. */
}

//==============================================================================
StepEffects::StepEffects (StepFxPattern* modelToEdit)
    : selfReference (this)
{
    model = modelToEdit;

    // The modes the banks arrive with are replaced here, before the refreshes at the end of the
    // constructor read the pattern. setModel does not do this for a later pattern.
    if (model != nullptr)
        for (auto& bank : model->banks)
            bank.mode = BankStepMode::rowPerStep;

    stackNoteCounts.forgetAll();

    tabStrip.onTabChosen = [this] (int tab) {
        // setTab takes no lock itself, yet it refreshes routing and matrix rows from the records,
        // so the handler locks first.
        const StateLock::ScopedLockIfAny records (recordLock);
        setTab (tab);
    };
    tabStrip.addTo (*this);
    patternTitle.addTo (*this);
    buildBankControls();
    buildHeaderControls();

    // The step area: every knob of every step exists from now on and is only
    // moved, shown or hidden later.
    viewport.setViewedComponent (&rowContent, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    scrollBars = makeHoverFadingScrollBars (viewport, *this);

    // Other methods dereference these pointers without a test, so the whole grid has to be filled
    // before the first refresh or layout below.
    for (int kind = 0; kind < stepRowKinds; ++kind)
        for (int step = 0; step < maxStepRows; ++step)
            configureStepKnob ((Knob) kind, step);

    if (model != nullptr)
    {
        for (auto& bank : model->banks)
            bank.mode = BankStepMode::played (bank.mode);

        growStepList (model->banks[0].PatternEntries, 1);
    }

    patternMatrix.onChanged = [this] { notifyChanged(); };
    // Without an interval getter the matrix is told there is one step, never zero.
    patternMatrix.getIntervalStepCount = [this] { return getIntervalSteps ? (int) getIntervalSteps().size() : 1; };
    addAndMakeVisible (patternMatrix);
    wireShapingControls();
    wireBankStripAndRouting();
    bankStrip.refreshBankButtons();
    refreshMidiRouting();
    patternMatrix.rebuildMatrixRows();
    updateVisibility();
    // This comes last because it shows and lays out everything built above. onLayoutChanged is
    // still empty at this point, so the owner hears nothing of this first tab.
    setTab (StepFxTab::intervals);
}

void StepEffects::buildBankControls()
{
    // Cut and Fold: their ranges and handlers follow the interval steps.
    addAndMakeVisible (cutFold.getCutKnob());
    addAndMakeVisible (cutFold.getFoldKnob());

    bankStrip.addButtonsTo (*this);
}

void StepEffects::buildHeaderControls()
{
    // Header controls.
    styleCombo (monoPolyBox, "Mono / Poly");
    monoPolyBox.addItem ("Monophonic", 1);
    monoPolyBox.addItem ("Polyphonic", 2);
    // The item ids are 1 for mono and 2 for poly; without a model the box stands on mono. It is
    // set silently, so that building the panel does not count as a choice by the user.
    monoPolyBox.setSelectedId (model != nullptr && model->midiInputHandling == MidiInputHandling::bankMode ? 2 : 1, juce::dontSendNotification);

    auto& playModeBox = playControls.getPlayModeBox();
    auto& syncBox = playControls.getSyncBox();
    styleCombo (playModeBox, "Play Mode");
    styleCombo (syncBox, "Pattern Sync");

    auto& midiInBox = midiRouting.getMidiInBox();
    auto& midiOutBox = midiRouting.getMidiOutBox();
    auto& clockMultiplierBox = midiRouting.getClockMultiplierBox();
    styleCombo (midiInBox, "MIDI In");
    styleCombo (midiOutBox, "MIDI Out");
    styleCombo (clockMultiplierBox, "Pattern MIDI Clock Multiplier");

    for (auto* box : { &monoPolyBox, &playModeBox, &syncBox, &midiInBox, &midiOutBox, &clockMultiplierBox })
    {
        box->setLookAndFeel (&comboLookAndFeel.get());
        addAndMakeVisible (*box);
    }

    monoPolyBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        monoPolyChosen();
    };
    auto& stepResetButton = playControls.getStepResetButton();
    auto& velocityButton = playControls.getVelocityButton();
    styleButton (stepResetButton, "*", "Step Reset", Palette::stepResetFace);
    styleButton (velocityButton, "Vel", "Velocity Through", Palette::velocityFace);
    auto& addLaneButton = laneControls.getAddLaneButton();
    auto& removeLaneButton = laneControls.getRemoveLaneButton();
    styleButton (addLaneButton, "+", "Add MIDI CC Lane", comboColour);
    styleButton (removeLaneButton, "-", "Remove MIDI CC Lane", comboColour);

    for (auto* button : { &stepResetButton, &velocityButton, &addLaneButton, &removeLaneButton })
    {
        button->setLookAndFeel (&controlsLookAndFeel);
        addAndMakeVisible (*button);
    }

    buildShiftAndLaneKnobs();
}

void StepEffects::buildShiftAndLaneKnobs()
{
    // The shift and lane knobs are added hidden, unlike the header controls, and stay so until
    // something makes them visible.
    addChildComponent (playControls.getShiftKnob());

    for (int k = 0; k < maxCcLanes; ++k)
        addChildComponent (laneControls.getLaneKnob (k));
}

StepEffects::~StepEffects()
{
    // The timer stops first, so that no tick can run while the getters and the model are being
    // taken away.
    stopTimer();
    getStepNamesGetter = {};
    getIntervalSteps = {};
    stackNoteCounts.getCount = {};
    playControls.getSettings = {};

    // The owner's callbacks are emptied so that nothing triggered during the teardown can call
    // into an owner that may itself be half destroyed.
    onLayoutChanged = {};
    onLoadPatternClicked = {};
    onSavePatternClicked = {};
    onPatternFileChosen = {};
    onSustainModeChanged = {};
    onStopPatternRequested = {};
    onVelocityThroughChanged = {};
    onPatternSyncChanged = {};
    onShiftChanged = {};
    onWideShiftChanged = {};
    onWideShiftToggled = {};
    onChanged = {};
    onCurrentBankChanged = {};
    onBankPasted = {};
    onBanksSwapped = {};
    onBankReset = {};
    onBankActiveChanged = {};
    onPrimeBankChanged = {};
    getPatternChoices = {};
    canUsePoolInput = {};
    onPoolInputRefused = {};
    getMadrigalRoutingContext = {};
    onMadrigalInputChosen = {};
    onMadrigalOutputChosen = {};
    onMidiInputRouteChosen = {};
    onMidiOutputChannelChosen = {};

    model = nullptr;
    // The row area keeps a plain pointer back to the panel, which must not outlive the panel's own
    // parts.
    rowContent.panel = nullptr;

    // JUCE expects no component to refer to a look and feel when that object dies. Both look and
    // feels are members declared ahead of these controls, so they still exist here. A control
    // given one in buildHeaderControls needs its entry in these lists too.
    for (auto* box : { &monoPolyBox, &playControls.getPlayModeBox(), &playControls.getSyncBox(), &midiRouting.getMidiInBox(),
                       &midiRouting.getMidiOutBox(), &midiRouting.getClockMultiplierBox() })
        box->setLookAndFeel (nullptr);

    for (auto* button : { &playControls.getStepResetButton(), &playControls.getVelocityButton(), &laneControls.getAddLaneButton(),
                          &laneControls.getRemoveLaneButton() })
        button->setLookAndFeel (nullptr);

    // The fading scroll bars were made for the viewport and this panel, so they go while both are
    // still whole.
    scrollBars.reset();
}

//==============================================================================
void StepEffects::configureStepKnob (Knob kind, int step)
{
    const auto& setup = knobSetups[(int) kind];
    std::function<juce::String (int)> text;

    switch (kind)
    {
        case Knob::direction: text = stepDirectionText; break;
        case Knob::rest:
            // 0 shows "-", 1 the rest glyph and 2 "Skip". The glyph is worked out from the step's
            // duration knob each time the text is asked for, so a change of duration has to
            // repaint the rest knobs.
            text = [this, step] (int v) -> juce::String {
                if (v <= 0) return "-";
                if (v >= 2) return "Skip";
                // Rest comes before Duration in the kinds, so while the constructor fills the grid
                // this pointer can still be null; the duration then counts as 0.
                const auto& duration = stepKnobs[(size_t) Knob::duration][(size_t) step];
                return restGlyphForDuration (duration != nullptr ? (int) duration->getValue() : 0, durationLocked);
            };
            break;
        case Knob::gate: text = stepGateText; break;
        case Knob::duration: text = stepDurationText; break;
        case Knob::stackBank: text = stackBankText; break;
        case Knob::stackGate: text = nonNegativeNumberText; break;
        case Knob::ratchetType: text = [this, step] (int v) { return ratchetTypeText (v, knobRows.getDelaySyncValue (step)); }; break;
        case Knob::alternative: text = alternativeText; break;
        case Knob::velocity:
        case Knob::ratchetCount:
        case Knob::lane1:
        case Knob::lane2:
        case Knob::lane3:
        case Knob::lane4:
        case Knob::lane5:
        case Knob::lane6:
        case Knob::lane7:
        case Knob::lane8:
            text = plainNumberText;
            break;
    }

    auto knob = std::make_unique<CircleKnob> (setup.tooltip, std::move (text));
    knob->setTooltip (setup.tooltip);
    knob->setRange (setup.min, setup.max, 1.0);
    knob->setSliderValue (setup.initial, juce::dontSendNotification);
    knob->colourStyle = knobColourStyle (StepKnobState::Follow);

    // This kind carries a second value beside the type, from 0 to 5000 in drag steps of 5 and
    // shown as milliseconds.
    if (kind == Knob::ratchetType)
    {
        knob->auxMin = 0;
        knob->auxMax = 5000;
        knob->auxDragStep = 5;
        knob->auxValueToText = millisecondText;
    }

    // The table gives this kind the range 0..0, so there is nothing to turn at first and the knob
    // starts disabled and faint.
    if (kind == Knob::stackGate)
    {
        knob->setEnabled (false);
        knob->setAlpha (0.34f);
    }

    // Kind and step are captured by value, so each knob knows its own cell; the value passed in is
    // ignored because stepKnobChanged reads it from the knob.
    knob->onValueChange = [this, kind, step] (int) {
        const StateLock::ScopedLockIfAny records (recordLock);
        stepKnobChanged (kind, step);
    };
    rowContent.addChildComponent (*knob);
    // wireShapingKnob is given only the kind and step, so the knob must already be in its place in
    // the grid for it to be found.
    stepKnobs[(size_t) kind][(size_t) step] = std::move (knob);
    wireShapingKnob (kind, step);
}

void StepEffects::stepKnobChanged (Knob kind, int step)
{
    // While loadingKnobs is set, a value change comes from filling the knobs and must not be
    // treated as an edit.
    if (loadingKnobs || model == nullptr)
        return;

    syncKnobRows();
    knobRows.knobEdited ((StepRow) kind, step, (int) stepKnobs[(size_t) kind][(size_t) step]->getValue());
    showKnobRows();

    // The whole rest row is repainted, since one edit may reach more steps than the one turned and
    // the glyphs depend on the durations.
    if (kind == Knob::duration)
        for (auto& rest : stepKnobs[(size_t) Knob::rest])
            rest->repaint();
}

CircleKnob& StepEffects::getStepKnob (Knob kind, int step)
{
    // A step outside the rows is clamped to the first or last one, so a caller gets a knob for any
    // step number.
    return *stepKnobs[(size_t) kind][(size_t) juce::jlimit (0, maxStepRows - 1, step)];
}

//==============================================================================
void StepEffects::notifyChanged()
{
    if (onChanged)
        onChanged();
}

StepFxBank* StepEffects::cueBankOf() const
{
    // The stored index is clamped to 0..3, so the result is null only when there is no model.
    // Callers that have already tested the model may use the bank without a second test.
    return model != nullptr ? &model->banks[(size_t) juce::jlimit (0, 3, model->cueBank)] : nullptr;
}

std::vector<IntervalEntry>* StepEffects::shownList() const
{
    auto* bank = cueBankOf();
    return bank != nullptr ? &alternateList (*bank, bank->viewedAlternate) : nullptr;
}

int StepEffects::getCcLaneCount() const
{
    auto* bank = cueBankOf();
    // The limit keeps a stored count within the lane knobs that exist; without a model there are
    // no lanes.
    return bank != nullptr ? juce::jlimit (0, maxCcLanes, bank->midiCcLaneCount) : 0;
}

int StepEffects::getShownAlternate (int step) const
{
    return shownAlternate[(size_t) juce::jlimit (0, maxStepRows - 1, step)];
}

StepColumnLayout StepEffects::computeColumnLayout() const
{
    // The leading colons select the free function; without them the name would mean this method.
    return ::computeColumnLayout (currentTab, perStepDirectionActive, getCcLaneCount());
}

void StepEffects::repaintRows()
{
    rowContent.repaint();
}

void StepEffects::updateTimer()
{
    // The timer is needed only while there is a getter whose answers can change unannounced. Each
    // setter of these three getters calls this, so installing an empty one can also stop it.
    if (getStepNamesGetter || getIntervalSteps || stackNoteCounts.getCount)
        startTimerHz (12);
    else
        stopTimer();
}

//==============================================================================
void StepEffects::setModel (StepFxPattern* newModel)
{
    // A row armed for learning belongs to the pattern it was armed in.
    if (newModel != model)
        patternMatrix.forgetArmedLearnRow();

    model = newModel;
    // No repaint message is posted for this reset, because the rows are repainted at the end of
    // this method anyway.
    playingStep.store (-1);
    stackNoteCounts.forgetAll();
    shownAlternate.fill (0);
    refreshMidiRouting();
    patternMatrix.rebuildMatrixRows();
    updateVisibility();
    resized();
    repaintRows();
}

// Brings the whole panel up to date after the pattern's contents changed from outside. The columns
// are rebuilt before the knobs are loaded into them, and layout comes after visibility. With
// resetSlotCounts, only the cue bank's slot settings return to one slot and off; the other banks
// keep theirs.
void StepEffects::reloadFromModel (bool resetSlotCounts)
{
    if (model == nullptr)
        return;

    stackNoteCounts.forgetAll();

    if (resetSlotCounts)
    {
        auto* bank = cueBankOf();
        bank->stackBankSlotCount = 1;
        bank->clockBankSlotCount = 1;
        bank->stackBankSlotsOn = false;
        bank->clockBankSlotsOn = false;
    }

    shownAlternate.fill (0);
    rebuildStepColumns();
    loadRowsFromBank();
    refreshMidiRouting();
    patternMatrix.rebuildMatrixRows();
    bankStrip.refreshBankButtons();
    refreshPermanentControls();
    updateVisibility();
    resized();
    repaintRows();
    repaint();
}

void StepEffects::refreshSteps()
{
    if (model == nullptr)
        return;

    storeShownSteps();
    pushLaneSettingsToSteps();
}

void StepEffects::setPatternTitle (const juce::String& name, const juce::String& title)
{
    patternTitle.setPatternTitle (name, title);
    resized();
    repaint();
}

void StepEffects::setVoidPatternMode (bool isVoid)
{
    voidPatternMode = isVoid;
    refreshMidiRouting();
    updateVisibility();
    resized();
    repaint();
}

void StepEffects::setDurationLocked (bool locked)
{
    durationLocked = locked;

    for (auto& knob : stepKnobs[(size_t) Knob::duration])
    {
        knob->setAlpha (locked ? 0.35f : 1.0f);
        knob->setEnabled (! locked);
    }

    // The rest glyph depends on the lock as well, so the rest knobs are redrawn although their
    // values stay the same.
    for (auto& knob : stepKnobs[(size_t) Knob::rest])
        knob->repaint();

    if (auto* list = shownList())
    {
        // A list may be longer than the rows that have knobs; entries beyond maxStepRows are left
        // alone.
        const auto n = juce::jmin ((int) list->size(), maxStepRows);

        for (int i = 0; i < n; ++i)
        {
            auto& entry = (*list)[(size_t) i];
            entry.durationMode = ::entryModeFromState (knobRows.cell (StepRow::duration, i).state);
            // A lock writes 0 as the override but leaves the knob's value in place, so unlocking
            // can restore the note length from the knob. Only the list being shown is rewritten.
            entry.noteDurationOverride = locked ? 0.0f
                                                : (float) noteLengthForIndex ((int) stepKnobs[(size_t) Knob::duration][(size_t) i]->getValue());
        }
    }

    updateVisibility();
    resized();
    repaintRows();
    repaint();
    notifyChanged();
}

void StepEffects::setPerStepDirectionActive (bool active)
{
    if (active == perStepDirectionActive)
        return;

    // The steps are stored while the old flag still holds, because the flag helps decide which
    // columns are shown.
    storeShownSteps();
    perStepDirectionActive = active;
    updateVisibility();
    resized();
    repaintRows();
    repaint();
    notifyChanged();
}

void StepEffects::setStepNamesGetter (std::function<std::vector<juce::String>()> getter)
{
    getStepNamesGetter = std::move (getter);
    refreshStepNames();
    updateTimer();
}

void StepEffects::setIntervalStepsGetter (std::function<std::vector<int>()> getter)
{
    getIntervalSteps = std::move (getter);

    // Only a bank that does not walk its rows takes its columns from the interval steps; for the
    // others a new getter changes nothing on screen.
    if (auto* bank = cueBankOf(); bank != nullptr && ! BankStepMode::walksRows (bank->mode))
    {
        rebuildStepColumns();
        loadRowsFromBank();
        updateVisibility();
        resized();
        repaintRows();
        repaint();
    }

    updateTimer();
}

void StepEffects::setStackNoteCountGetter (std::function<int (int)> getter)
{
    stackNoteCounts.getCount = std::move (getter);
    // Counts read through the former getter say nothing about the new one, so they are dropped
    // before the gate knobs are refreshed.
    stackNoteCounts.forgetAll();
    refreshStackGateKnobs();
    updateTimer();
}

void StepEffects::setPermanentSequenceControlStateGetter (std::function<PermanentSequenceControlState()> getter)
{
    playControls.getSettings = std::move (getter);
    refreshPermanentControls();
}

//==============================================================================
void StepEffects::setPlayingStep (int step)
{
    const auto value = step < 0 ? -1 : step;

    // Negative steps were made -1 above, so -1 followed by -5 is no change. The exchange stores
    // and compares in one go, so a repeated step posts nothing: from -1, the calls 3, 3, 4 post
    // two repaints.
    if (playingStep.exchange (value) == value)
        return;

    // Components may only be touched on the message thread, so the repaint is posted. The safe
    // pointer is copied into the message and reads as null if the panel has been deleted before it
    // is delivered.
    juce::MessageManager::callAsync ([panel = selfReference] {
        if (panel != nullptr)
        {
            ++panel->playingStepRepaints;
            panel->repaintRows();
        }
    });
}

int StepEffects::getSequenceControlsPage() const
{
    return sequenceControlsPageForTab (currentTab);
}

void StepEffects::togglePatternMatrixTab()
{
    // The tab shown before the matrix is not remembered: leaving the matrix leads to the steps
    // tab.
    setTab (currentTab == StepFxTab::patternMatrix ? StepFxTab::steps : StepFxTab::patternMatrix);
}

void StepEffects::setTab (int tab)
{
    currentTab = tab;
    matrixTabShown = tab == StepFxTab::patternMatrix;
    refreshStackNoteCounts();

    // The tab's contents are brought up to date before visibility and layout are worked out.
    if (tab == StepFxTab::midi)
        refreshMidiRouting();
    else if (tab == StepFxTab::patternMatrix)
        patternMatrix.rebuildMatrixRows();

    tabStrip.showTab (tab);
    updateVisibility();
    resized();
    repaintRows();
    repaint();

    // The owner is told after resized, so the bounds and the controls page it asks for already
    // belong to the new tab.
    if (onLayoutChanged)
        onLayoutChanged();
}

//==============================================================================
void StepEffects::wireBankStripAndRouting()
{
    // Knob values on screen are written to the bank before the strip changes or copies it, so the
    // edit works on what the user sees.
    bankStrip.onBeforeBankEdit = [this] { storeShownSteps(); };
    bankStrip.onBankContentsReplaced = [this] (int bank) { refreshAfterBankContents (bank); };
    bankStrip.onCueBankChosen = [this] { reloadAfterBankChoice(); };
    bankStrip.onPrimeBankToggled = [this] { stackNoteCounts.forgetAll(); };
    bankStrip.onBankRoutingToggled = [this] {
        refreshMidiRouting();
        refreshPermanentControls();
        updateVisibility();
        resized();
        repaint();
    };
    bankStrip.onChanged = [this] { notifyChanged(); };

    midiRouting.onInputStored = [this] {
        // Only a pattern fed by another pattern can play "Trig Cycle".
        const auto nowFromPattern = shownMidiInput (*model).code == MidiChannelCode::internalBlock;
        const auto state = playControls.getSettings ? playControls.getSettings() : PermanentSequenceControlState {};

        // The owner is asked to change the mode before refreshPermanentControls reads the settings
        // again; the other way round, the box would keep showing the mode just left. Without a
        // settings getter, default settings are tested instead.
        if (! nowFromPattern && state.sustainMode == PlayMode::trigCycle && onSustainModeChanged)
            onSustainModeChanged (PlayMode::trigFree);

        refreshPermanentControls();
        updateVisibility();
        resized();
        repaint();
    };
    midiRouting.onOutputStored = [this] {
        pushLaneSettingsToSteps();
        resized();
        repaint();
    };
    midiRouting.onChanged = [this] { notifyChanged(); };

    laneControls.isLoading = [this] { return loadingKnobs; };
    // The lane settings go into the steps first, so that propagatePrimeBank already finds the new
    // values there. The owner is told last, when the pattern is complete.
    laneControls.onLaneEdited = [this] {
        pushLaneSettingsToSteps();
        propagatePrimeBank (*model);
        repaint();
        repaintRows();
        notifyChanged();
    };
}

// Choosing a cue bank also puts that bank into rowPerStep and forgets which alternates were shown,
// since those belonged to the bank before. The columns and knobs are then rebuilt in the same
// order as in reloadFromModel.
void StepEffects::reloadAfterBankChoice()
{
    model->banks[(size_t) model->cueBank].mode = BankStepMode::rowPerStep;
    shownAlternate.fill (0);
    stackNoteCounts.forgetAll();
    rebuildStepColumns();
    loadRowsFromBank();
    refreshMidiRouting();
    bankStrip.refreshBankButtons();
    updateVisibility();
    resized();
    repaintRows();
    repaint();
}

//==============================================================================
StepFxBankView StepEffects::getCurrentBankView() const
{
    StepFxBankView view;

    // Without a model the view keeps its defaults: null lists and one step, so a reader has to
    // test the lists before using them.
    if (model == nullptr)
        return view;

    const auto live = juce::jlimit (0, 3, model->liveBank);
    const auto& bank = model->banks[(size_t) live];
    view.mode = BankStepMode::played (bank.mode);

    // Alternates are numbered from 1 and stored from 0, so alternate 3 lands in lists[2]. These
    // are addresses, not copies: the view is good only as long as the pattern and its lists stay
    // in place.
    for (int a = 1; a <= 4; ++a)
        view.lists[(size_t) (a - 1)] = &alternateList (bank, a);

    // The panel's own step count describes the cue bank, so it serves only when that bank is also
    // the live one. Otherwise the count comes from the live bank's entries, with an empty list
    // counted as 1, and its stored fold.
    if (live == juce::jlimit (0, 3, model->cueBank))
        view.stepCount = juce::jlimit (1, maxStepRows, stepCount);
    else
        view.stepCount = snapToFoldDivisor (bank.patternFoldStepCount,
                                            juce::jlimit (1, maxStepRows, (int) bank.PatternEntries.size()));

    view.usesDirection = bank.userDefinedUsesDirection;
    // Fold and cut apply only to a bank that does not walk its rows; for the others 0 is reported,
    // whatever the bank has stored.
    view.foldStepCount = ! BankStepMode::walksRows (bank.mode) ? bank.patternFoldStepCount : 0;
    view.cutStepCount = ! BankStepMode::walksRows (bank.mode) ? bank.patternCutStepCount : 0;
    view.perStepDirection = perStepDirectionActive;
    return view;
}
