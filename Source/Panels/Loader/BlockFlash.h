#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    The short white flash over a loader block when its pattern is triggered: which
    block flashes, since when, and how far it has faded. A timer ticks at 60 Hz while
    a flash lasts and stops at its first tick after 0.18 s; the clock is the owner's,
    so a test can stand it still or move it on.
*/
class BlockFlash : private juce::Timer
{
public:
    /** `clock` tells the time now; `ticked` runs at every tick (the owner repaints). */
    BlockFlash (std::function<juce::Time()> clock, std::function<void()> ticked);
    ~BlockFlash() override;

    void start (int blockIndex);
    void stop();
    /** Block `removed` left the list: its own flash ends, a later block's index moves down. */
    void blockRemoved (int removed);

    int getIndex() const noexcept { return index; }
    bool isRunning() const noexcept { return isTimerRunning(); }

    /** The overlay's alpha now; once it has faded the flash stops and the value is 0 or less. */
    float alphaNow();

    /** The overlay's alpha so many seconds after it began. */
    static float alphaAfter (double seconds) noexcept;

private:
    void timerCallback() override;

    std::function<juce::Time()> now;
    std::function<void()> tick;
    int index = -1;
    juce::Time started;
};
