#pragma once

#include <juce_events/juce_events.h>

#include "support/Waiting.h"

#include <memory>

namespace juce
{
    // JUCE's own event loop step, which its Linux plug-in clients call too:
    // serves what is pending and returns false when nothing was.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace velto::test
{
    /**
        Serves the message thread's queue (messages, timers, async updates) for
        the given time, as a host's event loop would. Call it on the message
        thread. The plug-in builds without JUCE's modal loops, so
        juce::MessageManager::runDispatchLoopUntil is not there.

        Only for letting real time pass, never for waiting until something has happened:
        for that, runMessageLoopUntil.
    */
    inline void runMessageLoopFor (int milliseconds)
    {
        jassert (juce::MessageManager::existsAndIsCurrentThread());
        const auto end = juce::Time::currentTimeMillis() + milliseconds;

        do
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        } while (juce::Time::currentTimeMillis() < end);
    }

    /**
        Serves the message thread's queue until `done` returns true, or the time-out has
        passed; returns whether `done` came true. `done` is asked before every step.
    */
    template <typename Predicate>
    bool runMessageLoopUntil (Predicate&& done, int timeoutMs = generousTimeoutMs)
    {
        jassert (juce::MessageManager::existsAndIsCurrentThread());
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return done();

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    /**
        Serves the message thread's queue until every JUCE timer that is due within the
        given time from now has fired, however late a loaded machine fires them: it waits
        for a timer of its own started now, which JUCE fires after those.
    */
    inline bool serveTimersDueWithin (int milliseconds)
    {
        auto fired = std::make_shared<bool> (false);
        juce::Timer::callAfterDelay (milliseconds + 1, [fired] { *fired = true; });
        return runMessageLoopUntil ([fired] { return *fired; }, milliseconds + generousTimeoutMs);
    }

    /**
        Serves the messages that are in the queue now and those they post in turn, until
        none is left. Timers that are not due yet stay pending.
    */
    inline void drainMessageQueue()
    {
        jassert (juce::MessageManager::existsAndIsCurrentThread());

        // Bounded only against a message that posts itself again forever.
        for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    /**
        Serves the message thread's queue until what is pending now has happened, however
        long a loaded machine takes: the messages in the queue and those they post in turn,
        and every timer due within `timersDueWithinMs` from now (with the messages that
        those post). What a change sets off through messages and short timers is then
        done; periodic timers go on as always.
    */
    inline void settleMessageLoop (int timersDueWithinMs = 0)
    {
        drainMessageQueue();

        if (timersDueWithinMs > 0)
        {
            const auto fired = serveTimersDueWithin (timersDueWithinMs);
            jassert (fired);
            juce::ignoreUnused (fired);
            drainMessageQueue();
        }
    }
}
