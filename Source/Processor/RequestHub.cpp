#include "Processor/RequestHub.h"

#include "Processor/ProcessorCore.h"
#include "Processor/RequestBits.h"
#include "Processor/AheadStartService.h"
#include "Processor/BlockListChanges.h"
#include "Processor/EditorHooks.h"
#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/PoolsAndMadrigals.h"

#include <utility>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

//==============================================================================
RequestHub::RequestHub (ProcessorCore& coreToServe, juce::AsyncUpdater& updateToPost, EditorHooks& hooksToCall,
                        PoolsAndMadrigals& poolsToServe, GlobalModulation& modulationToServe,
                        AheadStartService& aheadStartsToRenew, BlockListChanges& blockListToClear)
    : core (coreToServe), updater (updateToPost), hooks (hooksToCall), pools (poolsToServe), modulation (modulationToServe),
      aheadStarts (aheadStartsToRenew), blockListChanges (blockListToClear)
{
    heldHookCalls.reserve (256);
}

RequestHub::~RequestHub() = default;

void RequestHub::startPolling()
{
    requestWaker.startThread();
}

void RequestHub::stopPolling()
{
    requestWaker.stop();
    requestPoll.cancelPendingUpdate();
}

void RequestHub::RequestWaker::run()
{
    while (! threadShouldExit())
    {
        wait (pollIntervalMs);

        if (threadShouldExit())
            return;

        if (hub.updateWanted.exchange (false))
            hub.updater.triggerAsyncUpdate();

        if (hub.aheadStarts.mayBeOutdated())
            hub.requestPoll.triggerAsyncUpdate();

        hub.returnFreedMemoryWhenDue();
    }
}

void RequestHub::returnFreedMemoryWhenDue()
{
    auto due = freedMemoryReturnDue.load (std::memory_order_relaxed);

    // The counter's difference, as a signed number, stays right when the counter wraps.
    if (due == 0 || (juce::int32) (juce::Time::getMillisecondCounter() - due) < 0)
        return;

    // Handing memory back takes the heap's locks for tens of milliseconds in a large process:
    // it waits while another thread works on the state (a restore, a capture, an update),
    // which would otherwise wait for it, and comes at a later poll.
    if (! core.stateLock.tryEnter())
        return;

    core.stateLock.exit();

    if (freedMemoryReturnDue.compare_exchange_strong (due, 0))
        returnFreedMemory();
}

//==============================================================================
[[gnu::hot]] void RequestHub::postRequest (int bit)
{
    pendingRequests.fetch_or (bit);

    // While an update is posted, a plain load tells so: a compare-exchange that fails reads the
    // flag with the same order, but costs a locked instruction for every note of a block.
    if (updatePosted.load())
        return;

    auto expected = false;

    if (! updatePosted.compare_exchange_strong (expected, true))
        return;

    // Only the message thread posts the update itself, once it holds no audio lock; any
    // other thread leaves a flag, which the request waker finds within a millisecond and
    // posts the update for.
    if (! isCallerOnMessageThread())
        updateWanted.store (true);
    else if (MessageThreadHolds::isHeld())
        postAfterHolds.owed = true;
    else
        updater.triggerAsyncUpdate();
}

void RequestHub::PostAfterHolds::messageThreadLetGo()
{
    if (std::exchange (owed, false))
        hub.updater.triggerAsyncUpdate();
}

void RequestHub::RequestPoll::handleAsyncUpdate()
{
    ++messageThreadCalls;

    if (hub.updateWanted.exchange (false))
        hub.updater.handleAsyncUpdate();

    hub.aheadStarts.renewOutdated();
}

[[gnu::hot]] void RequestHub::notifyValuesChanged()
{
    // Every note asks; while the request stands, a plain load answers (as a failed
    // compare-exchange would, in the same order) without a locked instruction.
    if (valuesDirty.load())
        return;

    auto expected = false;

    if (valuesDirty.compare_exchange_strong (expected, true))
        postRequest (RequestBits::RequestValuesChanged);
}

void RequestHub::queueNoteInput (bool on, int note, int velocity, int channel,
                                 double position, juce::int64 sample, int releaseStamp)
{
    NoteInputEvent event;
    event.on = on;
    event.note = juce::jlimit (0, 127, note);
    event.velocity = on ? juce::jlimit (1, 127, velocity) : 0;
    event.channel = juce::jlimit (1, 16, channel);
    event.position = position;
    event.sample = sample;
    event.releaseStamp = releaseStamp;

    if (noteInputQueue.push (event))
        postRequest (RequestBits::RequestNoteInput);
}

