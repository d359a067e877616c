/*
 * Connects the play mode, sync, velocity, reset and shift controls to the panel's callbacks and
 * shows the pattern's settings in them. A user's change goes out through a callback first; the
 * boxes and the velocity button then call refresh, which reads the settings back, so they show
 * what the owner stored. The shift knob reports only for a Void pattern and has a narrow and a
 * wide range, each with its own stored value.
 */
#include "Panels/StepEffects/StepPlayControls.h"

#include "Panels/StepEffects/StepEffects.h"
#include "Panels/StepEffects/StepPatternOptions.h"
#include "Panels/StepEffects/StepValueTexts.h"
#include "Widgets/Palette.h"

StepPlayControls::StepPlayControls (StepEffects& panelToServe)
    : panel (panelToServe),
      shiftKnob ("Shift", signedNumberText)
{
    // Starting content only: refresh refills the list through fillPlayModeItems, which leaves out
    // "Trig Cycle" when no other pattern feeds the input.
    for (auto [text, id] : { std::pair { "Loop On", 1 }, { "Loop Off", 2 }, { "Trig Refresh", 3 }, { "Trig Cycle", 4 }, { "Trig Free", 5 } })
        playModeBox.addItem (text, id);
    playModeBox.setSelectedId (1, juce::dontSendNotification);

    syncBox.addItem ("Sync: Free", 1);
    syncBox.addItem ("Sync: Beat", 2);
    syncBox.addItem ("Sync: Bar", 3);
    syncBox.setSelectedId (1, juce::dontSendNotification);

    velocityButton.setClickingTogglesState (true);
    velocityButton.setToggleState (true, juce::dontSendNotification);

    shiftKnob.setTooltip ("Oct Shift");
    shiftKnob.setRange (-2.0, 2.0, 1.0);
    shiftKnob.setSliderValue (0.0, juce::dontSendNotification);

    stepResetButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (panel.onStopPatternRequested) panel.onStopPatternRequested();
    };

    velocityButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        // Must run before refresh, which sets the toggle from the settings and would otherwise put
        // the old state back.
        if (panel.onVelocityThroughChanged)
            panel.onVelocityThroughChanged (velocityButton.getToggleState());

        refresh();
        panel.repaint();
    };

    playModeBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        // Ids are the modes plus one, so "Trig Free", id 5, reports 4. With nothing selected the
        // id is 0, and the limit turns the resulting -1 into 0.
        if (panel.onSustainModeChanged)
            panel.onSustainModeChanged (juce::jlimit (0, 4, playModeBox.getSelectedId() - 1));

        refresh();
        panel.repaint();
    };

    syncBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (panel.onPatternSyncChanged)
            panel.onPatternSyncChanged (syncBox.getSelectedId() - 1);

        refresh();
    };

    // The octave shift of a Void pattern, narrow or (toggled) wide.
    shiftKnob.onValueChange = [this] (int value) {
        const StateLock::ScopedLockIfAny records (recordLock);
        shiftTurned (value);
    };
    shiftKnob.onToggle = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        shiftToggled();
    };
}

// Reports a turn to the callback of the range in use: -7 to 7 while toggled, else -2 to 2.
void StepPlayControls::shiftTurned (int value)
{
    if (! panel.isVoidPatternMode())
        return;

    if (shiftKnob.toggled)
    {
        if (panel.onWideShiftChanged)
            panel.onWideShiftChanged (juce::jlimit (-7, 7, value));
    }
    else if (panel.onShiftChanged)
    {
        panel.onShiftChanged (juce::jlimit (-2, 2, value));
    }
}

void StepPlayControls::shiftToggled()
{
    if (! panel.isVoidPatternMode())
        return;

    // The owner hears of the switch before the settings are read, so the values fetched below
    // already include whatever it changed.
    if (panel.onWideShiftToggled)
        panel.onWideShiftToggled (shiftKnob.toggled);

    const auto s = settings();
    const auto range = shiftKnob.toggled ? 7 : 2;
    // Each range shows its own stored value, not the knob's last position. With wideShift 5 and
    // shift 1, toggling off sets the range to -2 to 2 and shows 1.
    shiftKnob.setRange (-range, range, 1.0);
    shiftKnob.setSliderValue (juce::jlimit (-range, range, shiftKnob.toggled ? s.wideShift : s.shift), juce::dontSendNotification);
    shiftKnob.repaint();
}

// Values are set without notification, because the boxes' own onChange handlers call this method
// and would otherwise be triggered again from here.
void StepPlayControls::refresh()
{
    const auto s = settings();
    const auto enabled = s.controlsEnabled;

    playModeBox.setEnabled (enabled);
    stepResetButton.setEnabled (enabled);
    velocityButton.setEnabled (enabled);
    syncBox.setEnabled (enabled);

    // Repaints the knob only when its state really changes, as refresh also runs after each click
    // on the other controls.
    if (shiftKnob.isInteractive() != enabled)
    {
        shiftKnob.setInteractive (enabled);
        shiftKnob.repaint();
    }

    // Disabled controls keep the values they last showed; nothing below is updated until they are
    // enabled again.
    if (! enabled)
        return;

    auto* model = panel.getModel();
    // Without a model the input counts as not coming from another pattern, so "Trig Cycle" is not
    // offered.
    fillPlayModeItems (playModeBox, s.sustainMode, model != nullptr && shownMidiInput (*model).isAnotherPattern());

    shiftKnob.toggled = s.wideShiftEnabled;
    const auto range = s.wideShiftEnabled ? 7 : 2;
    // The range goes first: a wide value such as 5 would not fit a knob still limited to 2.
    shiftKnob.setRange (-range, range, 1.0);
    shiftKnob.setSliderValue (juce::jlimit (-range, range, s.wideShiftEnabled ? s.wideShift : s.shift), juce::dontSendNotification);

    velocityButton.setToggleState (s.velocityThrough, juce::dontSendNotification);
    velocityButton.setColour (juce::TextButton::buttonColourId, s.velocityThrough ? Palette::velocityThroughOn : Palette::velocityThroughOff);
    // Both text colours get the same value, so the text's strength follows the stored setting and
    // not the button's toggle state.
    const auto text = Palette::controlText.withAlpha (s.velocityThrough ? 0.92f : 0.46f);
    velocityButton.setColour (juce::TextButton::textColourOffId, text);
    velocityButton.setColour (juce::TextButton::textColourOnId, text);
    velocityButton.setAlpha (s.velocityThrough ? 1.0f : 0.65f);

    // The box's item ids are the modes plus one.
    syncBox.setSelectedId (juce::jlimit (ClockSyncMode::free, ClockSyncMode::bar, s.clockSyncMode) + 1, juce::dontSendNotification);
}
