#pragma once

#include "Widgets/NoArrowComboLookAndFeel.h"

/** A faint ink wash and underline while a widget is hovered or pressed. */
void drawManuscriptHighlight (juce::Graphics& g, juce::Rectangle<float> area, bool hovered, bool down);

/** The ottava combo of each interval row: draws the ottava sign of its choice
    ("-", 8va/8vb, 15ma/15mb after the box's "ottavaDirUp" property) in place of
    its text. */
class OttavaLookAndFeel : public VeltoLookAndFeel
{
public:
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
};

/** The direction button of each interval row: ink highlight, the arrows "↑"
    and "↓" drawn as lines, any other text in bold. */
class ManuscriptTextButtonLookAndFeel : public VeltoLookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};
