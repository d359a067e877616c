#pragma once

#include "Widgets/CircleKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The row menu's button of a global matrix row draws nothing: the row number
    painted under it shows through. */
class MatrixLaneMenuHitLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};

/** The twelve controls of one visible row of the global matrix page. */
struct GlobalMatrixRowControls
{
    GlobalMatrixRowControls();
    ~GlobalMatrixRowControls();

    juce::ComboBox sourceBox;
    juce::ComboBox sourceDetailBox;
    juce::ComboBox sourceDetail1Box;
    CircleKnob amountKnob;
    juce::ComboBox destinationBox;
    juce::ComboBox targetBox;
    juce::ComboBox selectionMethodBox;
    juce::TextButton chooseButton { "Choose" };
    juce::ComboBox sourceDetail2Box;
    CircleKnob rangeMinKnob;
    CircleKnob rangeMaxKnob;
    juce::TextButton rowMenuButton;

    /** The controls in their order, the row menu's button last. */
    std::array<juce::Component*, 12> all() noexcept;

    static constexpr float disabledRowAlpha = 0.42f;

    JUCE_DECLARE_NON_COPYABLE (GlobalMatrixRowControls)
};
