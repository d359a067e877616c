#pragma once

#include <functional>

class PlaybackEngine;

/**
    Where the timer-driven step player posts the delayed actions of a step (strummed
    notes, ratchet hits, note-offs, glide sub-steps, the end of a pass).

    Normally nothing is installed and the actions run on JUCE's message loop. A test
    can install its own clock for the whole process and run the actions itself in
    simulated time; it must remove it again before it is destroyed.
*/
class EngineTimerClock
{
public:
    virtual ~EngineTimerClock() = default;

    /** Runs `action` with the engine after `delayMs` milliseconds (at least 1). */
    virtual void post (PlaybackEngine& engine, int delayMs, std::function<void (PlaybackEngine&)> action) = 0;

    /** The installed clock, or null for JUCE's message loop. Message thread only. */
    static EngineTimerClock* getInstalled() noexcept { return installed(); }
    static void install (EngineTimerClock* clock) noexcept { installed() = clock; }

private:
    static EngineTimerClock*& installed() noexcept
    {
        static EngineTimerClock* clock = nullptr;
        return clock;
    }
};
