#pragma once

#include "Widgets/VeltoLookAndFeel.h"

/** The look of the combo boxes that draw no arrow. Two faces:
    - ink highlight (the interval combo of each interval row): the manuscript ink
      highlight only, no fill, no outline; bold text of height
      min(0.625 x box height, 12.5), centred, no border, scaled down to 0.8 at
      most, in the box's text colour (at 42 % alpha while disabled);
    - rounded (the combo boxes of the step-effects panel and the XY loader
      pages): a rounded background in the box's colour, no outline; plain text
      of height min(0.62 x box height, 12), centred.
    Either face puts its label at (1, 1, width - 2, height - 2). */
class NoArrowComboLookAndFeel : public VeltoLookAndFeel
{
public:
    enum class Face
    {
        inkHighlight,
        rounded
    };

    explicit NoArrowComboLookAndFeel (Face faceToUse = Face::inkHighlight) noexcept : face (faceToUse) {}

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

private:
    const Face face;
};
