#pragma once

#include "Engine/Realtime/StateLock.h"
#include "Widgets/CircleKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class StepEffects;

/** The pattern's play settings that live outside the step panel. */
struct StepPlaySettings
{
    int sustainMode = 0;
    bool velocityThrough = true;
    int clockSyncMode = 0;
    int shift = 0;
    int wideShift = 0;
    bool wideShiftEnabled = false;
    bool controlsEnabled = false;
};

/**
    The step panel's play settings that live outside the pattern's banks: the
    play mode and sync boxes, the step reset and velocity-through buttons, and
    the octave shift knob a Void pattern shows (narrow, or wide when toggled).

    What they show comes from getSettings (refresh); what the user chooses goes to the panel's owner callbacks
    (onSustainModeChanged, onPatternSyncChanged, onStopPatternRequested,
    onVelocityThroughChanged, onShiftChanged, onWideShiftChanged,
    onWideShiftToggled). The panel styles the controls, lays them out and
    shows them.
*/
class StepPlayControls
{
public:
    explicit StepPlayControls (StepEffects& panel);

    /** The settings the controls show; none: the defaults, controls off. */
    std::function<StepPlaySettings()> getSettings;

    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }

    /** Shows the pattern's play mode, velocity through, sync and shift as its
        settings hold them now; all but the shift knob's value are disabled
        while the settings say the controls are off. */
    void refresh();

    juce::ComboBox& getPlayModeBox() noexcept { return playModeBox; }
    juce::ComboBox& getSyncBox() noexcept { return syncBox; }
    juce::TextButton& getStepResetButton() noexcept { return stepResetButton; }
    juce::TextButton& getVelocityButton() noexcept { return velocityButton; }
    CircleKnob& getShiftKnob() noexcept { return shiftKnob; }

private:
    StepPlaySettings settings() const { return getSettings ? getSettings() : StepPlaySettings {}; }
    void shiftTurned (int value);
    void shiftToggled();

    StepEffects& panel;
    const StateLock* recordLock = nullptr;
    juce::ComboBox playModeBox, syncBox;
    juce::TextButton stepResetButton, velocityButton;
    CircleKnob shiftKnob;

    JUCE_DECLARE_NON_COPYABLE (StepPlayControls)
};
