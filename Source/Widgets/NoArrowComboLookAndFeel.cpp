/*
 * Paints and lays out combo boxes in one of two faces fixed at construction. Each override
 * branches on face, and positionComboBoxText takes its font from getComboBoxFont, so a label's
 * text size follows the box height.
 */
#include "Widgets/NoArrowComboLookAndFeel.h"

#include "Widgets/IntervalEditorLookAndFeels.h"

void NoArrowComboLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                            int, int, int, int, juce::ComboBox& box)
{
    if (face == Face::rounded)
    {
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
        return;
    }

    const auto enabled = box.isEnabled();
    // Combining both states with enabled keeps a disabled box from showing a hover or a press.
    drawManuscriptHighlight (g, { 0.0f, 0.0f, (float) width, (float) height },
                             enabled && box.isMouseOverOrDragging (true), enabled && isButtonDown);
}

juce::Font NoArrowComboLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A box 18 high gives 11.16; from about 19.4 up the cap of 12 holds.
    if (face == Face::rounded)
        return juce::Font (juce::jmin (0.62f * (float) box.getHeight(), 12.0f), juce::Font::plain);

    // The cap is reached at a box height of 20; a height of 16 gives 10.
    return juce::Font (juce::jmin (0.625f * (float) box.getHeight(), 12.5f), juce::Font::bold);
}

void NoArrowComboLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centred);

    if (face == Face::rounded)
        return;

    label.setBorderSize ({});
    label.setMinimumHorizontalScale (0.8f);

    const auto colour = box.findColour (juce::ComboBox::textColourId);
    label.setColour (juce::Label::textColourId, colour.withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.42f));
}
