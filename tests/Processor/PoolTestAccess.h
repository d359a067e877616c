#pragma once

#include "Processor/VeltoAudioProcessor.h"

/** The processor's pool and madrigal steps that the tests call one at a time. */
struct PoolTestAccess
{
    static void route (VeltoAudioProcessor& p, int member, int sourceId, bool noHold, bool isOn, int note)
    {
        const juce::ScopedLock sl (p.getLock());
        PoolEvent event;
        event.member = member;
        event.sourceId = sourceId;
        event.noHold = noHold;
        event.isOn = isOn;
        event.note = note;
        event.velocity = isOn ? 100 : 0;
        p.routePoolEvent (event);
    }

    /** Queues a note that block `source` passed on to block `target`, as an engine would. */
    static void queueChainedNote (VeltoAudioProcessor& p, int target, int source, bool isOn, int note, int voice = -1,
                                  juce::int64 playedAt = -1)
    {
        ChainedNoteEvent event;
        event.targetBlock = target;
        event.source = source;
        event.sourceBank = -1;
        event.sourceVoice = voice;
        event.targetBank = -1;
        event.isOn = isOn;
        event.note = note;
        event.velocity = isOn ? 100 : 0;
        event.playedAt = playedAt;
        p.queueChainedNote (event);
    }

    /** The engines' notes waiting for the message thread to route them to the pools. */
    static int queuedPoolEvents (VeltoAudioProcessor& p) { return (int) p.poolEventQueue().getNumReady(); }

    /** The notes the engines passed on for chained blocks and the matrix's routes, not yet served. */
    static int queuedChainedAndRoutedNotes (VeltoAudioProcessor& p)
    {
        return p.chainedNoteQueue().getNumReady() + p.requests.routedNoteQueue.getNumReady();
    }

    static void memberStopped (VeltoAudioProcessor& p, int block)
    {
        const juce::ScopedLock sl (p.getLock());
        p.handlePoolMemberStopped (block);
    }

    static void evaluateToggles (VeltoAudioProcessor& p)
    {
        const juce::ScopedLock sl (p.getLock());
        p.evaluatePoolToggles();
        p.evaluateMadrigalToggles();
    }
};
