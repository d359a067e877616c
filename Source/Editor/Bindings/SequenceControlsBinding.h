#pragma once

#include "Panels/Sequence/SequenceControls.h"

#include <functional>

class FocusedPattern;

class VeltoAudioProcessor;

/**
    The sequence controls' traffic with the processor: the panel's callbacks, the settings
    it hands to the focused block's engines, the notes it stops and the velocity it keeps
    in the block's intervals. It stores the settings into the focused pattern's bank layer
    and has the focused pattern rebuilt, commit the intervals and hand the step effects
    panel its duration lock and direction; the piano's marker is reached through the
    connection below; unset, it does nothing.
*/
class SequenceControlsBinding
{
public:
    SequenceControlsBinding (VeltoAudioProcessor& processor, SequenceControls& panel, FocusedPattern& focused);

    // The rest of the window: the piano's loop marker.
    std::function<void (int marker)> setLoopStateMarker;

private:
    void installSettingsCallbacks();
    void installEngineCallbacks();
    void installWindowCallbacks();
    bool isLoading() const;
    void storeAndApply();
    void storeAndApplyToEngines();

    VeltoAudioProcessor& processor;
    SequenceControls& panel;
    FocusedPattern& focused;

    JUCE_DECLARE_NON_COPYABLE (SequenceControlsBinding)
};
