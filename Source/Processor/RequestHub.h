#pragma once

#include "Processor/AudioLockWaits.h"
#include "Processor/RequestQueues.h"

#include <atomic>
#include <memory>
#include <vector>

class CompiledPattern;
class AheadStartService;
class BlockListChanges;
class GlobalModulation;
class PoolsAndMadrigals;
class ProcessorCore;
struct EditorHooks;

/**
    The processor's requests to the message thread: the request bits and the one pending
    asynchronous update, the queues through which the audio thread, the engines and the
    host's thread hand work over, the editor's hook calls raised off the message thread (or
    while the router holds the audio lock there), and the request waker that starts the update
    for requests posted where no message may be posted.

    It serves the work in the processor's asynchronous update (or, offline, in the audio
    blocks) in a fixed order; the work itself is the processor's.
*/
class RequestHub
{
public:
    RequestHub (ProcessorCore& coreToServe, juce::AsyncUpdater& updateToPost, EditorHooks& hooksToCall, PoolsAndMadrigals& poolsToServe,
                GlobalModulation& modulationToServe, AheadStartService& aheadStartsToRenew, BlockListChanges& blockListToClear);
    ~RequestHub();

    /** The request waker and poll run from construction of the processor to its destruction. */
    void startPolling();
    void stopPolling();

    /** Posts a request bit: at most one asynchronous update is pending at a time. */
    void postRequest (int bit);
    /** Posts one values-changed request per burst of changes. */
    void notifyValuesChanged();

    void queueNoteInput (bool on, int note, int velocity, int channel, double position, juce::int64 sample, int releaseStamp = -1);
    void queuePoolEvent (const PoolEvent& event);
    void queueChainedNote (ChainedNoteEvent& event);
    void queueRoutedNote (const RoutedNoteEvent& event);
    void queuePoolNoteOutput (bool on, int channel, int note, int velocity);

    /** Drops the notes the engines handed over for the chained blocks and the matrix's routes
        that nobody has heard yet: after a panic, a restore or anything else that ends every
        held note, they would start patterns again that nothing is left to stop (the pools drop
        theirs as they start afresh). Under both locks, which keep the queues' readers out. */
    void discardQueuedNotes();

    /** Delivers now the notes the engines passed on for the chained blocks and the matrix's
        routes, while every block still holds the place they name: before the block list
        changes (state lock held, audio lock not). Heard afterwards, a note would reach the
        block that took its target's place, for a source that never releases it. What the
        engines pass on meanwhile goes with discardQueuedNotes, in the change's hold of the lock. */
    void deliverPassedOnNotes();

    /** The asynchronous update's work (message thread). */
    void handleAsyncUpdate();
    /** Serves the queued work now, in the update's order, on the calling thread. */
    void serveQueuedWork();

    //==============================================================================
    // The editor's hooks, called now on the message thread, or from the next asynchronous
    // update when raised on another thread; raised on the message thread while the router
    // holds the audio lock, they are held until it lets the lock go.
    void notifyStateReplaced();
    void notifyInputNote (bool isOn, int note, int channel);
    void notifyVoidPatternNote (int block);
    void notifyBlockNoteReceived (int block, int note);
    void notifyBankLatchChanged (int block);
    void notifyBlockTriggered (int block);
    void notifyPatternCompiled (int block, const CompiledPattern& pattern, bool keptUntilDiscard);
    /** Lets the router free the builds it made ahead of a batch, after the held reports that
        still point at one have taken copies. */
    void discardPreparedBuilds();
    /** Makes the hook calls held while the router held the lock (message thread). */
    void makeHeldHookCalls();

    //==============================================================================
    std::atomic<int> pendingRequests { 0 };
    std::atomic<bool> updatePosted { false };
    std::atomic<bool> valuesDirty { false };

    /** Set while the host renders offline: the audio blocks then serve the queued work that
        changes what plays, at fixed samples, and the message thread's update leaves it to them
        (served in between, it would land wherever the message thread happened to run). Written
        by processBlock, read by the update under the state lock, which offline blocks hold. */
    std::atomic<bool> blocksServeQueuedWork { false };

    using PoolEventQueue = LockFreeQueue<PoolEvent, 4096>;

    PoolEventQueue poolEventQueue;
    TwoWriterQueue<PoolMidiOutEvent, 2048> poolMidiOutQueue;
    TwoWriterQueue<ChainedNoteEvent, 4096> chainedNoteQueue;
    LockFreeQueue<RoutedNoteEvent, 512> routedNoteQueue;
    LockFreeQueue<NoteInputEvent, 1024> noteInputQueue;
    LockFreeQueue<int, 256> midiLearnQueue;

private:
    /** Hands the memory a restore freed back to the system (the request waker, after a restore). */
    static void returnFreedMemory();

    /** The memory a restore freed is handed back a moment after its leftovers are freed, by
        the request waker: by then the host, whose call to restore may still be returning as
        they are freed, has freed its own copies of the state too, which would otherwise stay
        resident in its process. The millisecond counter's time it is due; 0: none. */
    std::atomic<juce::uint32> freedMemoryReturnDue { 0 };
    static constexpr juce::uint32 freedMemoryReturnDelayMs = 100;
    /** The request waker, at each poll: hands the memory back once it is due and no other
        thread holds the state lock. */
    void returnFreedMemoryWhenDue();

