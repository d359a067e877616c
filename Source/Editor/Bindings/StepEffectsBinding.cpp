/*
 * Connects the step effects panel to the focused pattern, the processor and the pattern routes,
 * with the records lock held through each callback. An edit of the steps runs the longest path: it
 * updates the block, the piano, the reset rows and the routes, then commits the intervals and
 * rebuilds the pattern. Bank changes go almost entirely to the focused pattern, while the Void
 * pattern's shifts are written straight into the block's settings. Routing choices go to the
 * routes, and the madrigal ones reload the panel only when the routes answer true.
 */
#include "Editor/Bindings/StepEffectsBinding.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Editor/FocusedPattern.h"
#include "Editor/PatternRoutes.h"

using Binding::call;

StepEffectsBinding::StepEffectsBinding (VeltoAudioProcessor& processorToUse, StepEffects& panelToBind, FocusedPattern& focusedPattern,
                                        PatternRoutes& patternRoutes)
    : processor (processorToUse), panel (panelToBind), focused (focusedPattern), routes (patternRoutes)
{
    // The panel's timers and handlers read and write the focused block's records under the
    // lock a restore on the host's thread and an offline block take too.
    panel.setRecordLock (&processor.getStateLock());
    // The panel has the lock before the first callback is installed, and the callbacks take that
    // same lock again through RecordsLock.
    installEditCallbacks();
    installBankCallbacks();
    installVoidPatternCallbacks();
    installRoutingCallbacks();
}

bool StepEffectsBinding::isLoading() const
{
    return focused.isLoading();
}

void StepEffectsBinding::installEditCallbacks()
{
    panel.onChanged = [this] {
        const Binding::RecordsLock records (processor);
        // While a pattern loads, the panel's change is no edit by the user: none of the steps
        // below run, not even the piano's refresh.
        if (isLoading())
            return;

        // The multipliers go into the block first, so the steps after this one work with the new
        // clocks. Without a focused block only this step is skipped.
        if (auto* block = Binding::focusedBlock (processor))
            block->applyClockMultipliers();

        call (refreshPianoDisplay);
        processor.applyStepResetRows();
        routes.showAgain();
        focused.commitIntervals();
        // The rebuild comes last, after the multipliers, the reset rows and the intervals are all
        // in place.
        focused.apply (true);
    };
    panel.onLayoutChanged = [this] {
        const Binding::RecordsLock records (processor);
        call (layoutChanged);
    };
    panel.onLoadPatternClicked = [this] {
        const Binding::RecordsLock records (processor);
        call (showLoadPatternChooser);
    };
    panel.onSavePatternClicked = [this] {
        const Binding::RecordsLock records (processor);
        call (savePatternFile);
    };
    panel.onPatternFileChosen = [this] (const juce::File& file) {
        const Binding::RecordsLock records (processor);
        call (loadPatternFile, file);
    };
    panel.onSustainModeChanged = [this] (int index) {
        const Binding::RecordsLock records (processor);
        // The panel only shows this setting, which belongs to the sequence controls, so the choice
        // goes to the focused pattern and not into the step effects.
        focused.setSustainMode (index);
    };
    panel.onStopPatternRequested = [this] {
        const Binding::RecordsLock records (processor);
        focused.stop();
    };
    panel.onPatternSyncChanged = [this] (int mode) {
        const Binding::RecordsLock records (processor);
        focused.setClockSyncMode (mode);
    };
}

void StepEffectsBinding::installBankCallbacks()
{
    // The panel has two kinds of bank: this callback switches the step effects' bank, the next one
    // the sequence's. Both name the bank left and the bank entered, and whether the new one starts
    // as a copy of the first.
    panel.onCurrentBankChanged = [this] (int previous, int next, bool copyFromFirst) {
        const Binding::RecordsLock records (processor);
        focused.switchStepEffectsBank (previous, next, copyFromFirst);
    };
    panel.onPrimeBankChanged = [this] (int previous, int next, bool copyFromFirst) {
        const Binding::RecordsLock records (processor);
        focused.switchSequenceBank (previous, next, copyFromFirst);
    };
    panel.onBankActiveChanged = [this] (int bank, bool active) {
        const Binding::RecordsLock records (processor);
        // The switch is kept per block, so it needs a valid focus. The piano below is refreshed
        // either way.
        if (Binding::focusedBlock (processor) != nullptr)
            processor.setBankActive (processor.getFocusedBlock(), bank, active);

        call (refreshPianoDisplay);
    };
    panel.onBankPasted = [this] (int source, int target) {
        const Binding::RecordsLock records (processor);
        focused.pasteSequenceBank (source, target);
    };
    panel.onBanksSwapped = [this] (int a, int b) {
        const Binding::RecordsLock records (processor);
        focused.swapSequenceBanks (a, b);
    };
    panel.onBankReset = [this] (int bank) {
        const Binding::RecordsLock records (processor);
        focused.resetSequenceBank (bank);
    };
}

