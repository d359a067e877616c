#include "Processor/VeltoAudioProcessor.h"

//==============================================================================
void VeltoAudioProcessor::postRequest (int bit)
{
    pendingRequests.fetch_or (bit);

    auto expected = false;

    if (! updatePosted.compare_exchange_strong (expected, true))
        return;

    // Only the message thread posts the update itself; any other thread leaves
    // a flag that the request poll picks up on the message thread.
    if (isCallerOnMessageThread())
        triggerAsyncUpdate();
    else
        updateWanted.store (true);
}

void VeltoAudioProcessor::RequestPoll::timerCallback()
{
    if (owner.updateWanted.exchange (false))
        owner.handleAsyncUpdate();

    owner.renewOutdatedAheadStarts();
}

void VeltoAudioProcessor::notifyValuesChanged()
{
    auto expected = false;

    if (valuesDirty.compare_exchange_strong (expected, true))
        postRequest (RequestValuesChanged);
}

void VeltoAudioProcessor::queueNoteInput (bool on, int note, int velocity, int channel,
                                          double position, juce::int64 sample)
{
    NoteInputEvent event;
    event.on = on;
    event.note = juce::jlimit (0, 127, note);
    event.velocity = on ? juce::jlimit (1, 127, velocity) : 0;
    event.channel = juce::jlimit (1, 16, channel);
    event.position = position;
    event.sample = sample;

    if (noteInputQueue.push (event))
        postRequest (RequestNoteInput);
}

void VeltoAudioProcessor::queuePoolEvent (const PoolEvent& event)
{
    if (! juce::isPositiveAndBelow (event.member, 80))
        return;

    auto clamped = event;
    clamped.note = juce::jlimit (0, 127, event.note);
    clamped.velocity = event.isOn ? juce::jlimit (1, 127, event.velocity) : 0;

    if (poolEventQueue.push (clamped))
        postRequest (RequestPoolEvents);
}

void VeltoAudioProcessor::queueChainedNote (ChainedNoteEvent& event)
{
    event.note = juce::jlimit (0, 127, event.note);
    event.velocity = event.isOn ? juce::jlimit (1, 127, event.velocity) : 0;
    event.sourceVoice = juce::jlimit (-1, 31, event.sourceVoice);

    if (event.targetBank >= 0)
        event.targetBank = juce::jmin (event.targetBank, 3);

    if (chainedNoteQueue.push (event))
        postRequest (RequestChainedNotes);
}

void VeltoAudioProcessor::queueRoutedNote (const RoutedNoteEvent& event)
{
    if (routedNoteQueue.push (event))
        postRequest (RequestRoutedNotes);
}

void VeltoAudioProcessor::queuePoolNoteOutput (bool on, int channel, int note, int velocity)
{
    PoolMidiOutEvent event;
    event.on = on;
    event.channel = juce::jlimit (1, 16, channel);
    event.note = juce::jlimit (0, 127, note);
    event.velocity = on ? juce::jlimit (1, 127, velocity) : 0;
    poolMidiOutQueue.push (event);
}

void VeltoAudioProcessor::requestModulationPass (juce::uint64)
{
    postRequest (RequestModulationPass);
}

//==============================================================================
void VeltoAudioProcessor::handleAsyncUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The whole update keeps a state restore on the host's thread out: parts of it (the
    // pattern builds) read and write the blocks without the audio thread's lock. Offline
    // blocks hold it too, so the requests are taken only once no offline block renders.
    const StateLock::ScopedLockType state (stateLock);

    const auto leftToBlocks = blocksServeQueuedWork.load() ? (int) queuedWorkRequests : 0;
    const auto mask = pendingRequests.fetch_and (leftToBlocks) & ~leftToBlocks;

    // Route tables that no audio block can still read are let go of here, on the message thread.
    collectRetiredRouteTables();

    serveWork (mask, engineReportedWork & ~leftToBlocks);

    // The editor's hooks run without the audio thread's lock: whatever they do, the audio
    // thread never waits for it. The queues below have the message thread as their only reader.
    if ((mask & (RequestValuesChanged | RequestModulationRefreshed)) != 0 && onModulationRefreshed)
        onModulationRefreshed();

    if ((mask & RequestMidiLearn) != 0)
    {
        midiLearnQueue.drain ([this] (int controllerNumber) {
            if (onMidiLearnController)
                onMidiLearnController (controllerNumber);
        });
    }

    // Hook calls raised on other threads, in the order they were raised.
    if ((mask & RequestHookCalls) != 0)
        serveDeferredHookCalls();

    if ((mask & RequestStateReplaced) != 0)
    {
        // The blocks that the restores before this update dropped go once the window has
        // turned to the new state; a restore that comes meanwhile posts its own update.
        // The state lock taken above keeps the restores out while they are taken.
        decltype (blocksDroppedOffMessageThread) dropped;
        std::swap (dropped, blocksDroppedOffMessageThread);

        if (onStateReplaced)
            onStateReplaced();
    }

    // What the host's next note-ons may start on the audio thread, built while it is quiet here.
    prepareAheadStarts();

    updatePosted = false;

    if ((pendingRequests.load() & ~leftToBlocks) != 0)
    {
        auto expected = false;

        if (updatePosted.compare_exchange_strong (expected, true))
            triggerAsyncUpdate();
    }
}

