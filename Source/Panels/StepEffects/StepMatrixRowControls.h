#pragma once

#include "Widgets/CircleKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The controls of one pattern matrix row, left to right as the row shows them. */
struct StepMatrixRowControls
{
    StepMatrixRowControls();

    juce::TextButton menuButton;
    juce::ComboBox source, detail1, detail2;
    CircleKnob amount;
    juce::ComboBox destination, bankTarget;
    CircleKnob rangeMin, rangeMax;
    juce::TextButton choose;

    /** Every control but the menu button: the ones a deactivated row dims. */
    std::array<juce::Component*, 9> dimmable() noexcept
    {
        return { { &source, &detail1, &detail2, &amount, &destination, &bankTarget, &rangeMin, &rangeMax, &choose } };
    }

    std::array<juce::ComboBox*, 5> combos() noexcept
    {
        return { { &source, &detail1, &detail2, &destination, &bankTarget } };
    }
};