void RequestHub::queuePoolEvent (const PoolEvent& event)
{
    if (! juce::isPositiveAndBelow (event.member, 80))
        return;

    auto clamped = event;
    clamped.note = juce::jlimit (0, 127, event.note);
    clamped.velocity = event.isOn ? juce::jlimit (1, 127, event.velocity) : 0;

    if (poolEventQueue.push (clamped))
        postRequest (RequestBits::RequestPoolEvents);
}

void RequestHub::queueChainedNote (ChainedNoteEvent& event)
{
    event.note = juce::jlimit (0, 127, event.note);
    event.velocity = event.isOn ? juce::jlimit (1, 127, event.velocity) : 0;
    event.sourceVoice = juce::jlimit (-1, 31, event.sourceVoice);

    if (event.targetBank >= 0)
        event.targetBank = juce::jmin (event.targetBank, 3);

    if (chainedNoteQueue.push (event))
        postRequest (RequestBits::RequestChainedNotes);
}

void RequestHub::queueRoutedNote (const RoutedNoteEvent& event)
{
    if (routedNoteQueue.push (event))
        postRequest (RequestBits::RequestRoutedNotes);
}

void RequestHub::queuePoolNoteOutput (bool on, int channel, int note, int velocity)
{
    PoolMidiOutEvent event;
    event.on = on;
    event.channel = juce::jlimit (1, 16, channel);
    event.note = juce::jlimit (0, 127, note);
    event.velocity = on ? juce::jlimit (1, 127, velocity) : 0;
    poolMidiOutQueue.push (event);
}

//==============================================================================
void RequestHub::returnFreedMemory()
{
   #if defined (__GLIBC__)
    // A restore frees, by now, what it read (the tree, the snapshot), the blocks and records it
    // replaced and the builds made for them: megabytes for a large state, scattered over the
    // heap. malloc would keep them for later, and the host's process would carry them as
    // resident from then on. The audio thread never allocates, so it never waits for the heap's
    // locks taken here.
    malloc_trim (0);
   #endif
}

void RequestHub::discardQueuedNotes()
{
    chainedNoteQueue.drain ([] (const ChainedNoteEvent&) {});
    routedNoteQueue.discardAll();
}

void RequestHub::handleAsyncUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The whole update keeps a state restore on the host's thread out: parts of it (the
    // pattern builds) read and write the blocks without the audio thread's lock. Offline
    // blocks hold it too, so the requests are taken only once no offline block renders.
    const StateLock::ScopedLockType state (core.stateLock);

    const auto leftToBlocks = blocksServeQueuedWork.load() ? (int) RequestBits::queuedWorkRequests : 0;
    const auto mask = pendingRequests.fetch_and (leftToBlocks) & ~leftToBlocks;

    // Route tables that no audio block can still read are let go of here, on the message thread.
    core.tables.collectRetiredTables();

    serveWork (mask, RequestBits::engineReportedWork & ~leftToBlocks);

    // The editor's hooks run without the audio thread's lock: whatever they do, the audio
    // thread never waits for it. The queues below have the message thread as their only reader.
    if ((mask & (RequestBits::RequestValuesChanged | RequestBits::RequestModulationRefreshed)) != 0 && hooks.onModulationRefreshed)
        hooks.onModulationRefreshed();

    if ((mask & RequestBits::RequestMidiLearn) != 0)
    {
        midiLearnQueue.drain ([this] (int controllerNumber) {
            if (hooks.onMidiLearnController)
                hooks.onMidiLearnController (controllerNumber);
        });
    }

    // Hook calls raised on other threads, in the order they were raised.
    if ((mask & RequestBits::RequestHookCalls) != 0)
        serveDeferredHookCalls();

    if ((mask & RequestBits::RequestStateReplaced) != 0)
    {
        // The blocks that the restores before this update dropped go once the window has
        // turned to the new state; a restore that comes meanwhile posts its own update.
        // The state lock taken above keeps the restores out while they are taken.
        decltype (core.blocksDroppedOffMessageThread) dropped;
        std::swap (dropped, core.blocksDroppedOffMessageThread);

        if (hooks.onStateReplaced)
            hooks.onStateReplaced();
    }

    if ((mask & RequestBits::RequestFreeRestoreLeftovers) != 0)
        blockListChanges.freeRestoreLeftovers();

    // What the host's next note-ons may start on the audio thread, built while it is quiet here.
    aheadStarts.prepare();

    if ((mask & RequestBits::RequestFreeRestoreLeftovers) != 0)
        freedMemoryReturnDue = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter() + freedMemoryReturnDelayMs);

    updatePosted = false;

    if ((pendingRequests.load() & ~leftToBlocks) != 0)
    {
        auto expected = false;

        if (updatePosted.compare_exchange_strong (expected, true))
            updater.triggerAsyncUpdate();
    }
}

