#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The interval editor and the sequence controls, which the step panel's owner
    keeps (either may be null or go away): the step panel lays the one its tab
    needs over its body and hides the other. The Intervals tab needs the
    interval editor; the Steps, Stacks and Matrix tabs the sequence controls.
*/
class StepEmbeddedPanels
{
public:
    void set (juce::Component* intervalEditor, juce::Component* sequenceControls);

    /** Shows the one `tab` needs (none for -1) in `bounds`, which are in the
        coordinates of `host`'s parent, and hides the other. */
    void place (const juce::Component& host, int tab, juce::Rectangle<int> bounds);

private:
    juce::Component::SafePointer<juce::Component> intervalEditor, sequenceControls;
};
