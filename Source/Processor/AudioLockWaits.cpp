/*
 * Measures both sides of the contention for an audio lock: how long a block waited to enter, and
 * how long other threads kept it. Waits go into relaxed counters, once for the given set and once
 * for the process-wide one. Holds are timed from a scoped object's constructor to its destructor
 * and offered to a small table after that object's exit from the lock. The same object maintains
 * the message thread's nesting depth, and listeners are called once that depth is back to zero.
 */
#include "Processor/AudioLockWaits.h"

#include "Engine/MessageThread.h"

#include <algorithm>
#include <chrono>
#include <ctime>

[[gnu::hot]] AudioLockWaits::ScopedAudioLock::ScopedAudioLock (juce::CriticalSection& lockToTake, AudioLockWaits& waitsToRecord) noexcept
    : lock (lockToTake)
{
    // Fetched before the lock, so that constructing the static on a first call is not part of the
    // hold.
    auto& process = wholeProcess();

    if (! lock.tryEnter())
    {
        const auto start = std::chrono::steady_clock::now();
        lock.enter();
        const auto waited = (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
        waitsToRecord.recordWait (waited);
        process.recordWait (waited);
    }

    waitsToRecord.countBlock();
    process.countBlock();
}

void AudioLockWaits::countBlock() noexcept
{
    blocks.fetch_add (1, std::memory_order_relaxed);
}

void AudioLockWaits::recordWait (std::uint64_t nanoseconds) noexcept
{
    waits.fetch_add (1, std::memory_order_relaxed);

    if (nanoseconds > limitNanoseconds)
        overLimit.fetch_add (1, std::memory_order_relaxed);

    auto seen = longest.load (std::memory_order_relaxed);

    // A failed exchange reloads `seen`, so the loop ends once another thread has stored a longer
    // wait: with 500 to record and 300 seen, a rival's 600 makes the exchange fail and the
    // condition false.
    while (nanoseconds > seen && ! longest.compare_exchange_weak (seen, nanoseconds, std::memory_order_relaxed))
    {
    }
}

AudioLockWaits::Figures AudioLockWaits::read() const noexcept
{
    return { blocks.load (std::memory_order_relaxed), waits.load (std::memory_order_relaxed),
             longest.load (std::memory_order_relaxed), overLimit.load (std::memory_order_relaxed) };
}

AudioLockWaits::Figures AudioLockWaits::take() noexcept
{
    // Each counter is swapped on its own, so a wait recorded meanwhile may be split between this
    // reading and the next.
    return { blocks.exchange (0, std::memory_order_relaxed), waits.exchange (0, std::memory_order_relaxed),
             longest.exchange (0, std::memory_order_relaxed), overLimit.exchange (0, std::memory_order_relaxed) };
}

AudioLockWaits& AudioLockWaits::wholeProcess() noexcept
{
    static AudioLockWaits figures;
    return figures;
}

//==============================================================================
void AudioLockHolds::record (const Hold& hold) noexcept
{
    if (hold.nanoseconds <= threshold.load (std::memory_order_relaxed))
        return;

    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (size < kept)
    {
        longest[(size_t) size++] = hold;
    }
    else
    {
        auto shortest = std::min_element (longest.begin(), longest.end(), [] (const Hold& a, const Hold& b) { return a.nanoseconds < b.nanoseconds; });

        // Compared again under the lock, since another thread may have raised the shortest kept
        // hold after the check above.
        if (hold.nanoseconds <= shortest->nanoseconds)
            return;

        *shortest = hold;
    }

    // Only a full table sets the threshold: with 16 holds kept and the shortest at 900, later
    // holds of 900 or less return before the lock.
    if (size == kept)
        threshold.store (std::min_element (longest.begin(), longest.end(), [] (const Hold& a, const Hold& b) { return a.nanoseconds < b.nanoseconds; })->nanoseconds,
                         std::memory_order_relaxed);
}

int AudioLockHolds::take (Hold* out, int maxHolds) noexcept
{
    const juce::SpinLock::ScopedLockType sl (tableLock);
    std::sort (longest.begin(), longest.begin() + size, [] (const Hold& a, const Hold& b) { return a.nanoseconds > b.nanoseconds; });
    const auto count = std::min (size, maxHolds);
    std::copy (longest.begin(), longest.begin() + count, out);
    // Holds that did not fit into `out` are dropped too.
    size = 0;
    threshold.store (0, std::memory_order_relaxed);
    return count;
}

AudioLockHolds& AudioLockHolds::wholeProcess() noexcept
{
    static AudioLockHolds holds;
    return holds;
}

std::uint64_t AudioLockHolds::threadCpuNanoseconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (std::uint64_t) t.tv_sec * 1'000'000'000u + (std::uint64_t) t.tv_nsec;
}

AudioLockHold::AudioLockHold (juce::CriticalSection& lockToTake, const char* file, int line) noexcept
    : AudioLockHold (lockToTake, true, file, line)
{
}

AudioLockHold::AudioLockHold (juce::CriticalSection& lockToTake, bool recordHold, const char* file, int line) noexcept
    : lock (lockToTake), site (file), siteLine ((std::uint32_t) line), recording (recordHold),
      onMessageThread (isCallerOnMessageThread())
{
    lock.enter();
    takenCount.fetch_add (1, std::memory_order_relaxed);

    if (onMessageThread)
        MessageThreadHolds::entered();

    if (recording)
    {
        // Read after entering, so the wait for the lock is not counted as part of the hold.
        start = std::chrono::steady_clock::now();
        cpuStart = AudioLockHolds::threadCpuNanoseconds();
    }
}

AudioLockHold::~AudioLockHold() noexcept
{
    if (recording)
    {
        // CPU time is read inside the two clock readings at both ends, so its span lies within the
        // clock's.
        const auto cpuEnd = AudioLockHolds::threadCpuNanoseconds();
        const auto end = std::chrono::steady_clock::now();
        lock.exit();

        AudioLockHolds::Hold hold;
        hold.file = site;
        hold.line = siteLine;
        hold.nanoseconds = (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
        hold.cpuNanoseconds = cpuEnd - cpuStart;
        AudioLockHolds::wholeProcess().record (hold);
    }
    else
    {
        lock.exit();
    }

    if (onMessageThread)
        MessageThreadHolds::left();
}

//==============================================================================
namespace
{
    struct HoldListeners
    {
        juce::CriticalSection lock;
        juce::Array<MessageThreadHolds::Listener*> listeners;
    };

    HoldListeners& holdListeners()
    {
        static HoldListeners listeners;
        return listeners;
    }
}

void MessageThreadHolds::addListener (Listener& listener)
{
    auto& registry = holdListeners();
    const juce::ScopedLock sl (registry.lock);
    registry.listeners.addIfNotAlreadyThere (&listener);
}

void MessageThreadHolds::removeListener (Listener& listener)
{
    auto& registry = holdListeners();
    const juce::ScopedLock sl (registry.lock);
    registry.listeners.removeFirstMatchingValue (&listener);
}

void MessageThreadHolds::left()
{
    // Nested holds tell nobody: leaving the inner of two takes the depth from 2 to 1 and returns
    // here.
    if (--depth > 0)
        return;

    auto& registry = holdListeners();
    // Held during the calls, so removing a listener from another thread waits until they are over.
    const juce::ScopedLock sl (registry.lock);

    for (auto* listener : registry.listeners)
        listener->messageThreadLetGo();
}
