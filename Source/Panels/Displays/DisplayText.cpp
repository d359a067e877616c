/*
 * Provides the text helpers of the displays: note names by pitch class, and step labels fitted to
 * a box.
 */
#include "Panels/Displays/DisplayText.h"

#include "Widgets/KeyboardGeometry.h"

juce::String noteNameOf (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The lookup needs a pitch class of 0..11, so -1 must wrap to 11, "B".
    return names[pitchClassOf (note)];
}

void drawStepLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Colour colour)
{
    if (text.isEmpty() || box.getWidth() <= 1.0f || box.getHeight() <= 1.0f)
        return;

    const juce::Rectangle<float> inner (box.getX() + 1.0f, box.getY() + 1.0f,
                                        juce::jmax (0.0f, box.getWidth() - 2.0f),
                                        juce::jmax (0.0f, box.getHeight() - 2.0f));

    if (inner.getWidth() <= 1.0f || inner.getHeight() <= 1.0f)
        return;

    // Starts at 72 percent of the inner height, so 10 pixels give 7.2.
    auto height = juce::jlimit (4.0f, 13.0f, inner.getHeight() * 0.72f);
    juce::Font font (height, juce::Font::bold);

    // Shrinks by half a unit at a time and ends at 4 even if the text is still too wide.
    while (height > 4.0f && font.getStringWidthFloat (text) > inner.getWidth())
    {
        height = juce::jmax (4.0f, height - 0.5f);
        font.setHeight (height);
    }

    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, inner, juce::Justification::centredBottom, false);
}