    friend struct ProcessorTestAccess;
    ProcessorCore& core;
    juce::AsyncUpdater& updater;
    EditorHooks& hooks;
    PoolsAndMadrigals& pools;
    GlobalModulation& modulation;
    AheadStartService& aheadStarts;
    BlockListChanges& blockListChanges;

    /** Serves the work of `requests`, and the work of `lateRequests` that was requested
        since (taken under the audio thread's lock). */
    void serveWork (int requests, int lateRequests);
    int prepareNoteInputBuilds();
    /** Before the audio lock: the builds that the note-ons passed between blocks will start. */
    void prepareChainedNoteBuilds();
    /** Under the audio lock: the late requests taken, and what the engines reported during the audio
        blocks served (their notes passed on, their stops released). Returns the requests with the late ones. */
    int serveEngineReports (int mask, int lateRequests);
    /** Under the audio lock: the notes the engines passed on, to their takers. */
    void deliverQueuedNotes (int mask);
    /** Routes the host's first `notesToRoute` queued notes, after the pools saw the batch's note-ons. */
    void routeHostNotes (int notesToRoute);
    /** Under the audio lock: the queued pool events marked, then routed. */
    void routeQueuedPoolEvents();
    /** Changed values: the matrix's events, step resets, toggles and patterns evaluated again. */
    void serveValuesChanged();

    /** A hook call raised off the message thread, waiting to be made on it. */
    struct DeferredHookCall
    {
        int hook = 0;
        int a = 0, b = 0, c = 0;
    };

    /** Written only off the message thread, always under `lock` (deferHookCall takes it), so one
        writer at a time. */
    LockFreeQueue<DeferredHookCall, 1024> deferredHookCalls;
    void deferHookCall (int hook, int a, int b = 0, int c = 0);
    void serveDeferredHookCalls();
    void makeHookCall (const DeferredHookCall& call);

    /** Hook calls raised on the message thread while the router holds `lock` there (routing
        a note, installing a build), made as soon as it lets the lock go: what the window does
        in answer never keeps the audio thread waiting. Message thread only. Room is kept, so
        that holding a call allocates nothing under the lock, save a pattern larger than the
        copy it reuses. */
    struct HeldHookCall
    {
        DeferredHookCall call;
        const CompiledPattern* pattern = nullptr;   // for a compiled pattern: a build made ahead, or...
        CompiledPattern* copy = nullptr;            // ...its copy in heldPatterns
    };

    std::vector<HeldHookCall> heldHookCalls;
    std::vector<std::unique_ptr<CompiledPattern>> heldPatterns;
    size_t numHeldPatterns = 0, heldCallsMade = 0;
    bool makingHeldHookCalls = false;
    bool holdsHookCalls() const noexcept;
    void holdHookCall (int hook, int a, int b = 0, int c = 0);
    void holdPatternCompiled (int block, const CompiledPattern& pattern, bool keptUntilDiscard);
    CompiledPattern* heldPatternRoom();

    /** Requests posted off the message thread start the update through this thread: posting
        a message (triggerAsyncUpdate) takes the message queue's lock and may allocate, and
        a semaphore's post makes a system call to wake its waiter: none of it is for the audio
        thread.
        The poster only sets a flag; this thread looks every `pollIntervalMs` for it, and for
        builds made ahead that are out of date, and wakes the message thread only when one of
        them asks: the message thread is never woken at a fixed pace. It also hands back the
        memory a restore freed, once that is due. */
    struct RequestWaker : juce::Thread
    {
        explicit RequestWaker (RequestHub& h) : juce::Thread ("Velto requests"), hub (h) {}
        ~RequestWaker() override { stop(); }
        void stop() { stopThread (-1); }
        void run() override;
        RequestHub& hub;
    };

    /** On the message thread, when the waker asks: renews the builds made ahead once edits
        have paused, and takes up a request the waker found. */
    struct RequestPoll : juce::AsyncUpdater
    {
        explicit RequestPoll (RequestHub& h) : hub (h) {}
        void handleAsyncUpdate() override;
        RequestHub& hub;
        int messageThreadCalls = 0;   // for diagnostics: how often the waker asked
    };

    /** An update asked for on the message thread while it holds an audio lock (a note routed
        there, a block's engines stopped) is posted once it lets the locks go: posting takes
        the message queue's lock and makes a system call. Message thread only. */
    struct PostAfterHolds : MessageThreadHolds::Listener
    {
        explicit PostAfterHolds (RequestHub& h) : hub (h) { MessageThreadHolds::addListener (*this); }
        ~PostAfterHolds() override { MessageThreadHolds::removeListener (*this); }
        void messageThreadLetGo() override;
        RequestHub& hub;
        bool owed = false;
    };

    static constexpr int pollIntervalMs = 1;
    std::atomic<bool> updateWanted { false };
    RequestWaker requestWaker { *this };
    RequestPoll requestPoll { *this };
    PostAfterHolds postAfterHolds { *this };

    JUCE_DECLARE_NON_COPYABLE (RequestHub)
};
