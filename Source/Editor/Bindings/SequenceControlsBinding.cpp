#include "Editor/Bindings/SequenceControlsBinding.h"

#include "Editor/Bindings/BindingSupport.h"

using Binding::ask;
using Binding::call;

SequenceControlsBinding::SequenceControlsBinding (VeltoAudioProcessor& processorToUse, SequenceControls& panelToBind)
    : processor (processorToUse), panel (panelToBind)
{
    installSettingsCallbacks();
    installEngineCallbacks();
    installWindowCallbacks();
}

bool SequenceControlsBinding::isLoading() const
{
    return ask (isLoadingPattern, false);
}

void SequenceControlsBinding::storeAndApply()
{
    call (storeSequenceSettingsToCurrentBank);
    call (applySelectedPatternToProcessor, true);
}

void SequenceControlsBinding::storeAndApplyToEngines()
{
    if (Binding::focusedBlock (processor) == nullptr)
        return;

    call (storeSequenceSettingsToCurrentBank);
    processor.applySequenceSettingsToEngines (processor.getFocusedBlock());
}

void SequenceControlsBinding::installSettingsCallbacks()
{
    const auto settingsChanged = [this]
    {
        if (! isLoading())
            storeAndApply();
    };

    panel.onPitchSettingsChanged = settingsChanged;
    panel.onDirectionBankChanged = settingsChanged;
    panel.onOffsetSettingsChanged = settingsChanged;
    panel.onStackSettingsChanged = settingsChanged;
    panel.onClockModeChanged = [settingsChanged] (int) { settingsChanged(); };
    panel.onControlsChanged = [this]
    {
        panel.notifySettingsChanged();

        if (! isLoading() && Binding::focusedBlock (processor) != nullptr)
            storeAndApply();

        panel.repaint();
    };
    panel.onVelocityThroughChanged = [this] (bool on)
    {
        if (isLoading())
            return;

        if (auto* block = Binding::focusedBlock (processor))
            block->intervalInput.midiVelocityEnabled = on;

        call (applySelectedPatternToProcessor, true);
    };
}

void SequenceControlsBinding::installEngineCallbacks()
{
    panel.onCommitRequested = [this]
    {
        if (Binding::focusedBlock (processor) == nullptr)
            return;

        panel.refreshFromSettings();
        processor.applySequenceSettingsToEngines (processor.getFocusedBlock());
    };
    panel.onApplyRequested = [this] { processor.applySequenceSettingsToEngines (processor.getFocusedBlock()); };
    panel.onSustainModeChanged = [this] { storeAndApplyToEngines(); };
    panel.onTransposeModeChanged = [this]
    {
        auto* block = Binding::focusedBlock (processor);

        if (block == nullptr)
            return;

        storeAndApplyToEngines();

        if (block->seqSettings.midiTransposeActive)
        {
            processor.stopBlockNotes (processor.getFocusedBlock());
        }
        else
        {
            panel.setLiveNote (-1, true);
            call (applySelectedPatternToProcessor, false);
        }
    };
    panel.onStopPatternRequested = [this]
    {
        if (Binding::focusedBlock (processor) != nullptr)
            processor.stopBlock (processor.getFocusedBlock());
    };
}

void SequenceControlsBinding::installWindowCallbacks()
{
    panel.onLoopStateChanged = [this] (int state)
    {
        call (setLoopStateMarker, state == 1 ? 1 : (state == 2 ? 2 : 0));
        call (applySelectedPatternToProcessor, true);
    };
    panel.onSequenceInputChanged = [this]
    {
        if (! isLoading())
            call (commitIntervals);
    };
    panel.onDurationLockChanged = [this] (bool on) { call (setDurationLocked, on); };
    panel.onDirectionReadStateChanged = [this] (bool on)
    {
        call (setPerStepDirectionActive, on);
        call (applySelectedPatternToProcessor, true);
    };
}
