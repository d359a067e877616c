/*
 * Draws the button's title in the look's colour, choosing the alpha by enabled state and clamping
 * the text width at zero for narrow buttons.
 */
#include "Widgets/VeltoLookAndFeel.h"

void TitleTextButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (colour.withAlpha (button.isEnabled() ? alpha : disabledAlpha));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (button.getButtonText(), 12, 0, juce::jmax (button.getWidth() - 24, 0), button.getHeight(),
                      juce::Justification::centredLeft, 1);
}