void RequestHub::serveQueuedWork()
{
    const auto mask = pendingRequests.fetch_and (~RequestBits::queuedWorkRequests) & RequestBits::queuedWorkRequests;

    if (mask == 0)
        return;

    serveWork (mask, RequestBits::engineReportedWork);

    // The editor hears of the refresh from the message thread.
    if ((mask & RequestBits::RequestValuesChanged) != 0)
        postRequest (RequestBits::RequestModulationRefreshed);
}

void RequestHub::serveWork (int requests, int lateRequests)
{
    // Whoever serves the queued work (the update on the message thread, an offline block on
    // the host's) holds the state lock, which keeps a state restore out.
    core.assertStateLockHeld();

    // A block that has come to use banks gets its bank engines before any note is routed.
    core.provideBankEngines();

    auto mask = requests;

    // The patterns that the host's notes will trigger are built before the lock is taken, and
    // only the notes seen here are routed now (later ones come with a request of their own).
    const auto notesToRoute = (mask & RequestBits::RequestNoteInput) != 0 ? prepareNoteInputBuilds() : 0;

    // With no report of the engines to serve, no host note to route and no pool to hear the
    // engines' notes, the audio lock is not taken to put them in order: what a block still
    // rendering reports comes with its own request.
    constexpr auto reports = RequestBits::RequestRoutedNotes | RequestBits::RequestChainedNotes
        | RequestBits::RequestEngineStops;

    if (notesToRoute == 0 && (mask & reports) == 0 && (pendingRequests.load() & lateRequests & reports) == 0
        && ! pools.anyPoolHasMembers())
    {
        pools.holdingPoolMemberStops = true;
    }
    else
    {
        prepareChainedNoteBuilds();
        mask = serveEngineReports (mask, lateRequests);
    }

    if ((mask & RequestBits::RequestNoteInput) != 0)
        routeHostNotes (notesToRoute);

    if ((mask & RequestBits::RequestPoolEvents) != 0)
        routeQueuedPoolEvents();

    if (pools.anyPoolHasMembers())
    {
        const AudioLockHold sl (core.lock);
        pools.holdingPoolMemberStops = false;
        pools.serveHeldPoolMemberStops();
    }
    else
    {
        // No pool to release a member from: the stops held meanwhile are only forgotten, and
        // the audio thread is not kept waiting for a walk over the blocks that stopped.
        pools.holdingPoolMemberStops = false;
        pools.forgetHeldPoolMemberStops();
    }

    discardPreparedBuilds();

    // The modulation pass builds patterns without the lock and takes it only
    // where it evaluates rows or installs what it built.
    if ((mask & RequestBits::RequestModulationPass) != 0)
        modulation.runBlockModulationPass();

    if ((mask & RequestBits::RequestValuesChanged) != 0)
        serveValuesChanged();
}

int RequestHub::serveEngineReports (int mask, int lateRequests)
{
    const AudioLockHold sl (core.lock);

    // The audio thread queues what the engines report only while it holds this lock, so all
    // of it is in the queues now, also what audio blocks queued after the requests were
    // taken (while the builds above ran): it is served with this batch, before the host's
    // notes. A host note-off then always comes after the notes its block played before it,
    // and the stop it causes releases the blocks those notes started.
    mask |= pendingRequests.fetch_and (~lateRequests) & lateRequests;

    // The pools hear of stopped members only after the notes those members played before they
    // stopped, which wait in the pools' queue: also of the members that the deliveries below
    // stop (a Void pattern's note-off releasing a pool whose taker feeds another pool).
    pools.holdingPoolMemberStops = true;

    // The notes the engines passed on during the audio blocks were played before any engine
    // stopped there and before the message thread routes the host's notes of those blocks:
    // they reach their takers first, so a stop or a note-off that follows releases them.
    deliverQueuedNotes (mask);

    // What the engines reported as stopped during an audio block is released
    // before any new note is routed.
    if ((mask & RequestBits::RequestEngineStops) != 0)
        core.serveEngineStops();

    return mask;
}

