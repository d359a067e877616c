/*
 * Draws the pattern title in bold white on one line, fainter when the button is disabled.
 */
#include "Panels/StepEffects/StepFxLookAndFeels.h"

void StepFxPatternTitleBrowserLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colours::white.withAlpha (button.isEnabled() ? 0.94f : 0.42f));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // Leaves 12 px free on each side; a button narrower than 24 px gets width 0, not a negative
    // one.
    g.drawFittedText (button.getButtonText(), 12, 0, juce::jmax (button.getWidth() - 24, 0), button.getHeight(),
                      juce::Justification::centredLeft, 1);
}
