#include "Processor/AudioLockWaits.h"

#include <chrono>

AudioLockWaits::ScopedAudioLock::ScopedAudioLock (juce::CriticalSection& lockToTake, AudioLockWaits& waitsToRecord) noexcept
    : lock (lockToTake)
{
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
    return { blocks.exchange (0, std::memory_order_relaxed), waits.exchange (0, std::memory_order_relaxed),
             longest.exchange (0, std::memory_order_relaxed), overLimit.exchange (0, std::memory_order_relaxed) };
}

AudioLockWaits& AudioLockWaits::wholeProcess() noexcept
{
    static AudioLockWaits figures;
    return figures;
}