void RequestHub::deliverQueuedNotes (int mask)
{
    if ((mask & RequestBits::RequestRoutedNotes) != 0)
    {
        core.takePendingMatrixNotes();

        routedNoteQueue.drain ([this] (const RoutedNoteEvent& event) {
            if (core.router != nullptr)
                core.router->routeMatrixNote (event.targetBlock, true, event.note, event.velocity);
        });
    }

    if ((mask & RequestBits::RequestChainedNotes) != 0)
        pools.dispatchChainedNotes();
}

void RequestHub::deliverPassedOnNotes()
{
    // Whoever reads the queues (the message thread's update, an offline block) holds the state
    // lock, as the block list's changes do.
    core.assertStateLockHeld();

    if (chainedNoteQueue.getNumReady() == 0 && routedNoteQueue.getNumReady() == 0)
        return;

    // As in the update: the patterns the note-ons start are built before the lock is taken.
    prepareChainedNoteBuilds();

    {
        const AudioLockHold sl (core.lock);
        deliverQueuedNotes (RequestBits::RequestRoutedNotes | RequestBits::RequestChainedNotes);
    }

    discardPreparedBuilds();
}

void RequestHub::routeHostNotes (int notesToRoute)
{
    const auto notes = noteInputQueue.peekReady();
    const auto count = juce::jmin (notesToRoute, notes.size());

    {
        // The pools see the whole batch's note-ons before any note is routed.
        const AudioLockHold sl (core.lock);
        pools.clearEventPoolHits();

        // A note-on that comes after its key's release is not routed: it hits nothing.
        for (int i = 0; i < count; ++i)
            if (notes[i].on && ! core.hostKeyNotes.isLate (notes[i].channel, notes[i].note, notes[i].releaseStamp))
                pools.markPoolHit (MidiPoolCode::externalMember (notes[i].channel));

        pools.evaluateEventPools();
    }

    // Each note takes the lock for itself, and the router for one block at a time.
    const auto wasDraining = core.drainingNoteInput;
    core.drainingNoteInput = true;

    for (int i = 0; i < count; ++i)
    {
        const auto event = notes[i];
        core.drainNoteInput (&event, 1);
    }

    noteInputQueue.release (count);
    core.drainingNoteInput = wasDraining;
}

void RequestHub::routeQueuedPoolEvents()
{
    // Every block's notes come here, pools or not. Without a pool that names a member they
    // are only taken off the queue: the pools' runtime is the message thread's, and nothing
    // reaches the engines.
    if (! pools.anyPoolHasMembers())
    {
        poolEventQueue.release (poolEventQueue.peekReady().size());
        return;
    }

    {
        const auto ahead = poolEventQueue.peekReady();

        for (int i = 0; i < ahead.size(); ++i)
            if (ahead[i].isOn)
                pools.preparePoolTakerBuilds (ahead[i].member, ahead[i].note);
    }

    const AudioLockHold sl (core.lock);

    pools.clearEventPoolHits();
    const auto events = poolEventQueue.peekReady();
    pools.markPoolHits (events);
    pools.evaluateEventPools();

    for (int i = 0; i < events.size(); ++i)
    {
        const auto event = events[i];
        pools.routePoolEvent (event);
    }

    poolEventQueue.release (events.size());
}

void RequestHub::serveValuesChanged()
{
    valuesDirty.exchange (false);

    // The event choices and the step-reset rows change only the message thread's state (the
    // step resets take the lock for each rewind): the audio thread does not wait for them.
    modulation.evaluateGlobalMatrixEvents();
    modulation.applyStepResetRows();

    // The toggles' choices are read outside the lock: most often there is nothing to choose.
    if (! modulation.toggleChoicesSettled())
    {
        const AudioLockHold sl (core.lock);
        modulation.evaluatePoolToggles();
        modulation.evaluateMadrigalToggles();
    }

    // Every block is built without the lock; the pattern-build service takes it per block, only to
    // swap what it built into the block's engines.
    if (core.patternBuilds != nullptr)
        core.patternBuilds->refreshAllPatterns();

    if (! core.isPlugin)
    {
        const AudioLockHold sl (core.lock);
        modulation.followVoidNoteModulation();
    }
}

