#pragma once

#include "Panels/Intervals/IntervalInputComponent.h"

#include <functional>

class VeltoAudioProcessor;

/**
    The interval editor's traffic with the processor: the processor's interval sequence,
    the focused block's settings and runtime state the editor reads, and what its edits
    show: a Void pattern shows no intervals. Where the intervals and steps go (the piano,
    the note displays, the step names) and the rebuild of the focused pattern are the
    window's, reached through the connections below; unset, they do nothing.
*/
class IntervalEditorBinding
{
public:
    IntervalEditorBinding (VeltoAudioProcessor& processor, IntervalInputComponent& panel);

    std::function<void (bool keepPosition)> applySelectedPatternToProcessor;
    std::function<void()> refreshStepNames;
    std::function<void()> layoutChanged;
    std::function<void (const std::vector<IntervalEntry>& entries, int fundamental)> showEntries;
    std::function<void (const std::vector<int>& intervals, int fundamental)> showIntervals;
    std::function<void (const std::vector<int>& intervals)> showIntervalList;

private:
    bool isFocusedPatternVoid() const;

    VeltoAudioProcessor& processor;
    IntervalInputComponent& panel;

    JUCE_DECLARE_NON_COPYABLE (IntervalEditorBinding)
};
