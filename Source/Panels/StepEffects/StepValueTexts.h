#pragma once

#include <juce_core/juce_core.h>

/*  The texts that the step-effects knobs show for their values, and the music
    glyphs (code points of the "VeltoFM Text" font) they are drawn with. */
namespace StepGlyphs
{
    const juce::String& doubleWholeNote();
    const juce::String& wholeNote();
    const juce::String& halfNote();
    const juce::String& quarterNote();
    const juce::String& eighthNote();
    const juce::String& sixteenthNote();
    const juce::String& thirtySecondNote();
    const juce::String& sixtyFourthNote();

    /** The rests from the double whole (0) to the 32nd (6); indices are clamped. */
    const juce::String& rest (int index);
}

/** "Dur": 0 (or anything outside 1..13) "G"; odd values a plain note from the
    double whole (1) to the 32nd (13), even values the next longer note dotted. */
juce::String stepDurationText (int value);

/** "Gate" (10..100): "1.0" for 100 and above, ".5" for 50, ".35" for 35. */
juce::String stepGateText (int value);

/** A delay in milliseconds, clamped to 0..5000: "250ms", or "1.25s" from 1000 on. */
juce::String millisecondText (int value);

/** "Stk": "Off" for 0 and below, then the stack letters "A".."L". */
juce::String stackBankText (int value);

/** "Alt": "A1".."A4". */
juce::String alternativeText (int value);

/** A lane's controller: "Matrix" for 0, else "CC" and value - 1; the bare
    number while the knob shows the lane's slew (`showsSlew`). */
juce::String ccLaneNumberText (int value, bool showsSlew = false);

/** "+2", "0", "-1". */
juce::String signedNumberText (int value);

/** A matrix row's amount: "-" for 0, else the number. */
juce::String matrixAmountText (int value);

/** A plain number that never shows below 0 ("SnG"). */
juce::String nonNegativeNumberText (int value);

/** A pitch class's sharp name ("C#" for 13), "?" for negative values. */
juce::String noteNameText (int pitchClass);

/** Quarter notes of a "Dur" value: 1 gives 8, 13 gives 0.125; 0 and values
    outside 1..13 give 0 (the step follows its gate). */
double noteLengthForIndex (int value);
