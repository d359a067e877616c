#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The drawing shared by the combo boxes of the step-effects panel and the XY
// loader pages: a rounded background in the box's colour, no outline, no arrow.

void drawRoundedComboBackground (juce::Graphics& g, int width, int height, juce::ComboBox& box);
juce::Font roundedComboFont (const juce::ComboBox& box);
void positionRoundedComboText (juce::ComboBox& box, juce::Label& label, const juce::Font& font);

