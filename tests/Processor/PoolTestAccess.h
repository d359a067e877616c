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
