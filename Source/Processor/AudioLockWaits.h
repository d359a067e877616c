#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <chrono>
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

/**
    How long threads other than the audio thread held the processor's audio lock, and where
    they took it: the longest holds in a fixed table, for the whole process.

    `AudioLockHold` takes the lock in place of a `juce::ScopedLock` and names the place it was
    taken by its file and line (the compiler fills them in at the call). When it lets the lock
    go it records the hold's time on the clock and the CPU time the thread spent in it: a hold
    whose CPU time is far below its clock time spent the rest waiting for a processor (or a
    page), not working. Recording a hold shorter than every one kept costs two clock reads and
    an atomic load; only a longer one takes the table's own small lock. No allocation.

    The built plug-in hands the table to a host's benchmark through `veltoTakeAudioLockHolds`.
*/
class AudioLockHolds
{
public:
    struct Hold
    {
        const char* file = nullptr;         // where the lock was taken: a source file's path, static
        std::uint32_t line = 0;             // and its line
        std::uint64_t nanoseconds = 0;      // how long it was held, on the clock
        std::uint64_t cpuNanoseconds = 0;   // of that, the holding thread's CPU time
    };

    /** How many holds the table keeps: the longest since it was last taken. */
    static constexpr int kept = 16;

    void record (const Hold& hold) noexcept;

    /** Copies the kept holds, longest first, into `out` (room for `maxHolds`), returns how many,
        and starts the table again. */
    int take (Hold* out, int maxHolds) noexcept;

    /** The holds of every processor in the process. */
    static AudioLockHolds& wholeProcess() noexcept;

    /** The calling thread's CPU time, in nanoseconds. */
    static std::uint64_t threadCpuNanoseconds() noexcept;

private:
    juce::SpinLock tableLock;
    std::array<Hold, kept> longest {};
    int size = 0;
    /** The shortest hold a full table keeps (0 while it has room): shorter ones are not recorded. */
    std::atomic<std::uint64_t> threshold { 0 };
};

/**
    Whether the message thread holds an audio lock (any processor's) through an `AudioLockHold`,
    and who is told when it has let go of the last one.

    Posting to the message thread's own queue (`juce::AsyncUpdater::triggerAsyncUpdate`) takes
    the queue's lock and makes a system call to wake the message loop: none of it is for a hold
    of the lock the audio thread waits for. A poster on the message thread asks `isHeld` and,
    while it is, leaves the post for `Listener::messageThreadLetGo`.
*/
class MessageThreadHolds
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        /** On the message thread, just after it let go of its last audio lock. */
        virtual void messageThreadLetGo() = 0;
    };

    /** True while the message thread holds an audio lock. Message thread only. */
    static bool isHeld() noexcept { return depth > 0; }

    /** Any thread; a listener is removed before it is destroyed. */
    static void addListener (Listener& listener);
    static void removeListener (Listener& listener);

private:
    friend class AudioLockHold;
    static void entered() noexcept { ++depth; }
    static void left();

    /** How deep the message thread holds audio locks: touched by the message thread alone. */
    static inline int depth = 0;
};

/** Takes the processor's audio lock on a thread other than the audio thread, as a `juce::ScopedLock`
    would, and records the hold in `AudioLockHolds::wholeProcess()` under the caller's file and line. */
class AudioLockHold
{
public:
    explicit AudioLockHold (juce::CriticalSection& lockToTake, const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept;
    /** For a place the audio thread reaches too: `recordHold` false there (the audio thread's own
        holds are not recorded: it holds the lock for the whole block already). */
    AudioLockHold (juce::CriticalSection& lockToTake, bool recordHold, const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept;
    ~AudioLockHold() noexcept;

    /** How many holds of any processor's audio lock have been taken in the process. Counted
        inside each hold: the audio thread, holding its own lock, finds the count moved after
        every hold that may have changed what it reads. */
    static std::uint64_t holdsTaken() noexcept { return takenCount.load (std::memory_order_relaxed); }

private:
    static inline std::atomic<std::uint64_t> takenCount { 0 };

    juce::CriticalSection& lock;
    const char* site;
    std::uint32_t siteLine;
    std::chrono::steady_clock::time_point start;
    std::uint64_t cpuStart = 0;
    bool recording = true;
    bool onMessageThread = false;
    JUCE_DECLARE_NON_COPYABLE (AudioLockHold)
};
