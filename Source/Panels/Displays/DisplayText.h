#pragma once

#include <juce_graphics/juce_graphics.h>

/** "C", "C#", ... "B" for any note, negative ones wrapping. */
juce::String noteNameOf (int note);

/** A bold step label drawn into a box shrunk by one pixel, centred at its
    bottom, its font shrinking until the text fits (never below height 4). */
void drawStepLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Colour colour);
