#include "Processor/VeltoAudioProcessor.h"

//==============================================================================
// The editor's keyboards call these directly, on the message thread, and the drain
// of the note-input queue calls them for the host's notes. They move the engines'
// playing positions, which the block scheduler moves too, so the engines are
// reached under the processor's lock; the state lock around it all keeps them out
// of a state being applied on the host's thread.
void VeltoAudioProcessor::receiveNoteOn (int note, int velocity, int channel)
{
    const StateLock::ScopedLockType state (stateLock);

    if (! drainingNoteInput)
        provideBankEngines();

    // What the note triggers is built before the audio thread's lock is taken (the drain of
    // the note-input queue has done so for its whole batch).
    const auto prepare = ! drainingNoteInput && router != nullptr;

    if (prepare)
    {
        router->prepareNoteOnBuilds (note, channel);
        pools.preparePoolTakerBuilds (MidiPoolCode::externalMember (channel), note);
        pools.prepareMadrigalMemberBuilds (channel, note);
    }

    offerInputNote (true, note, velocity, channel);

    if (prepare)
        requests.discardPreparedBuilds();
}

void VeltoAudioProcessor::receiveNoteOff (int note, int channel)
{
    const StateLock::ScopedLockType state (stateLock);
    offerInputNote (false, note, 0, channel);
}

void VeltoAudioProcessor::offerInputNote (bool isOn, int note, int velocity, int channel)
{
    {
        const AudioLockHold audio (lock);
        offerInputNoteToPoolsAndMadrigals (isOn, note, velocity, channel);
    }

    // The router takes the lock itself, for one block at a time.
    if (router == nullptr)
        return;

    if (isOn)
        router->routeNoteOn (note, velocity, channel);
    else
        router->routeNoteOff (note, channel);
}

void VeltoAudioProcessor::offerInputNoteToPoolsAndMadrigals (bool isOn, int note, int velocity, int channel)
{
    const auto member = MidiPoolCode::externalMember (channel);

    // While the note-input queue is drained, the pools were prepared once for the whole batch.
    if (! drainingNoteInput)
    {
        pools.clearEventPoolHits();

        if (isOn)
            markPoolHit (member);

        evaluateEventPools();
    }

    PoolEvent event;
    event.member = member;
    event.sourceId = MidiPoolCode::externalSourceId (channel);
    event.noHold = false;
    event.isOn = isOn;
    event.note = note;
    event.velocity = velocity;
    routePoolEvent (event);

    for (int m = 0; m < pools.numMadrigals(); ++m)
        if (pools.madrigalInputChannel (m) == 0 || pools.madrigalInputChannel (m) == channel)
            dispatchToMadrigal (m, NoteSource::inputChannel (channel), NoteSource::inputChannelId (channel), -1, MadrigalDelivery::direct, channel,
                                isOn, note, velocity);
}

void VeltoAudioProcessor::drainNoteInput (const NoteInputEvent* first, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const auto& event = first[i];

        // A pattern that this note starts anchors its step grid at the note's own time.
        renderer.servedNotePosition = event.position;
        renderer.servedNoteSample = event.sample;

        bool late = false, toPools = true;

        {
            const AudioLockHold audio (lock, ! isRenderingOnThisThread());
            hostKeyNotes.beginServing (event.on, event.channel, event.note, event.releaseStamp);
            late = hostKeyNotes.isServingLate();
            toPools = hostKeyNotes.routesReleaseToPools();
        }

        // A note-on routed only after its key's release (the message thread came late, or the
        // key was let go in the block that struck it) starts nothing at all: no pattern, pool,
        // madrigal or chain hears it; the window still sees the key. Its release reaches only
        // the patterns, which let go of what the audio thread started for it.
        if (event.on)
        {
            if (! late)
                receiveNoteOn (event.note, event.velocity, event.channel);
            else
                requests.notifyInputNote (true, event.note, event.channel);
        }
        else if (toPools)
        {
            receiveNoteOff (event.note, event.channel);
        }
        else
        {
            const StateLock::ScopedLockType state (stateLock);

            if (router != nullptr)
                router->routeNoteOff (event.note, event.channel);
        }

        {
            const AudioLockHold audio (lock, ! isRenderingOnThisThread());
            hostKeyNotes.endServing();
        }

        renderer.servedNotePosition = -1.0;
        renderer.servedNoteSample = -1;
    }
}

//==============================================================================
void VeltoAudioProcessor::panic()
{
    const ScopedBlockLocks locks (*this);

    if (router != nullptr)
        router->reset();

    clearHeldNoteRecords();

    if (! juce::JUCEApplicationBase::isStandaloneApp())
        panicRequested = true;
}

void VeltoAudioProcessor::resetNoteState()
{
    const ScopedBlockLocks locks (*this);

    if (router != nullptr)
        router->clearNoteState();

    clearHeldNoteRecords();
}

void VeltoAudioProcessor::clearHeldNoteRecords()
{
    // So are the notes handed over and not yet heard: served afterwards, a note-on of a pattern
    // that played would start its takers again, with nothing left to stop them.
    requests.discardQueuedNotes();
    pools.madrigalPendingNotes.clear();
    hostKeyNotes.clear();

    for (auto& block : blocks)
        if (block != nullptr)
            block->forgetVoidNotes (hostKeyNotes);

    // The pools send their note-offs and start afresh.
    pools.releaseAllPools();
}
