#pragma once

#include "Panels/StepEffects/StepEffects.h"

#include <functional>

class FocusedPattern;
class PatternRoutes;

class VeltoAudioProcessor;

/**
    The step effects panel's traffic with the processor: the panel's callbacks, the
    changes it hands to the focused block (bank activity, the Void pattern's shifts and
    velocity, the clock multipliers and reset rows after an edit) and the lock of the
    records it edits. It switches, pastes, swaps and resets the focused pattern's banks,
    hands it the settings the panel shows of the sequence controls and has it rebuilt; the
    pattern's MIDI routes and its madrigal's go to the pattern routes. What an edit means
    for the rest of the window goes out through the connections below, which the editor
    makes; unset, they do nothing.
*/
class StepEffectsBinding
{
public:
    StepEffectsBinding (VeltoAudioProcessor& processor, StepEffects& panel, FocusedPattern& focused, PatternRoutes& routes);

    // The rest of the window: the piano, the layout and the pattern files. (What the panel
    // reads of the other panels, its steps, step names, stack sizes and permanent controls,
    // the editor gives it directly: the panel refreshes as each getter is set.)
    std::function<void()> refreshPianoDisplay;
    std::function<void()> layoutChanged;
    std::function<void()> showLoadPatternChooser;
    std::function<void()> savePatternFile;
    std::function<void (const juce::File&)> loadPatternFile;

private:
    void installEditCallbacks();
    void installBankCallbacks();
    void installVoidPatternCallbacks();
    void installRoutingCallbacks();
    bool isLoading() const;

    VeltoAudioProcessor& processor;
    StepEffects& panel;
    FocusedPattern& focused;
    PatternRoutes& routes;

    JUCE_DECLARE_NON_COPYABLE (StepEffectsBinding)
};
