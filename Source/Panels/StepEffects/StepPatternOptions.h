#pragma once

#include "Model/StepFxRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The MIDI input in effect for the cue bank: its own when it takes separate
    input, else the pattern's. */
struct ShownMidiInput
{
    int code = 0;
    int sourceBlock = -1;

    /** The notes of another pattern feed it. */
    bool isAnotherPattern() const noexcept { return code == MidiChannelCode::internalBlock && sourceBlock >= 0; }
};

ShownMidiInput shownMidiInput (const StepFxPattern& pattern);

/** Fills the "Play Mode" box: "Loop On", "Loop Off", "Trig Refresh", "Trig
    Cycle" (only while another pattern feeds the input) and "Trig Free", and
    selects the mode without notification ("Trig Free" for a cycle that is not offered). */
void fillPlayModeItems (juce::ComboBox& box, int sustainMode, bool inputIsAnotherPattern);
