#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

/**
    How long the audio thread waited for the processor's audio lock while another
    thread held it.

    The audio thread takes the lock with a try first; only when that fails does it
    read the clock, wait, and record the wait: a few relaxed atomic operations, no
    allocation, no system call beyond the clock. Any thread reads the figures.

    Each processor keeps its own; every wait is also added to one set for the whole
    process, which the built plug-in hands out through `veltoTakeAudioLockWaits`
    (see PluginEntry.cpp), so that a host's benchmark can read what the plug-in's
    audio thread waited.
*/
class AudioLockWaits
{
public:
    struct Figures
    {
        std::uint64_t blocks = 0;               // the audio blocks that took the lock
        std::uint64_t waits = 0;                // of them, those that found it held
        std::uint64_t longestNanoseconds = 0;   // the longest wait
        std::uint64_t overLimit = 0;            // waits longer than limitNanoseconds
    };

    /** The longest the audio thread may wait for a swap on another thread. */
    static constexpr std::uint64_t limitNanoseconds = 200'000;

    /** Takes `lock` on the audio thread and counts the block, timing the wait if it had to wait. */
    class ScopedAudioLock
    {
    public:
        ScopedAudioLock (juce::CriticalSection& lockToTake, AudioLockWaits& waitsToRecord) noexcept;
        ~ScopedAudioLock() noexcept { lock.exit(); }

    private:
        juce::CriticalSection& lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedAudioLock)
    };

    void countBlock() noexcept;
    void recordWait (std::uint64_t nanoseconds) noexcept;

    Figures read() const noexcept;
    /** Reads the figures and starts them again from zero. */
    Figures take() noexcept;

    /** The figures of every processor in the process. */
    static AudioLockWaits& wholeProcess() noexcept;

private:
    std::atomic<std::uint64_t> blocks { 0 }, waits { 0 }, longest { 0 }, overLimit { 0 };
};
