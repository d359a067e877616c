#pragma once

#include "Engine/IntervalSequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/**
    The strip at the top of the right column: "[ A oct | B " + an eighth note +
    " ]", where A is how many octaves the pattern's walk spans and B how many
    steps its pitch-class cycle has, and four icon buttons that show and hide
    the column's panes. The buttons only report clicks; the owner sends the
    panes' states back. Message thread only.
*/
class TextDisplayStats : public juce::Component,
                         public juce::ChangeListener
{
public:
    enum PaneButton
    {
        dynamicDisplay = 0,
        textDisplay = 1,
        comments = 2,
        settings = 3
    };

    TextDisplayStats();
    ~TextDisplayStats() override;

    std::function<void (TextDisplayStats::PaneButton)> onPaneButtonClicked;

    void setIntervalSequence (IntervalSequence* sequence);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setIntervalList (const std::vector<int>& list);
    void setPaneStates (bool dynamicDisplayShown, bool textDisplayShown, bool commentsShown, bool settingsShown);

    int getOctaveSpan() const noexcept { return octaveSpan; }
    int getStepCount() const noexcept { return stepCount; }
    bool isPaneShown (PaneButton b) const noexcept { return shown[(size_t) b]; }
    juce::ImageButton& getButton (PaneButton b) noexcept { return buttons[(size_t) b]; }

    /** The text box left of the buttons, in component coordinates. */
    juce::Rectangle<float> textBox() const;

    /** The figures as text: "[ 1 oct | 3 ", or "[ -- ]" while there are none. */
    juce::String getLeftText() const;

    /** The eighth-note outline of `typeface`, scaled and centred into `box`;
        false when the typeface gives none (the caller draws a fallback). */
    static bool eighthNoteOutline (juce::Typeface* typeface, juce::Rectangle<float> box, juce::Path& out);

    /** Draws the eighth note into `box`: the outline when `typeface` gives one,
        else the character U+266A. */
    static void drawEighthNote (juce::Graphics& g, juce::Typeface* typeface, juce::Rectangle<float> box);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void recomputeFigures();
    void updateButtonImages();

    std::vector<int> intervalList;
    IntervalSequence* intervalSequence = nullptr;
    int octaveSpan = -1;
    int stepCount = -1;
    std::array<juce::ImageButton, 4> buttons;
    std::array<juce::Image, 8> icons;   // shown and hidden tint of each button
    std::array<bool, 4> shown { { true, true, false, false } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextDisplayStats)
};