void VeltoAudioProcessor::serveQueuedWork()
{
    const auto mask = pendingRequests.fetch_and (~queuedWorkRequests) & queuedWorkRequests;

    if (mask == 0)
        return;

    serveWork (mask, engineReportedWork);

    // The editor hears of the refresh from the message thread.
    if ((mask & RequestValuesChanged) != 0)
        postRequest (RequestModulationRefreshed);
}

void VeltoAudioProcessor::serveWork (int requests, int lateRequests)
{
    // Whoever serves the queued work (the update on the message thread, an offline block on
    // the host's) holds the state lock, which keeps a state restore out.
    assertStateLockHeld();

    // A block that has come to use banks gets its bank engines before any note is routed.
    provideBankEngines();

    auto mask = requests;

    // The patterns that the host's notes will trigger are built before the lock is taken, and
    // only the notes seen here are routed now (later ones come with a request of their own).
    const auto notesToRoute = (mask & RequestNoteInput) != 0 ? prepareNoteInputBuilds() : 0;

    {
        const AudioLockHold sl (lock);

        // The audio thread queues what the engines report only while it holds this lock, so all
        // of it is in the queues now, also what audio blocks queued after the requests were
        // taken (while the builds above ran): it is served with this batch, before the host's
        // notes. A host note-off then always comes after the notes its block played before it,
        // and the stop it causes releases the blocks those notes started.
        mask |= pendingRequests.fetch_and (~lateRequests) & lateRequests;

        // The notes the engines passed on during the audio blocks were played before any engine
        // stopped there and before the message thread routes the host's notes of those blocks:
        // they reach their takers first, so a stop or a note-off that follows releases them.
        if ((mask & RequestRoutedNotes) != 0)
            takePendingMatrixNotes();

        if ((mask & RequestRoutedNotes) != 0)
            routedNoteQueue.drain ([this] (const RoutedNoteEvent& event) {
                if (router != nullptr)
                    router->routeMatrixNote (event.targetBlock, true, event.note, event.velocity);
            });

        if ((mask & RequestChainedNotes) != 0)
            dispatchChainedNotes();

        // What the engines reported as stopped during an audio block is released
        // before any new note is routed. The pools hear of the stops only after the notes
        // those engines played before they stopped.
        holdingPoolMemberStops = true;

        if ((mask & RequestEngineStops) != 0)
            serveEngineStops();
    }

    if ((mask & RequestNoteInput) != 0)
    {
        const auto notes = noteInputQueue.peekReady();
        const auto count = juce::jmin (notesToRoute, notes.size());

        {
            // The pools see the whole batch's note-ons before any note is routed.
            const AudioLockHold sl (lock);
            clearEventPoolHits();

            for (int i = 0; i < count; ++i)
                if (notes[i].on)
                    markPoolHit (MidiPoolCode::externalMember (notes[i].channel));

            evaluateEventPools();
        }

        // Each note takes the lock for itself, and the router for one block at a time.
        const auto wasDraining = drainingNoteInput;
        drainingNoteInput = true;

        for (int i = 0; i < count; ++i)
        {
            const auto event = notes[i];
            drainNoteInput (&event, 1);
        }

        noteInputQueue.release (count);
        drainingNoteInput = wasDraining;
    }

    if ((mask & RequestPoolEvents) != 0)
    {
        const AudioLockHold sl (lock);

        {
            clearEventPoolHits();
            const auto events = poolEventQueue.peekReady();
            markPoolHits (events);
            evaluateEventPools();

            for (int i = 0; i < events.size(); ++i)
            {
                const auto event = events[i];
                routePoolEvent (event);
            }

            poolEventQueue.release (events.size());
        }
    }

    {
        const AudioLockHold sl (lock);
        holdingPoolMemberStops = false;
        serveHeldPoolMemberStops();
    }

    discardPreparedBuilds();

    // The modulation pass builds patterns without the lock and takes it only
    // where it evaluates rows or installs what it built.
    if ((mask & RequestModulationPass) != 0)
        runBlockModulationPass();

    if ((mask & RequestValuesChanged) != 0)
    {
        valuesDirty.exchange (false);

        // The event choices and the step-reset rows change only the message thread's state (the
        // step resets take the lock for each rewind): the audio thread does not wait for them.
        evaluateGlobalMatrixEvents();
        applyStepResetRows();

        {
            const AudioLockHold sl (lock);
            evaluatePoolToggles();
            evaluateMadrigalToggles();
        }

        // Every block is built without the lock; the pattern-build service takes it per block, only to
        // swap what it built into the block's engines.
        if (patternBuilds != nullptr)
            patternBuilds->refreshAllPatterns();

        if (! isPlugin)
        {
            const AudioLockHold sl (lock);
            followVoidNoteModulation();
        }
    }
}

int VeltoAudioProcessor::prepareNoteInputBuilds()
{
    const auto notes = noteInputQueue.peekReady();

    if (router != nullptr)
        for (int i = 0; i < notes.size(); ++i)
        {
            if (notes[i].on)
                router->prepareNoteOnBuilds (notes[i].note, notes[i].channel);
            else
                router->prepareNoteOff (notes[i].note, notes[i].channel);
        }

    return notes.size();
}
