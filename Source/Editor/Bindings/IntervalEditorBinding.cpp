#include "Editor/Bindings/IntervalEditorBinding.h"

#include "Editor/Bindings/BindingSupport.h"

using Binding::call;

IntervalEditorBinding::IntervalEditorBinding (VeltoAudioProcessor& processorToUse, IntervalInputComponent& panelToBind)
    : processor (processorToUse), panel (panelToBind)
{
    panel.setIntervalSequence (&processor.getIntervalSequence());
    panel.setSequenceSettingsGetter ([this]() -> const SequenceSettings&
    {
        static const SequenceSettings none;
        auto* block = Binding::focusedBlock (processor);
        return block != nullptr ? block->seqSettings : none;
    });
    panel.setRuntimeStateGetter ([this]() -> const PatternRuntimeState&
    {
        static const PatternRuntimeState none;
        auto* block = Binding::focusedBlock (processor);
        return block != nullptr ? block->runtimeState : none;
    });
    panel.onSequenceChanged = [this] { call (applySelectedPatternToProcessor, true); };
    panel.onIntervalCountChanged = [this] { call (refreshStepNames); };
    panel.onLayoutChanged = [this] { call (layoutChanged); };
    panel.onEntriesChanged = [this] (const std::vector<IntervalEntry>& entries, int fundamental)
    {
        call (showEntries, isFocusedPatternVoid() ? std::vector<IntervalEntry>() : entries, fundamental);
    };
    panel.onIntervalsChanged = [this] (const std::vector<int>& intervals, int fundamental)
    {
        call (showIntervals, isFocusedPatternVoid() ? std::vector<int>() : intervals, fundamental);
    };
    panel.onIntervalListChanged = [this] (const std::vector<int>& intervals)
    {
        call (showIntervalList, isFocusedPatternVoid() ? std::vector<int>() : intervals);
    };
}

bool IntervalEditorBinding::isFocusedPatternVoid() const
{
    auto* block = Binding::focusedBlock (processor);
    return block != nullptr && block->isVoidPattern();
}
