#pragma once

#include <juce_events/juce_events.h>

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
    */
    inline void runMessageLoopFor (int milliseconds)
    {
        jassert (juce::MessageManager::existsAndIsCurrentThread());
        const auto end = juce::Time::currentTimeMillis() + milliseconds;

        do
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        while (juce::Time::currentTimeMillis() < end);
    }
}
