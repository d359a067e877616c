/*
 * Sets up the Cut and Fold knobs, passes their turns on to the owner's callbacks and shows new
 * values with notification off. Fold's value is only an index, so the divisor list and the knob's
 * range have to change together.
 */
#include "Panels/StepEffects/StepCutFoldKnobs.h"

StepCutFoldKnobs::StepCutFoldKnobs()
    : cutKnob ("Cut", [] (int v) { return juce::String (v); }),
      foldKnob ("Fold", [] (int v) { return juce::String (v); })
{
    cutKnob.setTooltip ("Cut");
    cutKnob.colourStyle = 1;
    cutKnob.setRange (1.0, 1.0, 1.0);
    foldKnob.setTooltip ("Fold");
    foldKnob.setRange (0.0, 0.0, 1.0);

    cutKnob.onValueChange = [this] (int value) {
        if (onCutTurned)
            onCutTurned (value);
    };
    foldKnob.onValueChange = [this] (int position) {
        if (onFoldTurned)
            onFoldTurned (position);
    };
    // The text is looked up in shownFoldDivisors, so that list is replaced before the range and
    // value: with 1, 2, 3, 6, position 2 reads as 3.
    foldKnob.valueToText = [this] (int position) { return foldKnobText (shownFoldDivisors, position); };
}

bool StepCutFoldKnobs::isHeld() const
{
    return cutKnob.isMouseButtonDown() || foldKnob.isMouseButtonDown();
}

void StepCutFoldKnobs::show (const CutFoldKnobs& knobs)
{
    shownFoldDivisors = knobs.divisors;
    cutKnob.colourStyle = 1;
    foldKnob.colourStyle = 0;
    cutKnob.setRange (1.0, knobs.cutMaximum, 1.0);
    cutKnob.setSliderValue (knobs.cutValue, juce::dontSendNotification);
    foldKnob.setRange (0.0, knobs.foldMaximum, 1.0);
    foldKnob.setSliderValue (knobs.foldPosition, juce::dontSendNotification);
    cutKnob.repaint();
    foldKnob.repaint();
}

void StepCutFoldKnobs::showWholeCycle (int keptSteps)
{
    shownFoldDivisors = foldDivisors (keptSteps);
    // The last divisor is the count itself: for 6 kept steps the range is 0..3, and position 3 is
    // the whole cycle.
    foldKnob.setRange (0.0, (double) shownFoldDivisors.size() - 1.0, 1.0);
    foldKnob.setSliderValue ((double) shownFoldDivisors.size() - 1.0, juce::dontSendNotification);
    foldKnob.repaint();
}
