#pragma once

#include <juce_core/juce_core.h>

namespace velto::test
{
    /** How long a test waits at most for something that takes moments: long enough for a
        loaded machine, so that only a fault lets the time run out. */
    constexpr int generousTimeoutMs = 20000;

    /**
        Sleeps on the calling thread in short steps until `done` returns true or the
        time-out has passed; returns whether `done` came true. For what other threads do
        (an audio thread's blocks, a worker's results): it serves no messages, for which
        runMessageLoopUntil is there.
    */
    template <typename Predicate>
    bool sleepUntil (Predicate&& done, int timeoutMs = generousTimeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return done();

            juce::Thread::sleep (1);
        }

        return true;
    }

    /**
        Runs `step` again and again (a block of audio, a poll) until `done` returns true
        or the time-out has passed; returns whether `done` came true. `done` is asked
        before every step.
    */
    template <typename Step, typename Predicate>
    bool repeatUntil (Step&& step, Predicate&& done, int timeoutMs = generousTimeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return done();

            step();
        }

        return true;
    }
}
