#pragma once

#include <juce_events/juce_events.h>

namespace velto::test
{
    /**
        Makes the test process look like the standalone program while it
        lives: juce::JUCEApplicationBase::isStandaloneApp() answers true.
    */
    class ScopedStandaloneMode
    {
    public:
        ScopedStandaloneMode()
            : previous (juce::JUCEApplicationBase::createInstance)
        {
            juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*> (nullptr); };
        }

        ~ScopedStandaloneMode()
        {
            juce::JUCEApplicationBase::createInstance = previous;
        }

    private:
        juce::JUCEApplicationBase::CreateInstanceFunction previous;
    };
}
