#pragma once

#include "Processor/AudioLockWaits.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

/**
    The engine lock as the note router and the pattern-build service take it: the
    processor's lock under which notes and builds go into the engines (none until
    setLock), and a count of how deep one thread holds it through them, so that the
    reports a note would make while it is held can wait for onReleased.
*/
class EngineLockGate
{
public:
    void setLock (juce::CriticalSection* lockForEngines) noexcept { lock = lockForEngines; }
    juce::CriticalSection* getLock() const noexcept { return lock; }

    /** True while the calling thread holds the lock through a Scope. */
    bool isHeldOnThisThread() const noexcept { return holder.load() == std::this_thread::get_id(); }

    /** Told on the thread that held the lock through a Scope, once it let it go. */
    std::function<void()> onReleased;

    /** Holds the lock (when there is one and this thread does not hold it through a Scope
        already) and counts how deep this thread holds it; the last release tells `onReleased`. */
    class Scope
    {
    public:
        explicit Scope (EngineLockGate& gateToHold, const char* file = __builtin_FILE(), int line = __builtin_LINE()) : gate (gateToHold)
        {
            // A scope inside another of this thread's (a trigger's install inside the router's
            // hold) holds the lock already: it neither takes it again nor times a second hold,
            // whose clock reads would lengthen the outer one.
            if (gate.lock != nullptr && ! gate.isHeldOnThisThread())
                held.emplace (*gate.lock, file, line);

            if (gate.depth++ == 0)
                gate.holder.store (std::this_thread::get_id());
        }

        ~Scope()
        {
            const auto last = --gate.depth == 0;

            if (last)
                gate.holder.store ({});

            held.reset();

            if (last && gate.onReleased)
                gate.onReleased();
        }

    private:
        EngineLockGate& gate;
        std::optional<AudioLockHold> held;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

private:
    juce::CriticalSection* lock = nullptr;
    /** The thread inside a Scope, none outside; how deep it is, touched by it alone. */
    std::atomic<std::thread::id> holder {};
    int depth = 0;
};