void RequestHub::prepareChainedNoteBuilds()
{
    // The notes the engines passed on so far; what they pass on meanwhile builds under the
    // lock, as before.
    if (core.router == nullptr || chainedNoteQueue.getNumReady() == 0)
        return;

    chainedNoteQueue.visitReady ([this] (const ChainedNoteEvent& event) {
        if (event.isOn)
            core.router->prepareChainedNoteOnBuilds (event.targetBlock, event.targetBank,
                                                     { event.source, event.sourceBank, event.sourceVoice, event.isOn,
                                                       event.note, event.velocity, event.bypassInput });
    });
}

int RequestHub::prepareNoteInputBuilds()
{
    const auto notes = noteInputQueue.peekReady();

    if (core.router != nullptr)
        for (int i = 0; i < notes.size(); ++i)
        {
            if (notes[i].on)
            {
                core.router->prepareNoteOnBuilds (notes[i].note, notes[i].channel);
                pools.preparePoolTakerBuilds (MidiPoolCode::externalMember (notes[i].channel), notes[i].note);
                pools.prepareMadrigalMemberBuilds (notes[i].channel, notes[i].note);
            }
            else
            {
                core.router->prepareNoteOff (notes[i].note, notes[i].channel);
            }
        }

    return notes.size();
}

//==============================================================================
// The editor sets and clears its hooks on the message thread, so a hook is
// only ever called there: calls from the host's or the audio thread are
// handed over through the asynchronous update. deferHookCall takes `lock`
// (which the audio thread holds already), so the deferred-call queue has one
// writer at a time.
namespace
{
    enum DeferredHook
    {
        inputNoteHook,
        voidPatternNoteHook,
        blockNoteReceivedHook,
        bankLatchChangedHook,
        blockTriggeredHook,
        patternCompiledHook   // held on the message thread only, never deferred
    };
}

void RequestHub::deferHookCall (int hook, int a, int b, int c)
{
    // The queue takes one writer at a time. The audio thread holds the lock already; a state
    // applied on the host's thread reports some of its changes without it. The audio thread's
    // holds are not recorded.
    const AudioLockHold sl (core.lock, ! core.isRenderingOnThisThread());

    DeferredHookCall call;
    call.hook = hook;
    call.a = a;
    call.b = b;
    call.c = c;

    if (deferredHookCalls.push (call))
        postRequest (RequestBits::RequestHookCalls);
}

void RequestHub::serveDeferredHookCalls()
{
    deferredHookCalls.drain ([this] (const DeferredHookCall& call) { makeHookCall (call); });
}

void RequestHub::makeHookCall (const DeferredHookCall& call)
{
    switch (call.hook)
    {
        case inputNoteHook:
            if (hooks.onInputNoteChanged) hooks.onInputNoteChanged (call.a != 0, call.b, call.c);
            break;
        case voidPatternNoteHook:
            if (hooks.onVoidPatternNote) hooks.onVoidPatternNote (call.a);
            break;
        case blockNoteReceivedHook:
            if (hooks.onBlockNoteReceived) hooks.onBlockNoteReceived (call.a, call.b);
            break;
        case bankLatchChangedHook:
            if (hooks.onBankLatchChanged) hooks.onBankLatchChanged (call.a);
            break;
        case blockTriggeredHook:
            if (hooks.onBlockTriggered) hooks.onBlockTriggered (call.a);
            break;
        default: break;
    }
}

//==============================================================================
bool RequestHub::holdsHookCalls() const noexcept
{
    return core.router != nullptr && core.router->holdsEngineLockOnThisThread();
}

void RequestHub::holdHookCall (int hook, int a, int b, int c)
{
    HeldHookCall held;
    held.call.hook = hook;
    held.call.a = a;
    held.call.b = b;
    held.call.c = c;
    heldHookCalls.push_back (held);
}

void RequestHub::holdPatternCompiled (int block, const CompiledPattern& pattern, bool keptUntilDiscard)
{
    // A build made ahead stays in place until the router discards it, after the held calls are
    // made: the held call points at it, and the lock is not held for a copy of a whole pattern.
    // A block's build is reported twice for one trigger: the later report replaces the earlier
    // while it waits.
    const auto keep = [&] (HeldHookCall& held) {
        if (keptUntilDiscard)
        {
            held.pattern = &pattern;
            return;
        }

        if (held.copy == nullptr)
            held.copy = heldPatternRoom();

        *held.copy = pattern;
        held.pattern = held.copy;
    };

    for (auto i = makingHeldHookCalls ? heldCallsMade + 1 : 0; i < heldHookCalls.size(); ++i)
    {
        auto& held = heldHookCalls[i];

        if (held.call.hook == patternCompiledHook && held.call.a == block)
        {
            keep (held);
            return;
        }
    }

    HeldHookCall held;
    held.call.hook = patternCompiledHook;
    held.call.a = block;
    keep (held);
    heldHookCalls.push_back (held);
}

