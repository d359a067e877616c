#pragma once

#include "Widgets/NoArrowComboLookAndFeel.h"

/** The step-effects panel's combo boxes: the no-arrow combo look with its rounded face. */
class StepFxNoArrowComboLookAndFeel : public NoArrowComboLookAndFeel
{
public:
    StepFxNoArrowComboLookAndFeel() noexcept : NoArrowComboLookAndFeel (Face::rounded) {}
};

/** The pattern title button: its title in white. */
class StepFxPatternTitleBrowserLookAndFeel : public TitleTextButtonLookAndFeel
{
public:
    StepFxPatternTitleBrowserLookAndFeel() noexcept : TitleTextButtonLookAndFeel (juce::Colours::white, 0.94f, 0.42f) {}
};

/** The invisible buttons laid over the matrix-lane menus: they only catch clicks. */
class StepFxMatrixLaneMenuHitLookAndFeel : public VeltoLookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};
