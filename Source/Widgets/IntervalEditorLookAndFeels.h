#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Dark brown ink of the manuscript paper's widgets. */
inline const juce::Colour manuscriptInk { 0xff34251b };

/** A faint ink wash and underline while a widget is hovered or pressed. */
void drawManuscriptHighlight (juce::Graphics& g, juce::Rectangle<float> area, bool hovered, bool down);

/** The interval combo of each interval row: ink highlight, bold centred text, no arrow. */
class NoArrowComboLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
};

/** The ottava combo of each interval row: draws the ottava sign of its choice
    ("-", 8va/8vb, 15ma/15mb after the box's "ottavaDirUp" property) in place of
    its text. */
class OttavaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
};

/** The direction button of each interval row: ink highlight, the arrows "↑"
    and "↓" drawn as lines, any other text in bold. */
class ManuscriptTextButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};
