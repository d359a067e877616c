#pragma once

#include "Engine/IntervalSequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    A keyboard of only the octaves that the focused pattern's notes span, two
    octaves (14 white keys) per row of height 54, rows stacked downwards. Each
    played key is coloured and labelled with the step numbers at which the
    pattern plays it; the first and the closing note stand out in blue.

    The notes are the intervals walked from the fundamental for as many steps
    as the interval sequence has pitch classes, plus the closing note, or an
    explicit note list. The component sizes itself to its rows; message thread
    only.
*/
class KbDisplayDynamic : public juce::Component,
                         public juce::ChangeListener
{
public:
    static constexpr int rowHeight = 54;
    static constexpr float blackKeyHeight = 33.48f;

    KbDisplayDynamic();
    ~KbDisplayDynamic() override;

    void setIntervalSequence (IntervalSequence* sequence);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setIntervals (const std::vector<int>& intervals, int fundamental);
    void setNotes (std::vector<int> notes);
    void clearNotes();
    void setDisplayWidth (int width);

    const std::vector<int>& getNotes() const noexcept { return notes; }
    int getLastPosition() const noexcept { return lastPosition; }
    int getDisplayWidth() const noexcept { return displayWidth; }

    /** The rectangle of a key of the shown range, in component coordinates;
        empty when the note is outside it. */
    juce::Rectangle<float> keyBounds (int note) const;

    /** The positions (1-based) at which a note is played. */
    std::vector<int> positionsOf (int note) const;

    void paint (juce::Graphics&) override;

private:
    void rebuildNotes();
    void updateSize();
    void refresh (bool rebuild);
    int firstNote() const;
    int endNote() const;

    IntervalSequence* intervalSequence = nullptr;
    std::vector<int> intervals;
    int fundamental = 0;
    int displayWidth = 780;
    std::vector<int> notes;
    bool hasExplicitNotes = false;
    std::vector<int> explicitNotes;
    int lastPosition = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KbDisplayDynamic)
};
