#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The base of every look the window sets on its widgets: JUCE's V4 look as it
    is. A look derived from it holds no state of its own and overrides only the
    drawing it changes, so pop-up menus, scroll bars and every other widget keep
    the one look throughout the window. */
class VeltoLookAndFeel : public juce::LookAndFeel_V4
{
};

/** The look of a slider that a component paints itself (the round knobs'
    inner sliders): the rotary slider draws nothing. */
class TransparentSliderLookAndFeel : public VeltoLookAndFeel
{
public:
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}
};

/** The look of a button that shows only its title (the file browsers' buttons):
    no background; the text bold at height 14, left-aligned and vertically
    centred between 12 px in from either side, on one line, in the look's text
    colour at its alpha (a lower one while the button is disabled). */
class TitleTextButtonLookAndFeel : public VeltoLookAndFeel
{
public:
    TitleTextButtonLookAndFeel (juce::Colour textColour, float enabledAlpha, float alphaWhileDisabled) noexcept
        : colour (textColour), alpha (enabledAlpha), disabledAlpha (alphaWhileDisabled)
    {
    }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;

private:
    const juce::Colour colour;
    const float alpha, disabledAlpha;
};
