#pragma once

#include "Model/StepFxRecords.h"
#include "Engine/Realtime/StateLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class StepEffects;

/**
    Where the step panel's pattern takes its MIDI from and where its notes go:
    the MIDI In, MIDI Out and clock multiplier boxes. The choices are stored for
    the whole pattern or, when the cue bank keeps its own routing, for that bank;
    inside a madrigal the owner takes the choice.

    The owner's callbacks (getPatternChoices, onMidiInputRouteChosen ...) are the
    panel's; what the panel itself must do after a choice comes through the
    callbacks below. The panel styles the boxes, lays them out and shows them.
*/
class StepMidiRouting
{
public:
    explicit StepMidiRouting (StepEffects& panel);

    /** After a MIDI In choice was stored, before the owner hears of it. */
    std::function<void()> onInputStored;
    /** After a MIDI Out choice was stored, before the owner hears of it. */
    std::function<void()> onOutputStored;
    /** After every change to the pattern. */
    std::function<void()> onChanged;

    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }

    /** Normalises the stored routing fields and brings the boxes up to date;
        true when the normalising changed the pattern. */
    bool refresh();
    void rebuildMidiInChoices();
    void rebuildMidiOutChoices();

    /** The MIDI In item of an input code (and its source pattern for code 1000);
        codes the list has no item for give missingInputItemId. */
    static int midiInItemId (int code, int source) noexcept;
    static constexpr int missingInputItemId = 90;

    juce::ComboBox& getMidiInBox() noexcept { return midiInBox; }
    juce::ComboBox& getMidiOutBox() noexcept { return midiOutBox; }
    juce::ComboBox& getClockMultiplierBox() noexcept { return clockMultiplierBox; }

private:
    bool normaliseRouting (StepFxPattern& model);
    void selectShownRouting (StepFxPattern& model);
    void midiInChosen();
    void chooseMadrigalInput (int item);
    void midiOutChosen();
    void clockMultiplierChosen();
    StepFxBank& cueBankOf (StepFxPattern& model) const;
    void tell (const std::function<void()>& f) const
    {
        if (f) f();
    }

    StepEffects& panel;
    const StateLock* recordLock = nullptr;
    juce::ComboBox midiInBox, midiOutBox, clockMultiplierBox;

    JUCE_DECLARE_NON_COPYABLE (StepMidiRouting)
};
