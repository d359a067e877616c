#pragma once

#include "Engine/IntervalSequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/**
    A one-octave keyboard that lights the pitch classes the focused pattern
    uses; a pitch class used more often than the typical one turns darker and
    more purple. Its source is the interval sequence's pitch classes, or an
    explicit note list. Message thread only.
*/
class KbDisplayIdentity : public juce::Component,
                          public juce::ChangeListener
{
public:
    KbDisplayIdentity() = default;
    ~KbDisplayIdentity() override;

    void setIntervalSequence (IntervalSequence* sequence);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setNotes (std::vector<int> notes);
    void clearNotes();

    bool isUsed (int pitchClass) const noexcept { return used[(size_t) pitchClass]; }
    int getCount (int pitchClass) const noexcept { return counts[(size_t) pitchClass]; }

    /** The colour of a used pitch class at alpha `alpha`; transparent when unused. */
    juce::Colour heatColour (int pitchClass, float alpha) const;

    /** The rectangle of the key of a pitch class at the current size. */
    juce::Rectangle<float> keyBounds (int pitchClass) const;

    void paint (juce::Graphics&) override;

private:
    void recountAndRepaint();

    IntervalSequence* intervalSequence = nullptr;
    bool hasExplicitNotes = false;
    std::vector<int> explicitNotes;
    std::array<bool, 12> used {};
    std::array<int, 12> counts {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KbDisplayIdentity)
};
