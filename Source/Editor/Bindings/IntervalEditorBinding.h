#pragma once

#include "Panels/Intervals/IntervalInputComponent.h"

#include <functional>

class FocusedPattern;
class VeltoAudioProcessor;

/**
    The interval editor's traffic with the processor: the processor's interval sequence,
    the focused block's settings and runtime state the editor reads, and what its edits
    show: a Void pattern shows no intervals. An edit has the focused pattern rebuilt. Where
    the intervals and steps go (the piano, the note displays, the step names) is the
    window's, reached through the connections below; unset, they do nothing.
*/
class IntervalEditorBinding
{
public:
    IntervalEditorBinding (VeltoAudioProcessor& processor, IntervalInputComponent& panel, FocusedPattern& focused);

    std::function<void()> refreshStepNames;
    std::function<void()> layoutChanged;
    std::function<void (const std::vector<IntervalEntry>& entries, int fundamental)> showEntries;
    std::function<void (const std::vector<int>& intervals, int fundamental)> showIntervals;
    std::function<void (const std::vector<int>& intervals)> showIntervalList;

private:
    VeltoAudioProcessor& processor;
    IntervalInputComponent& panel;
    FocusedPattern& focused;

    JUCE_DECLARE_NON_COPYABLE (IntervalEditorBinding)
};
