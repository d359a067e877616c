#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <vector>

/** Steps until the pitch class returns to where it started: n intervals whose
    sum leaves remainder r (of |sum| mod 12) need n x 12 / gcd(12, r) steps
    (n when r is 0); no intervals give 0. */
int computeIntervalCycleLength (const std::vector<int>& intervals);

/** The same as computeIntervalCycleLength. */
int intervalCycleLength (const std::vector<int>& intervals);

/** The pitch classes of one cycle: the start unchanged, then each step's pitch
    class 0..11 with the intervals applied cyclically. */
std::vector<int> pitchClassesFromIntervals (const std::vector<int>& intervals, int startPitchClass);

/** The processor's current pitch-class cycle, published to the interval editor
    and the displays. */
class IntervalSequence : public juce::ChangeBroadcaster
{
public:
    IntervalSequence() = default;
    ~IntervalSequence() override = default;

    std::vector<int> getPitchClasses() const;

    /** One sharp note name per value ("C", "C#", ...). */
    juce::StringArray getNoteNames() const;

    /** Stores the list and always notifies the listeners, also when nothing changed. */
    void setPitchClasses (const std::vector<int>& newPitchClasses);

private:
    std::vector<int> pitchClasses;

    JUCE_DECLARE_NON_COPYABLE (IntervalSequence)
};