void StepEffectsBinding::installVoidPatternCallbacks()
{
    // A Void pattern keeps its velocity and shifts in its own settings; an ordinary one's
    // velocity button is the sequence controls' own.
    panel.onVelocityThroughChanged = [this] (bool on) {
        const Binding::RecordsLock records (processor);
        focused.setVelocityThrough (on);
    };
    panel.onShiftChanged = [this] (int value) {
        const Binding::RecordsLock records (processor);
        // A shift is kept only for a Void pattern; for an ordinary one, or with no focus, the
        // value is dropped. The limit cuts it to two octaves either way, so 5 is stored as 2 and
        // -3 as -2.
        if (auto* block = Binding::focusedBlock (processor); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidOctaveShift = juce::jlimit (-2, 2, value);
    };
    panel.onWideShiftChanged = [this] (int value) {
        const Binding::RecordsLock records (processor);
        // The same rule with a wider range, in semitones: 9 is stored as 7, and -4 stays -4.
        if (auto* block = Binding::focusedBlock (processor); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidSemitoneShift = juce::jlimit (-7, 7, value);
    };
    panel.onWideShiftToggled = [this] (bool on) {
        const Binding::RecordsLock records (processor);
        // Only the choice between the two shifts changes. Both values stay in the settings, so
        // turning the mode back finds the octave shift as it was left.
        if (auto* block = Binding::focusedBlock (processor); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidShiftSemitoneMode = on;
    };
}

void StepEffectsBinding::installRoutingCallbacks()
{
    panel.onMadrigalInputChosen = [this] (bool takes, int source) {
        const Binding::RecordsLock records (processor);
        // The routes' answer decides the reload: on false the panel keeps what it shows. The
        // focused index is passed unchecked, so the routes have to cope with there being no valid
        // block.
        if (routes.setMadrigalMemberInput (processor.getFocusedBlock(), takes, source))
            panel.reloadFromModel (false);
    };
    panel.onMadrigalOutputChosen = [this] (bool feeds) {
        const Binding::RecordsLock records (processor);
        if (routes.setMadrigalMemberOutput (processor.getFocusedBlock(), feeds))
            panel.reloadFromModel (false);
    };
    panel.canUsePoolInput = [this] (int pool) {
        const Binding::RecordsLock records (processor);
        // The answer is for the focused block at the moment of asking, so it has to be asked again
        // after a change of focus or of the pools.
        return processor.canAddBlockToPool (processor.getFocusedBlock(), pool);
    };
    panel.getPatternChoices = [this] {
        const Binding::RecordsLock records (processor);
        return routes.getPatternChoices();
    };
    panel.getMadrigalRoutingContext = [this] (const StepFxPattern& stepFx) {
        const Binding::RecordsLock records (processor);
        // Uses the step effects the panel passes in, not those of the focused block looked up
        // here.
        return routes.getMadrigalContext (stepFx);
    };
    // The panel's MIDI In and Out choices for the focused pattern are the routing pages' choices.
    panel.onMidiInputRouteChosen = [this] (int code, int source) {
        const Binding::RecordsLock records (processor);
        // The routes take a pattern's index, so the choice is dropped when no valid block is
        // focused. Check and call share one hold of the lock, so no other thread that takes it can
        // replace the blocks in between.
        if (Binding::focusedBlock (processor) != nullptr)
            routes.setInput (processor.getFocusedBlock(), code, source);
    };
    panel.onMidiOutputChannelChosen = [this] (int channel) {
        const Binding::RecordsLock records (processor);
        // The same guard as for the input: without a valid block the channel goes nowhere.
        if (Binding::focusedBlock (processor) != nullptr)
            routes.setOutputChannel (processor.getFocusedBlock(), channel);
    };
}
