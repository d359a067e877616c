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
