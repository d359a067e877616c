#pragma once

#include "Panels/Sequence/SequenceControls.h"

#include <functional>

class VeltoAudioProcessor;

/**
    The sequence controls' traffic with the processor: the panel's callbacks, the settings
    it hands to the focused block's engines, the notes it stops and the velocity it keeps
    in the block's intervals. Storing the settings into the bank layer and rebuilding the
    focused pattern are the editor's, reached through the connections below; unset, they
    do nothing.
*/
class SequenceControlsBinding
{
public:
    SequenceControlsBinding (VeltoAudioProcessor& processor, SequenceControls& panel);

    // The focused pattern, as the editor keeps it.
    std::function<bool()> isLoadingPattern;
    std::function<void()> storeSequenceSettingsToCurrentBank;
    std::function<void (bool keepPosition)> applySelectedPatternToProcessor;

    // The rest of the window: the piano's loop marker, the interval editor, the step effects panel.
    std::function<void (int marker)> setLoopStateMarker;
    std::function<void()> commitIntervals;
    std::function<void (bool locked)> setDurationLocked;
    std::function<void (bool active)> setPerStepDirectionActive;

private:
    void installSettingsCallbacks();
    void installEngineCallbacks();
    void installWindowCallbacks();
    bool isLoading() const;
    void storeAndApply();
    void storeAndApplyToEngines();

    VeltoAudioProcessor& processor;
    SequenceControls& panel;

    JUCE_DECLARE_NON_COPYABLE (SequenceControlsBinding)
};
