#pragma once

#include "Engine/IntervalSequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** One step of the mandala's interval walk. */
struct MandalaPoint
{
    int value = 0;          // semitones from pitch class 0 of the root's octave
    int step = 1;           // 1-based step number
    bool closing = false;   // the point that closes the cycle

    bool operator== (const MandalaPoint& o) const { return value == o.value && step == o.step && closing == o.closing; }
};

/**
    The focused pattern as a circle of twelve pitch-class directions, the root
    at the top: every step of the interval walk is a cell in the direction of
    its pitch class on the ring of its octave (lowest innermost); cells of
    notes played more than once are split into bands carrying the step
    numbers. The pictures are larger than the component and centred on it;
    painting is unclipped, so they reach over the surroundings. Message thread
    only.
*/
class MandalaDisplay : public juce::Component
{
public:
    /** Where the pictures lie and how the rings are sized, at the current size. */
    struct Layout
    {
        juce::Rectangle<int> picture;       // both pictures, in component coordinates
        float cx = 0, cy = 0, radius = 0;   // in picture coordinates
        int rings = 1;
        float ringWidth = 0, hub = 0, innerRadius = 0;
    };

    MandalaDisplay();

    void setIntervalSequence (IntervalSequence* sequence);
    void setIntervals (const std::vector<int>& intervals, int root);

    const std::vector<MandalaPoint>& getPoints() const noexcept { return points; }
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    Layout computeLayout() const;

    /** The direction of a pitch class in radians, clockwise from 12 o'clock. */
    float directionOf (int pitchClass) const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void rebuildPoints();
    juce::Image makeBackground (const Layout&) const;
    juce::Image makeForeground (const Layout&) const;
    void drawRingsAndSpokes (juce::Graphics&, const Layout&) const;
    void drawCell (juce::Graphics&, const Layout&, int ring, int pitchClass, const std::vector<const MandalaPoint*>& cellPoints) const;

    IntervalSequence* intervalSequence = nullptr;
    std::vector<int> intervals;
    int rootPitchClass = 0;
    std::vector<MandalaPoint> points;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MandalaDisplay)
};
