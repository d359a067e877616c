#pragma once

#include <juce_events/juce_events.h>

#include <vector>

/** The processor's current pitch-class cycle, which panels and displays listen to. */
class IntervalSequence : public juce::ChangeBroadcaster
{
public:
    IntervalSequence() = default;

    const std::vector<int>& getPitchClasses() const noexcept { return pitchClasses; }

private:
    std::vector<int> pitchClasses;
};
