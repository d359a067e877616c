/*
 * Takes the sequence controls' callbacks to the focused pattern and to the processor's engines,
 * each under the records lock. Edits go one of two ways: most store the settings in the current
 * bank and rebuild the pattern, while sustain and transpose changes store them and pass them
 * straight to the block's engines. Several handlers do nothing while the focused pattern is
 * loading, so values set by the load are not stored back as edits. The window is touched only
 * through the loop marker's connection.
 */
#include "Editor/Bindings/SequenceControlsBinding.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Editor/FocusedPattern.h"

using Binding::ask;
using Binding::call;

SequenceControlsBinding::SequenceControlsBinding (VeltoAudioProcessor& processorToUse, SequenceControls& panelToBind,
                                                  FocusedPattern& focusedPattern)
    : processor (processorToUse), panel (panelToBind), focused (focusedPattern)
{
    // The panel's handlers and paint read and write the focused block's settings under the
    // lock a restore on the host's thread, a capture and an offline block take too.
    panel.setRecordLock (&processor.getStateLock());
    installSettingsCallbacks();
    installEngineCallbacks();
    installWindowCallbacks();
}

bool SequenceControlsBinding::isLoading() const
{
    return focused.isLoading();
}

// Stores before it applies, so the rebuild finds the edit already in the bank layer.
void SequenceControlsBinding::storeAndApply()
{
    focused.storeSequenceSettingsToCurrentBank();
    focused.apply (true);
}

// The counterpart of storeAndApply that passes the settings to the focused block's engines instead
// of calling focused.apply. With no valid block focused it stores nothing.
void SequenceControlsBinding::storeAndApplyToEngines()
{
    if (Binding::focusedBlock (processor) == nullptr)
        return;

    focused.storeSequenceSettingsToCurrentBank();
    processor.applySequenceSettingsToEngines (processor.getFocusedBlock());
}

void SequenceControlsBinding::installSettingsCallbacks()
{
    // One handler is copied into every callback below that treats its edit alike. It reads the
    // loading state at each call, not when it is installed.
    const auto settingsChanged = [this] {
        const Binding::RecordsLock records (processor);

        if (! isLoading())
            storeAndApply();
    };

    panel.onPitchSettingsChanged = settingsChanged;
    panel.onDirectionBankChanged = settingsChanged;
    panel.onOffsetSettingsChanged = settingsChanged;
    panel.onStackSettingsChanged = settingsChanged;
    // The mode reported is dropped, since the shared handler stores the settings as a whole.
    panel.onClockModeChanged = [settingsChanged] (int) { settingsChanged(); };
    panel.onControlsChanged = [this] {
        const Binding::RecordsLock records (processor);
        panel.notifySettingsChanged();

        if (! isLoading() && Binding::focusedBlock (processor) != nullptr)
            storeAndApply();

        // Repaints even when nothing was stored, while loading or with no block focused.
        panel.repaint();
    };
    panel.onVelocityThroughChanged = [this] (bool on) {
        const Binding::RecordsLock records (processor);
        if (isLoading())
            return;

        // This switch lives in the block's intervals and not in its sequence settings, so no bank
        // is stored before the rebuild.
        if (auto* block = Binding::focusedBlock (processor))
            block->intervalInput.midiVelocityEnabled = on;

        focused.apply (true);
    };
}

void SequenceControlsBinding::installEngineCallbacks()
{
    panel.onCommitRequested = [this] {
        const Binding::RecordsLock records (processor);
        if (Binding::focusedBlock (processor) == nullptr)
            return;

        // The panel is brought in line with the settings first, then the engines get them. Nothing
        // is stored to a bank on this path.
        panel.refreshFromSettings();
        processor.applySequenceSettingsToEngines (processor.getFocusedBlock());
    };
    panel.onApplyRequested = [this] {
        const Binding::RecordsLock records (processor);
        processor.applySequenceSettingsToEngines (processor.getFocusedBlock());
    };
    panel.onSustainModeChanged = [this] {
        const Binding::RecordsLock records (processor);
        storeAndApplyToEngines();
    };
    panel.onTransposeModeChanged = [this] {
        const Binding::RecordsLock records (processor);
        auto* block = Binding::focusedBlock (processor);

        if (block == nullptr)
            return;

        // The new mode reaches the bank and the engines before either branch below stops notes or
        // applies the pattern.
        storeAndApplyToEngines();

        if (block->seqSettings.midiTransposeActive)
        {
            processor.stopBlockNotes (processor.getFocusedBlock());
        }
        else
        {
            // -1 lies outside the MIDI notes 0..127, so it names no key. The pattern is then
            // applied with false, where the edits above pass true.
            panel.setLiveNote (-1, true);
            focused.apply (false);
        }
    };
    panel.onStopPatternRequested = [this] {
        const Binding::RecordsLock records (processor);
        focused.stop();
    };
}

void SequenceControlsBinding::installWindowCallbacks()
{
    panel.onLoopStateChanged = [this] (int state) {
        const Binding::RecordsLock records (processor);
        // States 1 and 2 pass unchanged and everything else becomes 0, so a state of 3 or -1 gives
        // marker 0.
        call (setLoopStateMarker, state == 1 ? 1 : (state == 2 ? 2 : 0));
        focused.apply (true);
    };
    panel.onSequenceInputChanged = [this] {
        const Binding::RecordsLock records (processor);
        if (! isLoading())
            focused.commitIntervals();
    };
    panel.onDurationLockChanged = [this] (bool on) {
        const Binding::RecordsLock records (processor);
        focused.setDurationLocked (on);
    };
    panel.onDirectionReadStateChanged = [this] (bool on) {
        const Binding::RecordsLock records (processor);
        // Set ahead of the rebuild, so that it sees the new state; the duration lock above asks
        // for no rebuild here.
        focused.setPerStepDirectionActive (on);
        focused.apply (true);
    };
}
