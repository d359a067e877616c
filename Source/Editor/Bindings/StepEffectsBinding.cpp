#include "Editor/Bindings/StepEffectsBinding.h"

#include "Editor/Bindings/BindingSupport.h"

using Binding::ask;
using Binding::call;

StepEffectsBinding::StepEffectsBinding (VeltoAudioProcessor& processorToUse, StepEffects& panelToBind)
    : processor (processorToUse), panel (panelToBind)
{
    // The panel's timers and handlers read and write the focused block's records under the
    // lock a restore on the host's thread and an offline block take too.
    panel.setRecordLock (&processor.getStateLock());
    installEditCallbacks();
    installBankCallbacks();
    installVoidPatternCallbacks();
    installRoutingCallbacks();
}

bool StepEffectsBinding::isLoading() const
{
    return ask (isLoadingPattern, false);
}

void StepEffectsBinding::installEditCallbacks()
{
    panel.onChanged = [this]
    {
        if (isLoading())
            return;

        if (auto* block = Binding::focusedBlock (processor))
            block->applyClockMultipliers();

        call (refreshPianoDisplay);
        processor.applyStepResetRows();
        call (rebuildRoutingPages);
        call (commitIntervals);
        call (applySelectedPatternToProcessor, true);
    };
    panel.onLayoutChanged = [this] { call (layoutChanged); };
    panel.onLoadPatternClicked = [this] { call (showLoadPatternChooser); };
    panel.onSavePatternClicked = [this] { call (savePatternFile); };
    panel.onPatternFileChosen = [this] (const juce::File& file) { call (loadPatternFile, file); };
    panel.onSustainModeChanged = [this] (int index) { call (setSustainMode, index); };
    panel.onStopPatternRequested = [this] { call (stopPattern); };
    panel.onPatternSyncChanged = [this] (int mode) { call (setClockSyncMode, mode); };
}

void StepEffectsBinding::installBankCallbacks()
{
    panel.onCurrentBankChanged = [this] (int previous, int next, bool copyFromFirst)
    {
        call (switchStepEffectsBank, previous, next, copyFromFirst);
    };
    panel.onPrimeBankChanged = [this] (int previous, int next, bool copyFromFirst)
    {
        call (switchSequenceBank, previous, next, copyFromFirst);
    };
    panel.onBankActiveChanged = [this] (int bank, bool active)
    {
        if (Binding::focusedBlock (processor) != nullptr)
            processor.setBankActive (processor.getFocusedBlock(), bank, active);

        call (refreshPianoDisplay);
    };
    panel.onBankPasted = [this] (int source, int target) { call (pasteSequenceBank, source, target); };
    panel.onBanksSwapped = [this] (int a, int b) { call (swapSequenceBanks, a, b); };
    panel.onBankReset = [this] (int bank) { call (resetSequenceBank, bank); };
}

void StepEffectsBinding::installVoidPatternCallbacks()
{
    // A Void pattern keeps its velocity and shifts in its own settings; an ordinary one's
    // velocity button is the sequence controls' own.
    panel.onVelocityThroughChanged = [this] (bool on)
    {
        if (auto* block = Binding::focusedBlock (processor); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidVelocityEnabled = on;
        else
            call (setVelocityThrough, on);
    };
    panel.onShiftChanged = [this] (int value)
    {
        if (auto* block = Binding::focusedBlock (processor); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidOctaveShift = juce::jlimit (-2, 2, value);
    };
    panel.onWideShiftChanged = [this] (int value)
    {
        if (auto* block = Binding::focusedBlock (processor); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidSemitoneShift = juce::jlimit (-7, 7, value);
    };
    panel.onWideShiftToggled = [this] (bool on)
    {
        if (auto* block = Binding::focusedBlock (processor); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidShiftSemitoneMode = on;
    };
}

void StepEffectsBinding::installRoutingCallbacks()
{
    panel.onMadrigalInputChosen = [this] (bool takes, int source)
    {
        if (ask (setMadrigalMemberInput, false, processor.getFocusedBlock(), takes, source))
            panel.reloadFromModel (false);
    };
    panel.onMadrigalOutputChosen = [this] (bool feeds)
    {
        if (ask (setMadrigalMemberOutput, false, processor.getFocusedBlock(), feeds))
            panel.reloadFromModel (false);
    };
    panel.canUsePoolInput = [this] (int pool) { return processor.canAddBlockToPool (processor.getFocusedBlock(), pool); };
    panel.getPatternChoices = [this] { return ask (getPatternChoices, std::vector<std::pair<int, juce::String>>()); };
    panel.getMadrigalRoutingContext = [this] (const StepFxPattern& stepFx)
    {
        return ask (getMadrigalRoutingContext, StepEffects::MadrigalRoutingContext(), stepFx);
    };
}
