/*
 * Fills the box and sizes and centres its text from the box's current colours and height, keeping
 * no state.
 */
#include "Widgets/RoundedComboDrawing.h"

void drawRoundedComboBackground (juce::Graphics& g, int width, int height, juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
}

juce::Font roundedComboFont (const juce::ComboBox& box)
{
    // A height of 15 gives 9.3; from 20 up the cap of 12 holds.
    return juce::Font (juce::jmin (0.62f * (float) box.getHeight(), 12.0f), juce::Font::plain);
}

void positionRoundedComboText (juce::ComboBox& box, juce::Label& label, const juce::Font& font)
{
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (font);
    label.setJustificationType (juce::Justification::centred);
}
