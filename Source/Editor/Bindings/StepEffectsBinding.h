#pragma once

#include "Panels/StepEffects/StepEffects.h"

#include <functional>

class FocusedPattern;

class VeltoAudioProcessor;

/**
    The step effects panel's traffic with the processor: the panel's callbacks, the
    changes it hands to the focused block (bank activity, the Void pattern's shifts and
    velocity, the clock multipliers and reset rows after an edit) and the lock of the
    records it edits. It switches, pastes, swaps and resets the focused pattern's banks and
    has it rebuilt directly; what an edit means for the rest of the window goes out
    through the connections below, which the editor makes; unset, they do nothing.
*/
class StepEffectsBinding
{
public:
    StepEffectsBinding (VeltoAudioProcessor& processor, StepEffects& panel, FocusedPattern& focused);

    // The rest of the window: the piano, the loader's routing pages, the interval editor,
    // the sequence controls, the layout and the pattern files. (What the panel reads of the
    // other panels, its steps, step names, stack sizes and permanent controls, the editor
    // gives it directly: the panel refreshes as each getter is set.)
    std::function<void()> refreshPianoDisplay;
    std::function<void()> rebuildRoutingPages;
    std::function<void()> commitIntervals;
    std::function<void()> layoutChanged;
    std::function<void()> showLoadPatternChooser;
    std::function<void()> savePatternFile;
    std::function<void (const juce::File&)> loadPatternFile;
    std::function<void (int)> setSustainMode;
    std::function<void()> stopPattern;
    std::function<void (bool)> setVelocityThrough;
    std::function<void (int)> setClockSyncMode;
    std::function<std::vector<std::pair<int, juce::String>>()> getPatternChoices;
    std::function<StepEffects::MadrigalRoutingContext (const StepFxPattern&)> getMadrigalRoutingContext;
    std::function<bool (int block, bool takes, int source)> setMadrigalMemberInput;
    std::function<bool (int block, bool feeds)> setMadrigalMemberOutput;

private:
    void installEditCallbacks();
    void installBankCallbacks();
    void installVoidPatternCallbacks();
    void installRoutingCallbacks();
    bool isLoading() const;

    VeltoAudioProcessor& processor;
    StepEffects& panel;
    FocusedPattern& focused;

    JUCE_DECLARE_NON_COPYABLE (StepEffectsBinding)
};
