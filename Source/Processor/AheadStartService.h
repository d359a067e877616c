#pragma once

#include "Processor/AheadStarts.h"

#include <atomic>
#include <memory>

class PlaybackEngine;
class GlobalModulation;
class PoolsAndMadrigals;
class ProcessorCore;
class RequestHub;
namespace juce { class AudioProcessor; }

/**
    The processor's patterns that host note-ons start on the audio thread: the table of builds
    made ahead (AheadStarts), the count that tells whether it still belongs to the records, and
    the audio thread's start of a note's patterns from it.

    The message thread builds and renews the table under the processor's state lock and swaps it
    in under the audio thread's lock; the audio thread reads it and spends its builds under that
    lock, without allocating. The block list, the router and the locks stay the processor's.
*/
class AheadStartService
{
public:
    AheadStartService (ProcessorCore& coreToServe, juce::AudioProcessor& hostSide, PoolsAndMadrigals& poolsToAsk,
                       GlobalModulation& modulationToAsk, RequestHub& requestsToAsk) noexcept
        : core (coreToServe), host (hostSide), pools (poolsToAsk), modulation (modulationToAsk), requests (requestsToAsk)
    {
    }

    /** Something a pattern build reads may have changed: the builds made ahead are not used
        until the message thread has made them again (the request poll sees to it). Any thread. */
    void inputsChanged() noexcept { inputsGeneration.fetch_add (1); }

    /** The request poll's part: the table made again once it is out of date, when no other
        thread holds the state lock (else at a later tick). Message thread. */
    void renewOutdated();
    /** Whether renewOutdated may have work: the table (or, in the standalone program, the
        count it last saw) is older than the count. Any thread (the request waker's own). */
    bool mayBeOutdated() const noexcept;
    /** Message thread, under the state lock: builds the table again where it is out of date, or
        the builds the audio thread spent, and swaps them in under the audio thread's lock. */
    void prepare();

    /** Host note-ons in real time that reached a pattern, and those whose patterns the audio
        thread started at their own sample from builds made ahead, summed over every instance in
        the process since it began: for diagnostics (the bundle exports them). */
    struct HostNoteStartCounts
    {
        std::atomic<juce::int64> triggers { 0 }, startedAhead { 0 };
    };

    static HostNoteStartCounts& hostNoteStartCounts() noexcept;

    /** Audio thread: the table, null until first built. */
    const AheadStarts* getTable() const noexcept { return table.get(); }
    /** Audio thread: whether a note-on starts every pattern it reaches from ready builds. */
    bool canStartPatternsAhead (int note, int channel) const noexcept;
    /** Audio thread, after canStartPatternsAhead: starts them, at `sample`. */
    void startPatternsAhead (int note, int velocity, int channel, juce::int64 sample, double position);

private:
    friend struct ProcessorTestAccess;

    std::unique_ptr<AheadStarts> makeTable (juce::uint64 generation);
    std::unique_ptr<AheadStarts::Build> makeBuild (int blockIndex, int note);
    PlaybackEngine* engineOf (const AheadStarts::Block& entry) const noexcept;

    ProcessorCore& core;
    juce::AudioProcessor& host;
    PoolsAndMadrigals& pools;
    GlobalModulation& modulation;
    RequestHub& requests;

    /** Read and spent by the audio thread under the audio lock; replaced, and its spent builds
        renewed, under it by the message thread. Null until first built. */
    std::unique_ptr<AheadStarts> table;
    /** Raised wherever a build may come out otherwise; a table of an older count is not used. */
    std::atomic<juce::uint64> inputsGeneration { 1 };
    /** The count of the table in place (0: none), for threads that may not read the table. */
    std::atomic<juce::uint64> tableGeneration { 0 };
    /** The request poll's view of an out-of-date table: which count it saw, and since when (ms). */
    juce::uint64 outdatedGenerationSeen = 0;
    double outdatedSince = 0.0;
    static constexpr double settleMs = 20.0;

    JUCE_DECLARE_NON_COPYABLE (AheadStartService)
};
