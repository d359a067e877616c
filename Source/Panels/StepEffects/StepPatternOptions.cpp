/*
 * Picks the MIDI input that counts for a pattern's cue bank and refills the play mode list to suit
 * it, without notifying the box's listeners.
 */
#include "Panels/StepEffects/StepPatternOptions.h"

ShownMidiInput shownMidiInput (const StepFxPattern& pattern)
{
    const auto& bank = pattern.banks[(size_t) juce::jlimit (0, 3, pattern.cueBank)];

    if (bank.separateMidiInput)
        return { bank.midiInOverrideChannel, bank.internalMidiSourceBlock };

    return { pattern.midiInChannel, pattern.internalMidiSourceBlock };
}

void fillPlayModeItems (juce::ComboBox& box, int sustainMode, bool inputIsAnotherPattern)
{
    box.clear (juce::dontSendNotification);
    box.addItem ("Loop On", 1);
    box.addItem ("Loop Off", 2);
    box.addItem ("Trig Refresh", 3);

    if (inputIsAnotherPattern)
        box.addItem ("Trig Cycle", 4);

    box.addItem ("Trig Free", 5);

    auto id = juce::jlimit (1, 5, sustainMode + 1);

    // Mode 3 gives id 4, which has no item unless another pattern feeds the input, so id 5 is
    // selected.
    if (id == 4 && ! inputIsAnotherPattern)
        id = 5;

    box.setSelectedId (id, juce::dontSendNotification);
}
