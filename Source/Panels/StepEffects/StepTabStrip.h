#pragma once

#include "Panels/StepEffects/StepFxRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** Tab indices in the order of the tab buttons. */
inline constexpr std::array<int, 5> stepFxTabsInOrder { { StepFxTab::intervals, StepFxTab::steps, StepFxTab::stacks,
                                                          StepFxTab::midi, StepFxTab::patternMatrix } };

/**
    The step panel's tab buttons "Intervals | Steps Stacks Midi Matrix": the
    interval editor's tab, a "|", and the tabs of the steps. The shown tab's
    button is coloured as pinned. The panel adds them as its children.
*/
class StepTabStrip
{
public:
    explicit StepTabStrip (juce::LookAndFeel& buttonLookAndFeel);
    ~StepTabStrip();

    /** A tab button was clicked. */
    std::function<void (int tab)> onTabChosen;

    void addTo (juce::Component& parent);

    juce::TextButton& getTabButton (int tab);

    /** Colours the buttons for the shown tab. */
    void showTab (int tab);

    /** Lays the buttons and the "|" out from the left of the strip and cuts them off it. */
    void layout (juce::Rectangle<int>& strip);

    /** Shows the buttons and the "|". */
    void show();

private:
    std::array<juce::TextButton, stepFxTabsInOrder.size()> tabButtons;
    juce::Label tabSeparator;

    JUCE_DECLARE_NON_COPYABLE (StepTabStrip)
};