CompiledPattern* RequestHub::heldPatternRoom()
{
    if (numHeldPatterns == heldPatterns.size())
        heldPatterns.push_back (std::make_unique<CompiledPattern>());

    return heldPatterns[numHeldPatterns++].get();
}

void RequestHub::discardPreparedBuilds()
{
    // Held reports that still point at builds made ahead (a hook routing a note while the held
    // calls are being made) take copies of them first. Off the lock; none in the usual case.
    for (auto& held : heldHookCalls)
    {
        if (held.call.hook == patternCompiledHook && held.pattern != nullptr && held.pattern != held.copy)
        {
            if (held.copy == nullptr)
                held.copy = heldPatternRoom();

            *held.copy = *held.pattern;
            held.pattern = held.copy;
        }
    }

    if (core.router != nullptr)
        core.router->discardPreparedBuilds();
}

void RequestHub::makeHeldHookCalls()
{
    if (makingHeldHookCalls || heldHookCalls.empty() || holdsHookCalls())
        return;

    // What the hooks raise meanwhile joins the list and is made in turn; the pattern copies
    // stay put until the whole list is done.
    const juce::ScopedValueSetter<bool> making (makingHeldHookCalls, true);

    for (heldCallsMade = 0; heldCallsMade < heldHookCalls.size(); ++heldCallsMade)
    {
        const auto held = heldHookCalls[heldCallsMade];

        if (held.call.hook != patternCompiledHook)
            makeHookCall (held.call);
        else if (hooks.onPatternCompiled)
            hooks.onPatternCompiled (held.call.a, *held.pattern);
    }

    heldHookCalls.clear();
    heldCallsMade = 0;
    numHeldPatterns = 0;
}

void RequestHub::notifyStateReplaced()
{
    if (isCallerOnMessageThread())
    {
        if (hooks.onStateReplaced)
            hooks.onStateReplaced();
    }
    else
    {
        postRequest (RequestBits::RequestStateReplaced);
    }
}

void RequestHub::notifyInputNote (bool isOn, int note, int channel)
{
    if (! isCallerOnMessageThread())
        deferHookCall (inputNoteHook, isOn ? 1 : 0, note, channel);
    else if (hooks.onInputNoteChanged)
        hooks.onInputNoteChanged (isOn, note, channel);
}

void RequestHub::notifyVoidPatternNote (int block)
{
    if (! isCallerOnMessageThread())
        deferHookCall (voidPatternNoteHook, block);
    else if (holdsHookCalls())
        holdHookCall (voidPatternNoteHook, block);
    else if (hooks.onVoidPatternNote)
        hooks.onVoidPatternNote (block);
}

void RequestHub::notifyBlockNoteReceived (int block, int note)
{
    if (! isCallerOnMessageThread())
        deferHookCall (blockNoteReceivedHook, block, note);
    else if (holdsHookCalls())
        holdHookCall (blockNoteReceivedHook, block, note);
    else if (hooks.onBlockNoteReceived)
        hooks.onBlockNoteReceived (block, note);
}

void RequestHub::notifyBankLatchChanged (int block)
{
    if (! isCallerOnMessageThread())
        deferHookCall (bankLatchChangedHook, block);
    else if (holdsHookCalls())
        holdHookCall (bankLatchChangedHook, block);
    else if (hooks.onBankLatchChanged)
        hooks.onBankLatchChanged (block);
}

void RequestHub::notifyBlockTriggered (int block)
{
    if (! isCallerOnMessageThread())
        deferHookCall (blockTriggeredHook, block);
    else if (holdsHookCalls())
        holdHookCall (blockTriggeredHook, block);
    else if (hooks.onBlockTriggered)
        hooks.onBlockTriggered (block);
}

void RequestHub::notifyPatternCompiled (int block, const CompiledPattern& pattern, bool keptUntilDiscard)
{
    if (! isCallerOnMessageThread() || ! hooks.onPatternCompiled)
        return;

    if (holdsHookCalls())
        holdPatternCompiled (block, pattern, keptUntilDiscard);
    else
        hooks.onPatternCompiled (block, pattern);
}
