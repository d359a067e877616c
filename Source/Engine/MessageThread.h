#pragma once

#include <juce_events/juce_events.h>

/** True on the thread that runs JUCE's message loop. */
inline bool isCallerOnMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
