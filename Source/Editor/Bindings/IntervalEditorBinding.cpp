/*
 * Joins the interval editor to the processor through pointers, getters and callbacks, all set once
 * in the constructor. The editor works on the processor's own interval sequence, while the getters
 * look up the focused block at each call, so a change of focus needs no new wiring. An edit is
 * first fitted to the banks and then has the pattern rebuilt; what is only for display goes out
 * through the connections.
 */
#include "Editor/Bindings/IntervalEditorBinding.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Editor/FocusedPattern.h"
#include "State/StepFxTree.h"

using Binding::call;

IntervalEditorBinding::IntervalEditorBinding (VeltoAudioProcessor& processorToUse, IntervalInputComponent& panelToBind,
                                              FocusedPattern& focusedPattern)
    : processor (processorToUse), panel (panelToBind), focused (focusedPattern)
{
    panel.setIntervalSequence (&processor.getIntervalSequence());
    panel.setRecordLock (&processor.getStateLock());
    panel.setSequenceSettingsGetter ([this]() -> const SequenceSettings& {
        // The getter returns a reference, so with no valid block focused it needs an object that
        // outlives the call; the static default serves for that.
        static const SequenceSettings none;
        auto* block = Binding::focusedBlock (processor);
        return block != nullptr ? block->seqSettings : none;
    });
    // No lock is taken in here, as it would end on return: the caller has to hold the record lock
    // for as long as it uses the reference.
    panel.setRuntimeStateGetter ([this]() -> const PatternRuntimeState& {
        static const PatternRuntimeState none;
        auto* block = Binding::focusedBlock (processor);
        return block != nullptr ? block->runtimeState : none;
    });
    panel.onSequenceChanged = [this] {
        const Binding::RecordsLock records (processor);

        // Every bank's cut follows the new cycle at once, as a reload of the block fits it,
        // not only the bank the panel shows.
        if (auto* block = Binding::focusedBlock (processor))
            clampBankStepCountsToCycle (block->intervalInput, block->stepFx);

        // Comes after the clamp, so the rebuild starts from step counts that already fit the
        // cycle.
        focused.apply (true);
    };
    panel.onIntervalCountChanged = [this] {
        const Binding::RecordsLock records (processor);
        call (refreshStepNames);
    };
    panel.onLayoutChanged = [this] {
        const Binding::RecordsLock records (processor);
        call (layoutChanged);
    };
    panel.onEntriesChanged = [this] (const std::vector<IntervalEntry>& entries, int fundamental) {
        const Binding::RecordsLock records (processor);
        // For a Void pattern the list goes out empty, but the fundamental is still passed on.
        call (showEntries, focused.isVoid() ? std::vector<IntervalEntry>() : entries, fundamental);
    };
    panel.onIntervalsChanged = [this] (const std::vector<int>& intervals, int fundamental) {
        const Binding::RecordsLock records (processor);
        call (showIntervals, focused.isVoid() ? std::vector<int>() : intervals, fundamental);
    };
    panel.onIntervalListChanged = [this] (const std::vector<int>& intervals) {
        const Binding::RecordsLock records (processor);
        call (showIntervalList, focused.isVoid() ? std::vector<int>() : intervals);
    };
}

